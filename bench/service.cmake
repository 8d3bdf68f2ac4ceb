# hidloxa_service against the bare transport in the same run, with the
# watchdog guard off and on (processes set up by service_processes.h):
#  service_bench  version_process round trips through proxy, stub, module,
#                 simulated HAL core and reply;
#  section_bench  sections raised on the simulated HAL core's event thread
#                 reaching a client callback in another process.
if(TARGET hidloxa_service)
  foreach(bench service_bench section_bench)
    add_executable(${bench} ${CMAKE_CURRENT_LIST_DIR}/${bench}.cpp)
    target_link_libraries(${bench} PRIVATE vendor.orvane.hal.hidloxa.v30_0.base-2.0 hidlbase oxa_hal_testing
      benchmark::benchmark Threads::Threads)
    target_compile_definitions(${bench} PRIVATE
      HWSERVICEMANAGER_PATH="$<TARGET_FILE:hwservicemanager>"
      HIDLOXA_SERVICE_PATH="$<TARGET_FILE:hidloxa_service>")
    add_dependencies(${bench} hwservicemanager hidloxa_service)
  endforeach()
endif()
# service_soak  the service's resident memory over client sessions of one
#               kind, each in a process that ends (see its header).
if(TARGET hidloxa_service)
  add_executable(service_soak ${CMAKE_CURRENT_LIST_DIR}/service_soak.cpp)
  target_link_libraries(service_soak PRIVATE vendor.orvane.hal.hidloxa.v30_0.base-2.0
    vendor.orvane.hal.hidloxa.common-1.0 hidlbase oxa_hal_testing Threads::Threads)
  target_compile_definitions(service_soak PRIVATE
    HWSERVICEMANAGER_PATH="$<TARGET_FILE:hwservicemanager>"
    HIDLOXA_SERVICE_PATH="$<TARGET_FILE:hidloxa_service>"
    HIDLOXA_CA_CLIENT_PATH="$<TARGET_FILE:hidloxa_ca_client>")
  add_dependencies(service_soak hwservicemanager hidloxa_service hidloxa_ca_client)
endif()
