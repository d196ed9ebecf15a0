// -----------------------------------------------------------------------------
// File: trim.h
// -----------------------------------------------------------------------------
//
// The two trims every layer of orvel-cli needs: ids and names lose their
// surrounding white space, base URLs their trailing slashes.
//
// Example:
//
//   Trimmed(" 4 ");                              // "4"
//   TrimTrailingSlashes("https://h/api//");      // "https://h/api"

#ifndef ORVEL_CLI_TEXT_TRIM_H_
#define ORVEL_CLI_TEXT_TRIM_H_

#include <string>
#include <string_view>

#include "platform/text/utf8.h"

namespace orvel::text {

// `s` without surrounding Unicode white space, as a new string.
inline std::string Trimmed(std::string_view s) { return std::string(platform::text::TrimSpace(s)); }

// `s` without any trailing "/".
inline std::string TrimTrailingSlashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

}  // namespace orvel::text

#endif  // ORVEL_CLI_TEXT_TRIM_H_
