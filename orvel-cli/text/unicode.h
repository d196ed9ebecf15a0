// -----------------------------------------------------------------------------
// File: unicode.h
// -----------------------------------------------------------------------------
//
// Unicode-aware text helpers that users' names need: case-folded comparison and recognising decimal digits of any
// script. Invalid UTF-8 bytes are treated as U+FFFD and never fail.
//
// Example:
//
//   EqualFold("Straße", "STRASSE"); // false: simple folding, one rune each
//   IsDigitsOnly("１２3");          // true (full-width digits count)

#ifndef ORVEL_CLI_TEXT_UNICODE_H_
#define ORVEL_CLI_TEXT_UNICODE_H_

#include <string>
#include <string_view>

namespace orvel::text {

// True when `a` and `b` are equal under simple Unicode case folding.
bool EqualFold(std::string_view a, std::string_view b);

// True when `s`, trimmed of white space, is not empty and every character is a
// decimal digit (general category Nd) of any script.
bool IsDigitsOnly(std::string_view s);

}  // namespace orvel::text

#endif  // ORVEL_CLI_TEXT_UNICODE_H_
