#include "kelvar/middleware/memory_tool/masked_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvar::middleware::memory_tool {
namespace {

// Keeps each line's display and searchable texts; stops once a line's
// display reaches `stop_at` bytes.
class Recorder final : public LineVisitor {
 public:
  explicit Recorder(size_t stop_at = std::string::npos) : stop_at_(stop_at) {}
  void Begin(int64_t) override {
    display.emplace_back();
    searchable.emplace_back();
  }
  bool Piece(std::string_view d, std::string_view s) override {
    display.back().append(d);
    searchable.back().append(s);
    return display.back().size() < stop_at_;
  }
  bool End() override { return true; }

  std::vector<std::string> display;
  std::vector<std::string> searchable;

 private:
  size_t stop_at_;
};

// A source that hands each of `lines` over in the pieces given.
LineSource Pieces(std::vector<std::vector<std::string>> lines) {
  return [lines = std::move(lines)](const LineSplitter::Sink& sink) {
    for (const auto& line : lines) {
      for (size_t i = 0; i < line.size(); ++i) {
        if (!sink(line[i], i + 1 == line.size() ? LineEnd::kFeed : LineEnd::kNone)) return platform::OkStatus();
      }
    }
    return platform::OkStatus();
  };
}

TEST(MaskedLinesTest, MasksEachLineAcrossItsPiecesAndShowsNothingPastAStop) {
  platform::text::KnownSecrets secrets("***", 8);
  secrets.Add("sk-cut/key-97531");

  // A key split between pieces is found whole; the search still sees it.
  Recorder all;
  ASSERT_TRUE(
      VisitMasked(&VisitMarkdownLines, Pieces({{"a sk-cut", "/key-", "97531 b"}, {"plain"}}), all, &secrets).ok());
  EXPECT_EQ(all.display, (std::vector<std::string>{"a *** b", "plain"}));
  EXPECT_EQ(all.searchable[0], "a sk-cut/key-97531 b");

  // A visitor that stops while a key may still be under way never sees its
  // first bytes.
  Recorder stops(2);
  ASSERT_TRUE(VisitMasked(&VisitMarkdownLines, Pieces({{"ab sk-c", "ut/key-97531 z"}}), stops, &secrets).ok());
  EXPECT_EQ(stops.display, (std::vector<std::string>{"ab "}));

  // Without a secret the lines pass as read.
  Recorder plain;
  ASSERT_TRUE(VisitMasked(&VisitMarkdownLines, Pieces({{"sk-cut", "/key-97531"}}), plain, nullptr).ok());
  EXPECT_EQ(plain.display, (std::vector<std::string>{"sk-cut/key-97531"}));
}

}  // namespace
}  // namespace kelvar::middleware::memory_tool
