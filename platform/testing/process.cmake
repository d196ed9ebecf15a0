# platform_testing_process: temporary folders, running built programs, line
# sessions with servers, programs on a pseudo-terminal and fake outside
# programs for end-to-end tests.
if(LT_BUILD_TESTS)
  lt_library(NAME platform_testing_process
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/program.cpp ${CMAKE_CURRENT_LIST_DIR}/pty_session.cpp
    DEPS platform_process GTest::gtest)
  lt_test(NAME platform_testing_process_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/program_test.cpp ${CMAKE_CURRENT_LIST_DIR}/pty_session_test.cpp
    DEPS platform_testing_process)
endif()
