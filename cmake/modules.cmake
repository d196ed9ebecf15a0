# Helpers that keep every folder's CMakeLists.txt to a few lines.
#
#   lt_library(NAME platform_json SOURCES a.cpp b.cpp DEPS platform fmt::fmt)
#   lt_test(NAME platform_json_test SOURCES a_test.cpp DEPS platform_json)
#   lt_program(NAME kelvar-server SOURCES main.cpp DEPS ...)
#
# Include paths are rooted at the repository top, so headers are included as
# "platform/json/json.h".
#
# Every source of a target that this configuration does not build (tests
# when LT_BUILD_TESTS is off, benchmarks when LT_BUILD_BENCH is off, ...)
# is still declared here, by lt_unbuilt_sources: together with the compile
# database they name every source the build knows, which the CTest test
# sources_built holds against the tree (scripts/check_sources_built).

# Every library and program, and no test: what CI compiles in Release, with
# the programs' optimisation and warnings, while it runs the suite in the
# sanitizer build (make programs).
add_custom_target(programs_and_libraries)

# Test code is compiled at -O0 (tests measure behaviour, never speed): a
# quarter less compile time than -O1, and in make test the same warnings as
# in CI's sanitizer build, which is all at -O0 (there -O1 takes twice as long
# to compile). A Debug build, as every sanitizer preset is, compiles it at
# its own level instead: under ThreadSanitizer, test code at -O0 needs more
# than a worker thread's stack for a JSON value at the nesting limit, since
# its copies of the inline functions that recurse are the ones linked.
set(LT_TEST_OPTIMIZE $<$<NOT:$<CONFIG:Debug>>:-O0>)

# lt_unbuilt_sources(SOURCES...): sources, relative to the calling folder,
# that this configuration declares but does not compile.
function(lt_unbuilt_sources)
  foreach(src ${ARGN})
    if(NOT IS_ABSOLUTE ${src})
      set(src ${CMAKE_CURRENT_SOURCE_DIR}/${src})
    endif()
    set_property(GLOBAL APPEND PROPERTY LT_UNBUILT_SOURCES ${src})
  endforeach()
endfunction()

# A library is compiled as one translation unit: the headers its files share
# (nlohmann-json above all) are parsed and their templates instantiated once
# per library instead of once per file, which more than halves the time to
# compile the programs. A file that cannot share a translation unit is left
# out of it by the folder (SKIP_UNITY_BUILD_INCLUSION).
function(lt_library)
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_library(${A_NAME} STATIC ${A_SOURCES})
  target_include_directories(${A_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${A_NAME} PUBLIC ${A_DEPS})
  set_target_properties(${A_NAME} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  add_dependencies(programs_and_libraries ${A_NAME})
endfunction()

# A program takes its C++ runtime as cmake/static_cxx.cmake says, unless it
# is SHARED_CXX_RUNTIME: one that loads a library built against the shared
# libstdc++ (a test-support library, say) must use that runtime alone.
function(lt_program)
  cmake_parse_arguments(A "SHARED_CXX_RUNTIME" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  add_dependencies(programs_and_libraries ${A_NAME})
  target_include_directories(${A_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS})
  # Programs land in <build>/bin, wherever their folder is.
  set_target_properties(${A_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  # Every program is held to one C++ runtime (programs_one_cxx_runtime).
  if(A_SHARED_CXX_RUNTIME)
    set_property(GLOBAL APPEND PROPERTY LT_SHARED_CXX_PROGRAMS ${A_NAME})
  else()
    target_link_options(${A_NAME} PRIVATE ${LT_PROGRAM_LINK_OPTIONS})
    set_property(GLOBAL APPEND PROPERTY LT_PROGRAMS ${A_NAME})
  endif()
endfunction()

# Unit and end-to-end tests. Every test binary gets the paths of the built
# programs through environment variables, so end-to-end tests can spawn them.
function(lt_test)
  cmake_parse_arguments(A "NO_UNITY" "NAME;TIMEOUT;SHARDS" "SOURCES;DEPS;PROGRAMS" ${ARGN})
  if(NOT LT_BUILD_TESTS)
    lt_unbuilt_sources(${A_SOURCES})
    return()
  endif()
  # A test whose source is missing would silently shrink the suite.
  foreach(src ${A_SOURCES})
    if(NOT IS_ABSOLUTE ${src} AND NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${src})
      message(FATAL_ERROR "test ${A_NAME}: missing source ${src}")
    endif()
  endforeach()
  add_executable(${A_NAME} ${A_SOURCES})
  target_include_directories(${A_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Unless its files clash, test code is one translation unit, so
  # GoogleTest and nlohmann-json are parsed once per test binary instead of
  # once per file.
  target_compile_options(${A_NAME} PRIVATE ${LT_TEST_OPTIMIZE} -pthread)
  # g++ 12 reports out-of-bounds copies that cannot happen in std::string's
  # operator+ once a test body inlines it (a known false positive of that
  # release, which comes and goes with inlining and so with the build type);
  # the programs' own code keeps the warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${A_NAME} PRIVATE -Wno-array-bounds -Wno-stringop-overflow)
  endif()
  # GoogleTest, GoogleMock and nlohmann-json are parsed once for the whole
  # suite, not once per test binary (lt_test_headers below).
  target_precompile_headers(${A_NAME} REUSE_FROM lt_test_headers)
  if(NOT A_NO_UNITY)
    set_target_properties(${A_NAME} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  endif()
  set(env "")
  foreach(prog ${A_PROGRAMS})
    add_dependencies(${A_NAME} ${prog})
    string(TOUPPER "${prog}" var)
    string(REPLACE "-" "_" var "${var}")
    list(APPEND env "LT_${var}_BIN=$<TARGET_FILE:${prog}>")
  endforeach()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  if(NOT A_SHARDS)
    add_test(NAME ${A_NAME} COMMAND ${A_NAME})
    set_tests_properties(${A_NAME} PROPERTIES TIMEOUT ${A_TIMEOUT} ENVIRONMENT "${env}")
    return()
  endif()
  # SHARDS n: the binary's tests are dealt round-robin (GoogleTest's
  # sharding, in the order they are listed) to n CTest tests,
  # NAME_shard0 ... NAME_shard<n-1>, which ctest -j runs side by side, each
  # with TIMEOUT of its own.
  math(EXPR last "${A_SHARDS} - 1")
  foreach(i RANGE ${last})
    add_test(NAME ${A_NAME}_shard${i} COMMAND ${A_NAME})
    set_tests_properties(${A_NAME}_shard${i} PROPERTIES TIMEOUT ${A_TIMEOUT}
                         ENVIRONMENT "${env};GTEST_TOTAL_SHARDS=${A_SHARDS};GTEST_SHARD_INDEX=${i}")
  endforeach()
endfunction()

# Benchmarks. bench/run runs every one the build lists in
# <build>/bench/programs.tsv, with its RUN_ARGS; a YARDSTICK is a program
# that a benchmark script runs as its measure of the least possible cost,
# never run on its own.
#
#   lt_bench(NAME json_bench SOURCES json_bench.cpp DEPS ... RUN_ARGS --benchmark_min_time=0.2)
function(lt_bench)
  cmake_parse_arguments(A "YARDSTICK" "NAME" "SOURCES;DEPS;RUN_ARGS" ${ARGN})
  if(NOT LT_BUILD_BENCH)
    lt_unbuilt_sources(${A_SOURCES})
    return()
  endif()
  add_executable(${A_NAME} ${A_SOURCES})
  target_include_directories(${A_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} benchmark::benchmark)
  if(NOT A_YARDSTICK)
    list(JOIN A_RUN_ARGS " " args)
    set_property(GLOBAL APPEND PROPERTY LT_BENCH_PROGRAMS "${A_NAME}\t$<TARGET_FILE:${A_NAME}>\t${args}")
  endif()
endfunction()

# The precompiled headers every test binary reuses. A test must be compiled
# with the flags they were made with, and with the same definitions of the
# macros they use: lt_test gives every test LT_TEST_OPTIMIZE and -pthread
# (which defines _REENTRANT, read by the C library's headers), whatever its
# libraries add.
# A test that differs fails to build (-Winvalid-pch under -Werror), so a
# mismatch shows at once instead of silently costing time.
function(lt_test_headers)
  if(NOT LT_BUILD_TESTS)
    return()
  endif()
  set(source ${CMAKE_BINARY_DIR}/lt_test_headers.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled headers of every test binary.\n")
  add_library(lt_test_headers OBJECT ${source})
  target_link_libraries(lt_test_headers PRIVATE GTest::gtest GTest::gmock nlohmann_json::nlohmann_json)
  target_compile_options(lt_test_headers PRIVATE ${LT_TEST_OPTIMIZE} -pthread)
  target_precompile_headers(lt_test_headers PRIVATE <gmock/gmock.h> <gtest/gtest.h> <nlohmann/json.hpp>
                            <string> <vector> <map> <memory> <functional> <thread> <chrono>)
endfunction()
