// The shared library's dynamic symbols are exactly the driver's interface:
// the qv_hdi_ functions, the exported driver words and the statistics name
// table; no internal step and no test control.
#include <gtest/gtest.h>
#include <stbtest/symbols.h>

#include <set>
#include <string>

namespace {

std::set<std::string> dynamicSymbols() { return stb::testing::dynamicSymbols(QV_DMD_SO_PATH); }

TEST(DmdExports, DynamicSymbolsAreTheDriverInterface) {
  const std::set<std::string> expected = {
      "dmd_get_info", "qv_func", "qv_hdi_dmd_abort", "qv_hdi_dmd_close",
      "qv_hdi_dmd_config_callback", "qv_hdi_dmd_disconnect", "qv_hdi_dmd_drv_add_instance",
      "qv_hdi_dmd_drv_add_to_device_list", "qv_hdi_dmd_drv_call_back",
      "qv_hdi_dmd_drv_check_lnb_power", "qv_hdi_dmd_drv_check_lock_abort",
      "qv_hdi_dmd_drv_check_status", "qv_hdi_dmd_drv_clear_msg", "qv_hdi_dmd_drv_close_cc_sem",
      "qv_hdi_dmd_drv_common_init", "qv_hdi_dmd_drv_create_event_msg_queue",
      "qv_hdi_dmd_drv_create_process_task", "qv_hdi_dmd_drv_create_status_msg_queue",
      "qv_hdi_dmd_drv_del_event_msg_queue", "qv_hdi_dmd_drv_del_from_device_list",
      "qv_hdi_dmd_drv_del_instance", "qv_hdi_dmd_drv_del_status_msg_queue", "qv_hdi_dmd_drv_delay",
      "qv_hdi_dmd_drv_destroy_process", "qv_hdi_dmd_drv_event_manage",
      "qv_hdi_dmd_drv_event_timer_init", "qv_hdi_dmd_drv_event_timer_notify",
      "qv_hdi_dmd_drv_event_timer_wait", "qv_hdi_dmd_drv_find_device_by_fe_type",
      "qv_hdi_dmd_drv_find_dvice", "qv_hdi_dmd_drv_find_instance_by_fe_type",
      "qv_hdi_dmd_drv_get_active_device", "qv_hdi_dmd_drv_get_def_drv_name",
      "qv_hdi_dmd_drv_get_device_cnt", "qv_hdi_dmd_drv_get_device_free_handle",
      "qv_hdi_dmd_drv_get_instance_cnt", "qv_hdi_dmd_drv_get_lock_abort",
      "qv_hdi_dmd_drv_get_tuner_status", "qv_hdi_dmd_drv_i2c_handle_clean",
      "qv_hdi_dmd_drv_is_tune_on_chip", "qv_hdi_dmd_drv_is_valid_instance",
      "qv_hdi_dmd_drv_open_cc_sem", "qv_hdi_dmd_drv_print_statue", "qv_hdi_dmd_drv_process_task",
      "qv_hdi_dmd_drv_sem_destroy", "qv_hdi_dmd_drv_sem_init", "qv_hdi_dmd_drv_sem_lock",
      "qv_hdi_dmd_drv_sem_release", "qv_hdi_dmd_drv_send_event_msg",
      "qv_hdi_dmd_drv_send_status_msg", "qv_hdi_dmd_drv_set_lock_abort",
      "qv_hdi_dmd_drv_start_scan", "qv_hdi_dmd_drv_status_manage", "qv_hdi_dmd_drv_status_notify",
      "qv_hdi_dmd_drv_stop_lock", "qv_hdi_dmd_drv_update_tuner_status",
      "qv_hdi_dmd_drv_wait_device_ack", "qv_hdi_dmd_force_start_scan", "qv_hdi_dmd_free",
      "qv_hdi_dmd_get_active", "qv_hdi_dmd_get_bert", "qv_hdi_dmd_get_callback_num",
      "qv_hdi_dmd_get_capability", "qv_hdi_dmd_get_channel_info", "qv_hdi_dmd_get_channel_num",
      "qv_hdi_dmd_get_connect_status", "qv_hdi_dmd_get_device_list", "qv_hdi_dmd_get_fe_info",
      "qv_hdi_dmd_get_info", "qv_hdi_dmd_get_lnb_pwr_status", "qv_hdi_dmd_get_revision",
      "qv_hdi_dmd_get_scan_info", "qv_hdi_dmd_get_signal_quality",
      "qv_hdi_dmd_get_signal_quality_percent", "qv_hdi_dmd_get_signal_strength",
      "qv_hdi_dmd_get_signal_strength_percent", "qv_hdi_dmd_get_source_params",
      "qv_hdi_dmd_get_tuner_index_by_dmdhandle", "qv_hdi_dmd_init", "qv_hdi_dmd_lock",
      "qv_hdi_dmd_malloc", "qv_hdi_dmd_open", "qv_hdi_dmd_query_callback", "qv_hdi_dmd_reconnect",
      "qv_hdi_dmd_register_callback", "qv_hdi_dmd_sat_config_lnb", "qv_hdi_dmd_set_function",
      "qv_hdi_dmd_set_source_params", "qv_hdi_dmd_soc_internal_sat_init", "qv_hdi_dmd_start_scan",
      "qv_hdi_dmd_term", "qv_hdi_get_error_text", "s_dmd_driver_sem_id", "s_dmd_event_queue_id",
      "s_dmd_process_task_id", "s_dmd_status_queue_id", "s_dmd_timer_sem_id", "s_p_device_list",
      "stmap",
  };
  auto actual = dynamicSymbols();
  ASSERT_FALSE(actual.empty());
  for (const auto& n : expected) EXPECT_TRUE(actual.count(n)) << "missing export " << n;
  for (const auto& n : actual) EXPECT_TRUE(expected.count(n)) << "unexpected export " << n;
  for (const char* hidden : {"qv_dmd_set_fe_io_for_testing", "soc_set_fe_io", "soc_xioctl", "fe_update_stats",
                             "dmd_handle_alloc", "dmd_handle_release", "dmd_handle_lookup", "dmd_alloc_zeroed",
                             "soc_demod_get_quality", "soc_fe_caps_names", "soc_delivery_system_names"}) {
    EXPECT_EQ(actual.count(hidden), 0u) << hidden;
  }
}

}  // namespace
