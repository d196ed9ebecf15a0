#include "fennix/fileprovider/line_blocks.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace fennix::fileprovider {

// Grep counts the lines of every file it reads; memchr, vectorised by the C
// library, beats any byte loop at it.
uint64_t CountFeeds(std::string_view text) {
  uint64_t feeds = 0;
  const char* at = text.data();
  const char* end = text.data() + text.size();
  while (at < end) {
    at = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
    if (at == nullptr) break;
    ++feeds;
    ++at;
  }
  return feeds;
}

std::string_view DropCR(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

void ScanLineBlocks(const ReadFn& read, const LineBlockFn& on_block, const LastLineFn& on_last) {
  constexpr size_t kReadSize = 64 * 1024;
  std::string buffer;
  uint64_t lines_before = 0;
  for (;;) {
    size_t carried = buffer.size();
    // Read straight behind the carried bytes: no copy of what was read.
    buffer.resize(carried + kReadSize);
    ssize_t n = read(buffer.data() + carried, kReadSize);
    buffer.resize(carried + static_cast<size_t>(n > 0 ? n : 0));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;
    if (n == 0) {
      if (!buffer.empty()) on_last(DropCR(buffer), lines_before + 1);
      return;
    }
    size_t first_feed = buffer.find('\n', carried);
    if (first_feed == std::string::npos) {
      if (buffer.size() >= kMaxScanLine) return;
      continue;
    }
    if (first_feed >= kMaxScanLine) return;
    size_t end = buffer.rfind('\n') + 1;
    lines_before += on_block(std::string_view(buffer.data(), end), lines_before);
    buffer.erase(0, end);
  }
}

}  // namespace fennix::fileprovider
