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

# stb_export_map(<target> <version script>): the shared library <target>
# exports only what the version script leaves global.
function(stb_export_map target map)
  target_link_options(${target} PRIVATE -Wl,--version-script=${map})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()

# stb_testing_variant(<target> <version script>): the shipped library <target>
# exports only what its version script leaves global, so its test controls
# stay inside it. Its testing variant, target <target>_testlib, links the same
# object files with every symbol visible, under the same file name and
# soname, into <build>/testing-lib/. Whatever links <target>_testing (tests,
# their helper programs, fuzzers) is linked against the variant first and
# lists <build>/testing-lib first in its run path, so the test controls and
# the state they act on are one copy, also for the libraries and packages
# that load the library indirectly (the loader reuses a library already
# loaded by soname). Shipped programs and libraries keep the shipped variant.
# Call it once the library's link libraries are set (the variant takes them).
function(stb_testing_variant target map)
  stb_export_map(${target} ${map})
  set(variant ${target}_testlib)
  set(dir ${CMAKE_BINARY_DIR}/testing-lib)
  add_library(${variant} SHARED EXCLUDE_FROM_ALL $<TARGET_OBJECTS:${target}>)
  get_target_property(out ${target} OUTPUT_NAME)
  if(NOT out)
    set(out ${target})
  endif()
  set_target_properties(${variant} PROPERTIES OUTPUT_NAME ${out} LIBRARY_OUTPUT_DIRECTORY ${dir})
  get_target_property(libs ${target} LINK_LIBRARIES)
  if(libs)
    target_link_libraries(${variant} PRIVATE ${libs})
  endif()
  if(NOT TARGET ${target}_testing)
    add_library(${target}_testing INTERFACE)
    target_link_libraries(${target}_testing INTERFACE ${target})
  endif()
  # The variant goes to the linker ahead of the objects; of two libraries with
  # one soname the linker takes the first, so the shipped one later on the
  # line adds nothing. It is not a link item of its own, so CMake sees one
  # library of that name and keeps its run path of the shipped tree behind.
  add_dependencies(${target}_testing ${variant})
  target_link_options(${target}_testing INTERFACE "LINKER:-rpath,${dir}"
    "-Wl,--push-state,--no-as-needed,$<TARGET_FILE:${variant}>,--pop-state")
  set_property(TARGET ${target}_testing APPEND PROPERTY INTERFACE_LINK_DEPENDS $<TARGET_FILE:${variant}>)
endfunction()
