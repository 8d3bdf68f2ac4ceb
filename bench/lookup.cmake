# lookup_wait  how soon a waiting lookup gets a service registered after it
#              started waiting (see its header).
add_executable(lookup_wait ${CMAKE_CURRENT_LIST_DIR}/lookup_wait.cpp)
target_link_libraries(lookup_wait PRIVATE hidlbase Threads::Threads)
target_compile_definitions(lookup_wait PRIVATE
  HWSERVICEMANAGER_PATH="$<TARGET_FILE:hwservicemanager>")
add_dependencies(lookup_wait hwservicemanager)
