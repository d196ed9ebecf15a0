#include "kelvar/middleware/memory_tool/line_splitter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/utf8.h"

namespace kelvar::middleware::memory_tool {
namespace {

using ::testing::ElementsAre;

struct Split {
  std::vector<std::string> lines;
  std::vector<LineEnd> ends;
  bool pieces_whole = true;  // no piece ended inside a character
};

// `text` fed in chunks of `chunk` bytes.
Split SplitInChunks(std::string_view text, size_t chunk) {
  Split out;
  std::string line;
  LineSplitter splitter([&](std::string_view piece, LineEnd end) {
    // Valid text stays valid piece by piece: no character is split.
    if (!platform::text::IsValidUtf8(piece)) out.pieces_whole = false;
    line.append(piece);
    if (end != LineEnd::kNone) {
      out.lines.push_back(std::exchange(line, {}));
      out.ends.push_back(end);
    }
    return true;
  });
  for (size_t at = 0; at < text.size(); at += chunk) splitter.Feed(text.substr(at, chunk));
  splitter.Finish();
  return out;
}

TEST(LineSplitterTest, EveryChunkingGivesTheSameLinesInWholeCharacters) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {""}},
      {"one", {"one"}},
      {"one\n", {"one", ""}},
      {"h\u00e9llo\n\nw\u00f6rld \u20ac\U0001F600\nlast", {"h\u00e9llo", "", "w\u00f6rld \u20ac\U0001F600", "last"}},
  };
  for (const Case& c : cases) {
    for (size_t chunk = 1; chunk <= c.text.size() + 1; ++chunk) {
      Split got = SplitInChunks(c.text, chunk);
      EXPECT_EQ(got.lines, c.lines) << c.text << " in chunks of " << chunk;
      EXPECT_TRUE(got.pieces_whole) << c.text << " in chunks of " << chunk;
      ASSERT_FALSE(got.ends.empty());
      EXPECT_EQ(got.ends.back(), LineEnd::kText);
      for (size_t i = 0; i + 1 < got.ends.size(); ++i) EXPECT_EQ(got.ends[i], LineEnd::kFeed);
    }
  }
}

// Bytes that start no character (an overlong form and a surrogate among
// them), or a character the text never finishes, are handed over as they
// are.
TEST(LineSplitterTest, InvalidBytesPassUnchanged) {
  const std::string text = "\xff\xfe\xc0\xaf\xed\xa0\x80\n\xe2\x82";
  for (size_t chunk = 1; chunk <= text.size(); ++chunk) {
    EXPECT_THAT(SplitInChunks(text, chunk).lines, ElementsAre("\xff\xfe\xc0\xaf\xed\xa0\x80", "\xe2\x82")) << chunk;
  }
}

TEST(LineSplitterTest, TheSinkStopsTheSplitting) {
  std::vector<std::string> seen;
  LineSplitter splitter([&](std::string_view piece, LineEnd) {
    seen.emplace_back(piece);
    return seen.size() < 2;
  });
  EXPECT_FALSE(splitter.Feed("a\nb\nc\n"));
  EXPECT_FALSE(splitter.Feed("d\n"));
  EXPECT_FALSE(splitter.Finish());
  EXPECT_THAT(seen, ElementsAre("a", "b"));
}

}  // namespace
}  // namespace kelvar::middleware::memory_tool
