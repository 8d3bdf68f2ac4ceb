# Section delivery: sections raised on the simulated HAL core's event thread
# reaching a client callback in another process through hidloxa_service,
# against the bare transport's two-way round trip of the same payload, with
# the watchdog guard off and on.
if(TARGET hidloxa_service)
  add_executable(section_bench ${CMAKE_CURRENT_LIST_DIR}/section_bench.cpp)
  target_link_libraries(section_bench PRIVATE vendor.orvane.hal.hidloxa.v30_0.base-2.0 hidlbase oxa_hal_testing
    benchmark::benchmark Threads::Threads)
  target_compile_definitions(section_bench PRIVATE
    HWSERVICEMANAGER_PATH="$<TARGET_FILE:hwservicemanager>"
    HIDLOXA_SERVICE_PATH="$<TARGET_FILE:hidloxa_service>")
  add_dependencies(section_bench hwservicemanager hidloxa_service)
endif()
