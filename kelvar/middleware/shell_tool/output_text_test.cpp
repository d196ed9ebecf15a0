#include "kelvar/middleware/shell_tool/output_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvar::middleware::shell_tool {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(OutputTextTest, DurationText) {
  struct Case {
    std::chrono::nanoseconds d;
    const char* text;
  };
  const Case cases[] = {
      {seconds(5), "5s"},           {seconds(30), "30s"},      {seconds(90), "1m30s"},
      {seconds(120), "2m0s"},       {seconds(3600), "1h0m0s"}, {milliseconds(2500), "2.5s"},
      {milliseconds(500), "500ms"}, {seconds(0), "0s"},        {std::chrono::hours(8760), "8760h0m0s"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDuration(c.d), c.text) << c.text;
}

// The whole text as a stream part, as if captured without a limit.
StreamPart Whole(const std::string& text) { return {text, text.size(), text.empty() ? '\0' : text.back()}; }

TEST(OutputTextTest, StreamsExitLineAndNoOutput) {
  struct Case {
    std::string out, err;
    int code;
    std::string text;
  };
  const Case cases[] = {
      {"a", "b", 0, "a\nSTDERR:\nb"},
      {"a\n", "b", 0, "a\nSTDERR:\nb"},
      {"", "b", 0, "STDERR:\nb"},
      {"", "", 0, "(no output)"},
      {"oops\n", "", 3, "oops\n\n[Command exited with code 3]"},
      {"oops", "", 3, "oops\n\n[Command exited with code 3]"},
      {"", "", 3, "\n[Command exited with code 3]"},
      {"", "bad", -1, "STDERR:\nbad\n\n[Command exited with code -1]"},
  };
  for (const Case& c : cases) {
    BoundedText output = FormatCommandOutput(Whole(c.out), Whole(c.err), 10000);
    std::string text =
        c.code == 0 ? DefaultOutput(output, 10000).Truncated() : AppendExitError(output, c.code, 10000).Truncated();
    EXPECT_EQ(text, c.text);
  }
}

// The cut never splits a character: one that straddles it goes whole, and
// the count says so.
TEST(OutputTextTest, CutKeepsCharactersWhole) {
  const std::string euro = "\xE2\x82\xAC";
  EXPECT_EQ(FormatCommandOutput(Whole(std::string(9, 'x') + euro), Whole(""), 10).Truncated(),
            std::string(9, 'x') + "\n... (truncated, 3 more bytes)");
  EXPECT_EQ(FormatCommandOutput(Whole(std::string(7, 'x') + euro + "y"), Whole(""), 10).Truncated(),
            std::string(7, 'x') + euro + "\n... (truncated, 1 more bytes)");
}

TEST(OutputTextTest, BoundedCaptureCutsAsTheWholeTextWould) {
  // 10001 bytes: the first 10000 and a count of one.
  std::string big(10001, 'x');
  EXPECT_EQ(FormatCommandOutput(Whole(big), Whole(""), 10000).Truncated(),
            std::string(10000, 'x') + "\n... (truncated, 1 more bytes)");

  // Streams held only up to the cap, with their true sizes and last bytes,
  // give the same answer as the full texts.
  const size_t cap = 8;
  std::string out = "0123456789abc";  // no line feed at the end
  std::string err = "error text\n";
  BoundedText full = AppendExitError(FormatCommandOutput(Whole(out), Whole(err), 1000), 2, 1000);
  BoundedText held = AppendExitError(
      FormatCommandOutput({out.substr(0, cap), out.size(), 'c'}, {err.substr(0, cap), err.size(), '\n'}, cap), 2, cap);
  std::string whole = full.Truncated();
  EXPECT_EQ(held.Truncated(),
            whole.substr(0, cap) + "\n... (truncated, " + std::to_string(whole.size() - cap) + " more bytes)");
}

}  // namespace
}  // namespace kelvar::middleware::shell_tool
