// -----------------------------------------------------------------------------
// File: trim.h
// -----------------------------------------------------------------------------
//
// Base URLs lose their trailing slashes before a path is appended (ids and
// names are trimmed with platform::text::TrimSpace).
//
// Example:
//
//   TrimTrailingSlashes("https://h/api//");      // "https://h/api"

#ifndef ORVEL_CLI_TEXT_TRIM_H_
#define ORVEL_CLI_TEXT_TRIM_H_

#include <string>
#include <string_view>

namespace orvel::text {

// `s` without any trailing "/".
inline std::string TrimTrailingSlashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

}  // namespace orvel::text

#endif  // ORVEL_CLI_TEXT_TRIM_H_
