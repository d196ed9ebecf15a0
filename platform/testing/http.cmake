# platform_testing_http: the scripted fake HTTP server on 127.0.0.1 that
# end-to-end tests use to play outside services (fake_http_server.h).
if(LT_BUILD_TESTS)
  lt_library(NAME platform_testing_http
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fake_http_server.cpp
    DEPS platform_http PkgConfig::HTTPLIB GTest::gtest Threads::Threads)
  lt_test(NAME platform_testing_http_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fake_http_server_test.cpp
    DEPS platform_testing_http TIMEOUT 60)
endif()
