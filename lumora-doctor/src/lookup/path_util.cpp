/*
 * Path helpers: three delegate to the platform file and text code, and PathComponents splits by
 * hand, dropping empty pieces and any "." after the first.
 */
#include "lumora-doctor/src/lookup/path_util.h"

#include "platform/fs/path.h"
#include "platform/text/split.h"
#include "platform/text/utf8.h"

namespace lumora_doctor::lookup {

std::vector<std::string> PathComponents(const std::string& path) {
  std::vector<std::string> parts;
  if (!path.empty() && path.front() == '/') parts.push_back("/");
  size_t start = 0;
  // The <= reads the piece after the last slash, which is empty for "/a/" and is then skipped.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string piece = path.substr(start, end - start);
    // "./x" keeps its "." as the first piece, while "/./x" gives {"/", "x"}.
    if (!piece.empty() && !(piece == "." && !parts.empty())) parts.push_back(piece);
    start = end + 1;
  }
  return parts;
}

std::vector<std::string> PathListEntries(const std::string& list) { return platform::text::SplitNonEmpty(list, ':'); }

std::string CanonicalOr(const std::string& path) { return platform::fs::EvalSymlinks(path).value_or(path); }

bool EndsWithJs(const std::string& path) {
  std::string lower = platform::text::AsciiLower(platform::text::ToValidUtf8(path));
  return lower.size() >= 3 && lower.compare(lower.size() - 3, 3, ".js") == 0;
}

}  // namespace lumora_doctor::lookup
