#include "fennix/fileprovider/line_blocks.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace fennix::fileprovider {
namespace {

// Small sizes, so that every boundary is reached with inputs of a few bytes.
constexpr ScanSizes kTiny{.read = 3, .held = 8, .overlap = 3};

// A reader that hands `text` out `chunk` bytes at a time.
ReadFn ChunkedReader(const std::string& text, size_t chunk) {
  return [text, chunk, at = size_t{0}](char* into, size_t size) mutable -> ssize_t {
    const size_t n = std::min({chunk, size, text.size() - at});
    std::memcpy(into, text.data() + at, n);
    at += n;
    return static_cast<ssize_t>(n);
  };
}

// The lines of `text` as a reader sees them: numbered from 1, "\r" before
// "\n" dropped, a last line without "\n" kept.
std::vector<std::pair<uint64_t, std::string>> ReferenceLines(const std::string& text) {
  std::vector<std::pair<uint64_t, std::string>> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t feed = text.find('\n', at);
    size_t end = feed == std::string::npos ? text.size() : feed;
    lines.emplace_back(lines.size() + 1, std::string(DropCR(std::string_view(text).substr(at, end - at))));
    at = end + 1;
  }
  return lines;
}

// Scans `text` and puts the lines back together from what the handlers got,
// checking on the way every promise about pieces: their size, where each
// starts, the context around them and which one is last.
std::vector<std::pair<uint64_t, std::string>> Reassembled(const std::string& text, const ScanSizes& sizes,
                                                          size_t chunk) {
  std::vector<std::pair<uint64_t, std::string>> lines;
  std::string long_line;  // the pieces so far, put back at their offsets
  uint64_t next_offset = 0;
  bool saw_last = false;
  int heads = 0;
  LineHandlers on;
  on.head = [&](std::string_view first_bytes) {
    ++heads;
    EXPECT_TRUE(lines.empty() && long_line.empty());
    EXPECT_TRUE(std::string_view(text).starts_with(first_bytes));
    EXPECT_GE(first_bytes.size(), std::min(sizes.head, text.size()));
  };
  on.block = [&](std::string_view block, uint64_t before) {
    EXPECT_EQ(before, lines.size());
    EXPECT_TRUE(block.ends_with('\n'));
    size_t at = 0;
    while (at < block.size()) {
      size_t feed = block.find('\n', at);
      EXPECT_LT(feed - at, sizes.held) << "a long line came whole";
      lines.emplace_back(lines.size() + 1, std::string(DropCR(block.substr(at, feed - at))));
      at = feed + 1;
    }
    return true;
  };
  on.last = [&](std::string_view line, uint64_t number) {
    EXPECT_EQ(number, lines.size() + 1);
    lines.emplace_back(number, std::string(line));
    return true;
  };
  on.piece = [&](const LinePiece& piece) {
    EXPECT_EQ(piece.number, lines.size() + 1);
    EXPECT_FALSE(saw_last);
    EXPECT_EQ(piece.offset, next_offset);
    EXPECT_LE(piece.end - piece.begin, sizes.held);
    EXPECT_EQ(piece.begin, piece.offset > 0 ? 1u : 0u);
    EXPECT_EQ(piece.text.size() - piece.end, piece.last ? 0u : 1u);
    if (piece.offset > 0) {
      EXPECT_EQ(piece.text[0], long_line[piece.offset - 1]);  // context before
    }
    if (!piece.last) {
      EXPECT_EQ(piece.end - piece.begin, sizes.held);
    }
    // What the piece before held from here on (its overlap and the byte
    // after it) must begin this piece.
    const std::string before = long_line.substr(std::min<size_t>(piece.offset, long_line.size()));
    long_line.resize(piece.offset);
    long_line.append(piece.text.substr(piece.begin, piece.end - piece.begin));
    EXPECT_TRUE(std::string_view(long_line).substr(piece.offset).starts_with(before));
    if (!piece.last) long_line.append(piece.text.substr(piece.end));  // the byte after it
    next_offset += sizes.held - sizes.overlap;
    saw_last = piece.last;
    return true;
  };
  on.long_end = [&](uint64_t number, uint64_t length) {
    EXPECT_EQ(number, lines.size() + 1);
    EXPECT_TRUE(saw_last);
    EXPECT_EQ(length, long_line.size());
    EXPECT_GE(length + 1, sizes.held);  // a held-byte line ended by "\r\n" is long, though its text is shorter
    lines.emplace_back(number, long_line);
    long_line.clear();
    next_offset = 0;
    saw_last = false;
    return true;
  };
  platform::Status st = ScanLines(ChunkedReader(text, chunk), on, sizes);
  EXPECT_TRUE(st.ok()) << st.error().text();
  EXPECT_EQ(heads, 1);
  return lines;
}

// Every line comes back exactly, whatever its length, where "\r" and "\n"
// fall against the pieces, however the reads cut the text and however much
// of it is read first for a look at its head.
TEST(ScanLinesTest, EveryLineComesBackWholeFromBlocksOrPieces) {
  std::vector<std::string> texts = {"", "\n", "\r\n", "a", "a\r", "\n\nx\n"};
  for (size_t length = 0; length <= 26; ++length) {
    std::string line;
    for (size_t i = 0; i < length; ++i) line += static_cast<char>('a' + i);
    for (const char* end : {"", "\n", "\r\n", "\r"}) {
      texts.push_back(line + end);
      texts.push_back("ab\n" + line + end + "cd\r\n" + line + end + "z");
    }
    if (length >= 2) {
      std::string with_cr = line;
      with_cr[length / 2] = '\r';  // a "\r" inside a line stays
      texts.push_back(with_cr + "\n" + line);
    }
  }
  for (const std::string& text : texts) {
    for (size_t chunk : {1, 2, 3}) {
      for (size_t head : {0, 5, 20}) {
        SCOPED_TRACE("text \"" + text + "\" read " + std::to_string(chunk) + " bytes at a time, head " +
                     std::to_string(head));
        ScanSizes sizes = kTiny;
        sizes.head = head;
        EXPECT_EQ(Reassembled(text, sizes, chunk), ReferenceLines(text));
      }
    }
  }
}

TEST(ScanLinesTest, HandlersStopTheScanOrSkipTheRestOfALine) {
  const std::string text = "short\n0123456789abcdefghij\nafter\n";
  std::vector<std::string> seen;
  LineHandlers on;
  on.block = [&](std::string_view block, uint64_t) {
    seen.emplace_back(block);
    return true;
  };
  on.last = [&](std::string_view line, uint64_t) {
    seen.emplace_back(line);
    return true;
  };
  on.piece = [&](const LinePiece& piece) {
    seen.emplace_back(piece.text.substr(piece.begin, piece.end - piece.begin));
    return false;  // one piece is enough
  };
  on.long_end = [&](uint64_t number, uint64_t length) {
    seen.push_back("end " + std::to_string(number) + " " + std::to_string(length));
    return true;
  };
  ASSERT_TRUE(ScanLines(ChunkedReader(text, 64), on, {.read = 8, .held = 8, .overlap = 3}).ok());
  EXPECT_EQ(seen, (std::vector<std::string>{"short\n", "01234567", "end 2 20", "after\n"}));

  seen.clear();
  on.long_end = [&](uint64_t, uint64_t) { return false; };
  ASSERT_TRUE(ScanLines(ChunkedReader(text, 64), on, {.read = 8, .held = 8, .overlap = 3}).ok());
  EXPECT_EQ(seen, (std::vector<std::string>{"short\n", "01234567"}));
}

TEST(ScanLinesTest, AReadErrorEndsTheScanAndNamesTheLineReached) {
  std::vector<std::string> reads = {"one\ntwo\nthr", ""};
  size_t next = 0;
  std::vector<std::string> lines;
  LineHandlers on;
  on.block = [&](std::string_view block, uint64_t) {
    lines.emplace_back(block);
    return true;
  };
  on.last = [&](std::string_view line, uint64_t) {
    lines.emplace_back(line);
    return true;
  };
  platform::Status st = ScanLines(
      [&](char* into, size_t) -> ssize_t {
        if (next == 1) {
          ++next;
          errno = EIO;
          return -1;
        }
        const std::string& chunk = reads[next++];
        std::memcpy(into, chunk.data(), chunk.size());
        return static_cast<ssize_t>(chunk.size());
      },
      on);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "read after line 2: input/output error");
  EXPECT_EQ(lines, std::vector<std::string>{"one\ntwo\n"});
}

// A line of a quarter gigabyte costs no more memory than a short one: the
// pieces never pass `held` and the process's peak size stays far below the
// line's length.
TEST(ScanLinesTest, AHugeLineIsScannedInBoundedMemory) {
  constexpr uint64_t kLine = uint64_t{256} << 20;
  uint64_t given = 0;
  ReadFn endless_line = [&](char* into, size_t size) -> ssize_t {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(size, kLine + 1 - given));
    std::memset(into, 'x', n);
    given += n;
    if (n > 0 && given == kLine + 1) into[n - 1] = '\n';  // the line ends with this read
    return static_cast<ssize_t>(n);
  };
  const ScanSizes sizes;
  struct rusage before {};
  ASSERT_EQ(::getrusage(RUSAGE_SELF, &before), 0);
  size_t widest = 0;
  uint64_t length = 0;
  LineHandlers on;
  on.block = [](std::string_view, uint64_t) { return true; };
  on.last = [](std::string_view, uint64_t) { return true; };
  on.piece = [&](const LinePiece& piece) {
    widest = std::max(widest, piece.text.size());
    return true;
  };
  on.long_end = [&](uint64_t, uint64_t n) {
    length = n;
    return true;
  };
  ASSERT_TRUE(ScanLines(endless_line, on, sizes).ok());
  struct rusage after {};
  ASSERT_EQ(::getrusage(RUSAGE_SELF, &after), 0);
  EXPECT_EQ(length, kLine);
  EXPECT_EQ(widest, sizes.held + 2);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 32 * 1024) << "peak KiB grew with the line";  // ru_maxrss is in KiB
}

}  // namespace
}  // namespace fennix::fileprovider
