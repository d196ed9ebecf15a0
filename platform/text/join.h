// -----------------------------------------------------------------------------
// File: join.h
// -----------------------------------------------------------------------------
//
// Joining texts with a separator, for lists shown in messages and reports.
//
// Example:
//
//   Join({"a", "b", "c"}, ", ");   // "a, b, c"
//   Join({}, ", ");                // ""

#ifndef PLATFORM_TEXT_JOIN_H_
#define PLATFORM_TEXT_JOIN_H_

#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

// `items` in order with `separator` between each two; "" for none.
inline std::string Join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.append(separator);
    out.append(items[i]);
  }
  return out;
}

}  // namespace platform::text

#endif  // PLATFORM_TEXT_JOIN_H_
