# Section buffer allocator against malloc/free: allocate+free pairs per second
# at 1, 4 and 8 threads.
add_executable(allocator_bench ${CMAKE_CURRENT_LIST_DIR}/allocator_bench.cpp)
target_link_libraries(allocator_bench PRIVATE hidloxa_server_core benchmark::benchmark)
