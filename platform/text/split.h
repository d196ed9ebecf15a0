// -----------------------------------------------------------------------------
// File: split.h
// -----------------------------------------------------------------------------
//
// Splitting a text at a separator character, leaving out empty pieces: the
// components of a path, the folders of a PATH-style list.
//
// Example:
//
//   SplitNonEmpty("/a//b/", '/');      // {"a", "b"}
//   SplitNonEmpty("/bin::/usr/bin", ':');  // {"/bin", "/usr/bin"}

#ifndef PLATFORM_TEXT_SPLIT_H_
#define PLATFORM_TEXT_SPLIT_H_

#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

// The pieces of `s` between occurrences of `separator`, in order, without the
// empty ones.
inline std::vector<std::string> SplitNonEmpty(std::string_view s, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find(separator, start);
    if (end == std::string_view::npos) end = s.size();
    if (end > start) pieces.emplace_back(s.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

}  // namespace platform::text

#endif  // PLATFORM_TEXT_SPLIT_H_
