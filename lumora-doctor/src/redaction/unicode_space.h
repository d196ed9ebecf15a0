// -----------------------------------------------------------------------------
// File: unicode_space.h
// -----------------------------------------------------------------------------
//
// RE2's \s is ASCII white space only; the doctor's masks mean white space in
// the Unicode sense. This is the body of a character class holding exactly
// the White_Space characters, for building RE2 patterns.
//
// Example:
//
//   RE2 bearer("(?i)bearer[" + std::string(kUnicodeSpaceClass) + "]+\\S+");

#ifndef LUMORA_DOCTOR_SRC_REDACTION_UNICODE_SPACE_H_
#define LUMORA_DOCTOR_SRC_REDACTION_UNICODE_SPACE_H_

#include <string_view>

namespace lumora_doctor::redaction {

// \t \n \v \f \r, U+0085 and the separators (\p{Z}: U+0020, U+00A0, U+1680,
// U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
inline constexpr std::string_view kUnicodeSpaceClass = "\\t\\n\\x0B\\f\\r\\x{85}\\p{Z}";

}  // namespace lumora_doctor::redaction

#endif  // LUMORA_DOCTOR_SRC_REDACTION_UNICODE_SPACE_H_
