// -----------------------------------------------------------------------------
// File: text_util.h
// -----------------------------------------------------------------------------
//
// Internal to platform/http: the few ASCII text helpers its files share.
//
// Example:
//
//   ToLowerAscii("Example.COM");   // "example.com"
//   Quote("a\r\nb");               // "\"a\\r\\nb\"", safe to put in an error text
//
// Pure functions; safe from any thread.

#ifndef PLATFORM_HTTP_TEXT_UTIL_H_
#define PLATFORM_HTTP_TEXT_UTIL_H_

#include <string>
#include <string_view>

namespace platform::http::internal {

// `s` with the ASCII letters A-Z lower-cased; other bytes unchanged.
std::string ToLowerAscii(std::string_view s);

// `s` in double quotes with '"' and '\' escaped and control characters written
// as \n, \r, \t or \xNN, so outside text cannot break the line of a message.
std::string Quote(std::string_view s);

}  // namespace platform::http::internal

#endif  // PLATFORM_HTTP_TEXT_UTIL_H_
