# platform_testing_http: the scripted fake HTTP server on 127.0.0.1 that
# end-to-end tests use to play outside services (fake_http_server.h).
if(LT_BUILD_TESTS)
  lt_library(NAME platform_testing_http
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fake_http_server.cpp
    DEPS platform_http PkgConfig::HTTPLIB GTest::gtest Threads::Threads)
  lt_test(NAME platform_testing_http_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fake_http_server_test.cpp
    DEPS platform_testing_http TIMEOUT 60)
  # Under ThreadSanitizer, a race of our own in a handler must still be
  # reported, whatever the fake does to quiet the library beneath it.
  if(LT_SANITIZE MATCHES "thread")
    add_executable(fake_http_server_race_probe ${CMAKE_CURRENT_LIST_DIR}/fake_http_server_race_probe.cpp)
    target_include_directories(fake_http_server_race_probe PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(fake_http_server_race_probe PRIVATE platform_testing_http)
    add_test(NAME platform_testing_http_reports_handler_races COMMAND fake_http_server_race_probe)
    set_tests_properties(platform_testing_http_reports_handler_races PROPERTIES
                         PASS_REGULAR_EXPRESSION "ThreadSanitizer: data race.*shared_value" TIMEOUT 60)
  else()
    lt_unbuilt_sources(${CMAKE_CURRENT_LIST_DIR}/fake_http_server_race_probe.cpp)
  endif()
endif()
