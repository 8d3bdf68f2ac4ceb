# hidloxa_service round trips: version_process through proxy, stub, module,
# simulated HAL core and reply, against the bare transport round trip, with
# the watchdog guard off and on.
if(TARGET hidloxa_service)
  add_executable(service_bench ${CMAKE_CURRENT_LIST_DIR}/service_bench.cpp)
  target_link_libraries(service_bench PRIVATE vendor.orvane.hal.hidloxa.v30_0.base-2.0 hidlbase oxa_hal_testing
    benchmark::benchmark Threads::Threads)
  target_compile_definitions(service_bench PRIVATE
    HWSERVICEMANAGER_PATH="$<TARGET_FILE:hwservicemanager>"
    HIDLOXA_SERVICE_PATH="$<TARGET_FILE:hidloxa_service>")
  add_dependencies(service_bench hwservicemanager hidloxa_service)
endif()
