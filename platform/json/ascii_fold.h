// -----------------------------------------------------------------------------
// File: ascii_fold.h
// -----------------------------------------------------------------------------
//
// Internal to platform_json: the comparison by which member names match when
// they do not match exactly.
//
// Example:
//
//   EqualFoldAscii("MaxSteps", "maxSteps");  // true

#ifndef PLATFORM_JSON_ASCII_FOLD_H_
#define PLATFORM_JSON_ASCII_FOLD_H_

#include <string_view>

namespace platform::json::internal {

// True when `a` and `b` are equal without regard to ASCII letter case (other
// bytes must be equal).
inline bool EqualFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace platform::json::internal

#endif  // PLATFORM_JSON_ASCII_FOLD_H_
