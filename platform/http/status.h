// -----------------------------------------------------------------------------
// File: status.h
// -----------------------------------------------------------------------------
//
// The standard reason phrases of HTTP status codes (the IANA registry).
//
// Example:
//
//   StatusText(404);   // "Not Found"
//   StatusLine(404);   // "404 Not Found"
//   StatusLine(599);   // "599 <unknown status code>"
//
// Pure functions; safe from any thread.

#ifndef PLATFORM_HTTP_STATUS_H_
#define PLATFORM_HTTP_STATUS_H_

#include <string>
#include <string_view>

namespace platform::http {

// The standard reason phrase of `code`, or "" when the code has none.
std::string_view StatusText(int code);

// "<code> <phrase>", with "<unknown status code>" in place of the phrase when
// the code has no standard one.
std::string StatusLine(int code);

}  // namespace platform::http

#endif  // PLATFORM_HTTP_STATUS_H_
