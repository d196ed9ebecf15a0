// -----------------------------------------------------------------------------
// File: quote.h
// -----------------------------------------------------------------------------
//
// Quoting of user-supplied text inside messages, so that blanks, quotes and
// control characters in a name stay visible: the text in double quotes, with a
// backslash before quotes and backslashes, and escapes (\n, \t, \x1b, \u200b,
// ...) for characters that do not print. Printable characters of any script
// are kept as they are.
//
// Example:
//
//   Quote("my \"shop\"\n");   // "\"my \\\"shop\\\"\\n\""

#ifndef ORVEL_CLI_INTERNAL_TEXTUTIL_QUOTE_H_
#define ORVEL_CLI_INTERNAL_TEXTUTIL_QUOTE_H_

#include <string>
#include <string_view>

namespace orvel::internal::textutil {

std::string Quote(std::string_view s);

}  // namespace orvel::internal::textutil

#endif  // ORVEL_CLI_INTERNAL_TEXTUTIL_QUOTE_H_
