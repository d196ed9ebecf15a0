# Helpers that keep every folder's CMakeLists.txt to a few lines.
#
#   lt_library(NAME platform_json SOURCES a.cpp b.cpp DEPS platform fmt::fmt)
#   lt_test(NAME platform_json_test SOURCES a_test.cpp DEPS platform_json)
#   lt_program(NAME kelvar-server SOURCES main.cpp DEPS ...)
#
# Include paths are rooted at the repository top, so headers are included as
# "platform/json/json.h".

function(lt_library)
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_library(${A_NAME} STATIC ${A_SOURCES})
  target_include_directories(${A_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${A_NAME} PUBLIC ${A_DEPS})
endfunction()

function(lt_program)
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  target_include_directories(${A_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS})
  target_link_options(${A_NAME} PRIVATE ${LT_PROGRAM_LINK_OPTIONS})
  # Programs land in <build>/bin, wherever their folder is.
  set_target_properties(${A_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endfunction()

# Unit and end-to-end tests. Every test binary gets the paths of the built
# programs through environment variables, so end-to-end tests can spawn them.
function(lt_test)
  if(NOT LT_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "NO_UNITY" "NAME;TIMEOUT" "SOURCES;DEPS;PROGRAMS" ${ARGN})
  # A test whose source is missing would silently shrink the suite.
  foreach(src ${A_SOURCES})
    if(NOT IS_ABSOLUTE ${src} AND NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${src})
      message(FATAL_ERROR "test ${A_NAME}: missing source ${src}")
    endif()
  endforeach()
  add_executable(${A_NAME} ${A_SOURCES})
  target_include_directories(${A_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Test code is compiled at -O1 (a third less compile time than -O2; tests
  # measure behaviour, never speed) and, unless its files clash, as one
  # translation unit, so GoogleTest and nlohmann-json are parsed once per
  # test binary instead of once per file.
  target_compile_options(${A_NAME} PRIVATE -O1)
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
  add_test(NAME ${A_NAME} COMMAND ${A_NAME})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set_tests_properties(${A_NAME} PROPERTIES TIMEOUT ${A_TIMEOUT} ENVIRONMENT "${env}")
endfunction()

function(lt_bench)
  if(NOT LT_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  target_include_directories(${A_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} benchmark::benchmark)
endfunction()
