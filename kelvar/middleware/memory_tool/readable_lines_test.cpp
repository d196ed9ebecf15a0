/*
 * Tests the readable-line visitors through the MarkdownLines and ArchiveLines helpers, which
 * return a text's lines. RenderArchiveMessage is tested one part at a time through a parameter
 * table. Numbers reduces the lines to their numbers, so tests can check which lines were kept and
 * how they were counted.
 */
#include "kelvar/middleware/memory_tool/readable_lines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kelvar/event/builtin.h"
#include "kelvar/testing/memory_lines.h"

namespace kelvar::middleware::memory_tool {
namespace {

using testing::ArchiveLines;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::MarkdownLines;

std::vector<int64_t> Numbers(const std::vector<ReadableLine>& lines) {
  std::vector<int64_t> numbers;
  for (const ReadableLine& line : lines) numbers.push_back(line.line_number);
  return numbers;
}

TEST(MarkdownLinesTest, EveryLineFeedStartsALine) {
  // Three line feeds give four lines: the trailing feed ends "beta" and opens an empty fourth
  // line.
  std::vector<ReadableLine> lines = MarkdownLines("alpha\n\nbeta\n");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_THAT(Numbers(lines), ElementsAre(1, 2, 3, 4));
  EXPECT_EQ(lines[2].display, "beta");
  EXPECT_EQ(lines[2].searchable, "beta");
  EXPECT_EQ(lines[3].display, "");
}

TEST(ArchiveLinesTest, BlankLinesAreSkippedButCounted) {
  auto lines = ArchiveLines(
      R"({"role":"user","parts":[{"type":"text","data":{"text":"hello"}}]})"
      "\n   \n"
      R"({"role":" assistant ","parts":[{"type":"text","data":{"text":"hi"}},{"type":"text","data":{"text":"there"}}]})"
      "\n");
  ASSERT_TRUE(lines.ok()) << lines.error().text();
  ASSERT_THAT(Numbers(*lines), ElementsAre(1, 3));
  EXPECT_EQ((*lines)[0].display, "1 | user | hello");
  // The searchable text puts the role and each part on separate lines.
  EXPECT_EQ((*lines)[0].searchable, "user\nhello");
  EXPECT_EQ((*lines)[1].display, "3 | assistant | hi | there");
  EXPECT_EQ((*lines)[1].searchable, "assistant\nhi\nthere");
}

// A crash cut the day's last append short: the archive stays readable.
TEST(ArchiveLinesTest, ATornLastLineIsSkipped) {
  // The second line has no line feed and does not decode, so it ends as kText and is dropped. The
  // first line, a message without parts, stays.
  auto lines = ArchiveLines("{\"role\":\"user\"}\n{\"role\":\"assistant\",\"parts\":[{\"type\":\"te");
  ASSERT_TRUE(lines.ok()) << lines.error().text();
  ASSERT_THAT(Numbers(*lines), ElementsAre(1));
}

TEST(ArchiveLinesTest, EmptyMessageAndUnknownRole) {
  // No role gives "unknown", and the only part, a blank text, is dropped, leaving "(empty
  // message)". This line also lacks a feed but decodes, so it is kept.
  auto lines = ArchiveLines(R"({"parts":[{"type":"text","data":{"text":"  "}}]})");
  ASSERT_TRUE(lines.ok()) << lines.error().text();
  ASSERT_EQ(lines->size(), 1u);
  EXPECT_EQ((*lines)[0].display, "1 | unknown | (empty message)");
  EXPECT_EQ((*lines)[0].searchable, "unknown\n(empty message)");
}

TEST(ArchiveLinesTest, ALineThatIsNotAMessageFailsWithItsNumber) {
  auto lines = ArchiveLines("{\"role\":\"user\"}\n\nnot json\n");
  ASSERT_FALSE(lines.ok());
  EXPECT_THAT(lines.error().text(), HasSubstr("parse archive line 3: "));

  auto unregistered = ArchiveLines(R"({"role":"user","parts":[{"type":"nope","data":{}}]})"
                                   "\n");
  ASSERT_FALSE(unregistered.ok());
  EXPECT_THAT(unregistered.error().text(), HasSubstr("parse archive line 1: "));
}

struct PartCase {
  std::string name{};
  event::EventPtr part{};
  std::string display{};     // empty: the part is left out
  std::string searchable{};  // empty: same as display
};

class RenderPartTest : public ::testing::TestWithParam<PartCase> {};

TEST_P(RenderPartTest, RendersOnePart) {
  const PartCase& c = GetParam();
  // Each case holds one part, so the rendered texts have one entry or none.
  core::Message message{.role = "assistant", .parts = {c.part}};
  RenderedMessage rendered = RenderArchiveMessage(message);
  // An empty expected display means the part must be dropped from both texts.
  if (c.display.empty()) {
    EXPECT_TRUE(rendered.display.empty());
    EXPECT_TRUE(rendered.searchable.empty());
    return;
  }
  EXPECT_THAT(rendered.display, ElementsAre(c.display));
  // An empty expected searchable means it should equal the display.
  EXPECT_THAT(rendered.searchable, ElementsAre(c.searchable.empty() ? c.display : c.searchable));
}

// The cases cover trimming, blank parts being dropped, error over result and name over URL, the
// error part's two texts, and the envelope used for any other event type.
INSTANTIATE_TEST_SUITE_P(
    Parts, RenderPartTest,
    ::testing::Values(
        PartCase{"Text", std::make_shared<event::TextEvent>("  note \n"), "note"},
        PartCase{"BlankText", std::make_shared<event::TextEvent>(" \n "), ""},
        PartCase{"ToolCall", std::make_shared<event::ToolCallEvent>("c1", " file_read ", R"( {"path":"a"} )"),
                 R"(tool_call file_read {"path":"a"})"},
        PartCase{"ToolCallWithoutArgs", std::make_shared<event::ToolCallEvent>("c1", "ls", "  "), "tool_call ls"},
        PartCase{"ToolResult", std::make_shared<event::ToolResultEvent>("c1", "file_read", " body ", ""),
                 "tool_result file_read body"},
        PartCase{"ToolResultErrorWins", std::make_shared<event::ToolResultEvent>("c1", "x", "body", " boom "),
                 "tool_result x error: boom"},
        PartCase{"ToolResultBare", std::make_shared<event::ToolResultEvent>("c1", " ", "", ""), "tool_result"},
        PartCase{"MediaNamed", std::make_shared<event::MediaEvent>("image", "https://x/y.png", "image/png", "y"),
                 "media image/png y"},
        PartCase{"MediaUrl", std::make_shared<event::MediaEvent>("image", "https://x/y.png", "", ""),
                 "media https://x/y.png"},
        PartCase{"Error", std::make_shared<event::ErrorEvent>(3, " failed "), "error: failed", "failed"},
        PartCase{"BlankError", std::make_shared<event::ErrorEvent>(0, ""), "error:", "error:"},
        PartCase{"OtherEvent", std::make_shared<event::IterationStartEvent>(2),
                 R"({"type":"iteration_start","data":{"iteration":2}})"}),
    [](const ::testing::TestParamInfo<PartCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kelvar::middleware::memory_tool
