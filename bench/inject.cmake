# The transport-stream injector against plain receive loops, in a private
# network namespace, with the sender in another process (inject_bench.cpp).
# Nothing runs in CI; the durations are options of the program.
if(TARGET qv_portting)
  add_executable(inject_bench ${CMAKE_CURRENT_LIST_DIR}/inject_bench.cpp)
  target_link_libraries(inject_bench PRIVATE qv_portting qv_hdi_testing stbtest_netns
    vendor.velmorradigital.stbmedia-1.0 binder hidlbase utils benchmark::benchmark Threads::Threads)
endif()
