# HIDL transport against a raw Unix-socket baseline.
add_executable(hidl_bench ${CMAKE_CURRENT_LIST_DIR}/hidl_bench.cpp)
target_link_libraries(hidl_bench PRIVATE hidlbase benchmark::benchmark Threads::Threads)
target_compile_definitions(hidl_bench PRIVATE
  HWSERVICEMANAGER_PATH="$<TARGET_FILE:hwservicemanager>")
add_dependencies(hidl_bench hwservicemanager)
