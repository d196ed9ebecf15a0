// -----------------------------------------------------------------------------
// File: quote.h
// -----------------------------------------------------------------------------
//
// Quoting of outside text (names, URLs) inside messages, so that blanks, quotes and
// control characters in a name stay visible: the text in double quotes, with a
// backslash before quotes and backslashes, and escapes (\n, \t, \x1b, \u200b,
// ...) for characters that do not print. Printable characters of any script
// are kept as they are.
//
// Example:
//
//   Quote("my \"shop\"\n");   // "\"my \\\"shop\\\"\\n\""

#ifndef PLATFORM_TEXT_QUOTE_H_
#define PLATFORM_TEXT_QUOTE_H_

#include <string>
#include <string_view>

namespace platform::text {

std::string Quote(std::string_view s);

}  // namespace platform::text

#endif  // PLATFORM_TEXT_QUOTE_H_
