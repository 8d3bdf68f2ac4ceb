# Shared build rules: warnings, sanitizers, tests and helper programs.

add_compile_options(-Wall -Wextra -Werror=format)

if(STB_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(STB_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT STB_SANITIZE STREQUAL "")
  message(FATAL_ERROR "STB_SANITIZE must be '', 'address' or 'thread'")
endif()

# Default per-test time-out (seconds); a deadlock never eats the CI budget.
set(STB_TEST_TIMEOUT 60 CACHE STRING "Default CTest time-out per test case")

# stb_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s]
#              [HELPERS target...] [DEFINES ...])
# One GoogleTest executable; each test case becomes a CTest test with the
# time-out and labels given. Every helper target named in HELPERS is built
# first and its path reaches the test as the macro HELPER_<TARGET>_PATH
# (upper case, '-' and '.' as '_').
function(stb_add_test name)
  if(NOT STB_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;HELPERS;DEFINES" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT ${STB_TEST_TIMEOUT})
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} stbtest GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE ${T_DEFINES})
  foreach(h ${T_HELPERS})
    string(TOUPPER "${h}" hu)
    string(REGEX REPLACE "[-.@]" "_" hu "${hu}")
    target_compile_definitions(${name} PRIVATE HELPER_${hu}_PATH="$<TARGET_FILE:${h}>")
    add_dependencies(${name} ${h})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY STB_TESTS "${name}")
  set_property(TARGET ${name} PROPERTY STB_TEST_DIR ${CMAKE_CURRENT_BINARY_DIR})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
endfunction()

# stb_add_helper(<name> SOURCES ... [LIBS ...]): a program that tests start.
function(stb_add_helper name)
  if(NOT STB_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(H "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${H_SOURCES})
  target_link_libraries(${name} PRIVATE ${H_LIBS})
endfunction()

# stb_add_fuzzer(<name> SOURCES ... [LIBS ...] [CORPUS dir]): a libFuzzer target,
# built only in the fuzz tree (clang, STB_FUZZ=ON).
function(stb_add_fuzzer name)
  if(NOT STB_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set_property(GLOBAL APPEND PROPERTY STB_FUZZERS "${name}")
  if(F_CORPUS)
    set_property(TARGET ${name} PROPERTY STB_CORPUS ${F_CORPUS})
  endif()
endfunction()

# stb_platform_library(<name> SOURCES ... [LIBS ...]): a stand-in shared library
# under platform/<dir>/ with its public headers in include/ and its test-only
# header(s) in testing/. Consumers link <name>; tests also link <name>_testing.
function(stb_platform_library name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} SHARED ${P_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${P_LIBS} PRIVATE ${P_PRIVATE_LIBS})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/testing)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/testing)
    add_library(${name}_testing INTERFACE)
    target_include_directories(${name}_testing INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/testing)
    target_link_libraries(${name}_testing INTERFACE ${name})
  endif()
endfunction()

# Writes the list of fuzz targets (path and seed corpus) for scripts/fuzz.
function(stb_write_fuzzer_list)
  if(NOT STB_FUZZ)
    return()
  endif()
  get_property(fuzzers GLOBAL PROPERTY STB_FUZZERS)
  add_custom_target(stb_fuzzers)
  if(fuzzers)
    add_dependencies(stb_fuzzers ${fuzzers})
  endif()
  set(lines "")
  foreach(f ${fuzzers})
    get_property(corpus TARGET ${f} PROPERTY STB_CORPUS)
    string(APPEND lines "$<TARGET_FILE:${f}> ${corpus}\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzzers.txt CONTENT "${lines}")
endfunction()

# Writes the list of test programs (path and working directory) for
# scripts/whole-tests, which runs each of them whole in one process.
function(stb_write_test_list)
  if(NOT STB_BUILD_TESTS)
    return()
  endif()
  get_property(tests GLOBAL PROPERTY STB_TESTS)
  set(lines "")
  foreach(t ${tests})
    get_property(dir TARGET ${t} PROPERTY STB_TEST_DIR)
    string(APPEND lines "$<TARGET_FILE:${t}> ${dir}\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/tests.txt CONTENT "${lines}")
endfunction()
