/*
 * Tests the required-check rule, the timestamp precision choices, the plain and styled human
 * output, how check-supplied text is made visible, and the JSON layout. `Fixed` pins the time, OS,
 * architecture and version so outputs can be compared byte for byte. `Print` sends `PrintReport`
 * to a string stream, with a `SessionLog` that has no file, and returns what the console wrote.
 */
#include "lumora-doctor/src/report/report.h"

#include <sstream>

#include <gtest/gtest.h>

namespace lumora_doctor::report {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

// Builds a `Timestamp` from whole seconds plus a nanosecond part, so each precision branch can be
// reached exactly.
Timestamp At(long long secs, long long nanos) { return Timestamp(seconds(secs)) + nanoseconds(nanos); }

// Stands in for `MakeReport`, whose clock and build constants would vary between runs.
Report Fixed(std::vector<CheckResult> results) {
  Report report;
  report.generated_at = At(1700000000, 0);  // 2023-11-14T22:13:20
  report.os = "linux";
  report.arch = "x86_64";
  report.doctor_version = "0.3.1";
  report.results = std::move(results);
  return report;
}

// Prints through a console without a log file and returns what was printed.
std::string Print(const Report& report, bool styled) {
  std::ostringstream out;
  console::SessionLog no_file;
  // `Styler(styled)` decides whether `Paint` adds escape sequences; with false, the expected
  // strings are plain text.
  console::Console console(out, no_file, console::Styler(styled));
  PrintReport(report, console);
  return out.str();
}

// Covers an empty list, ignored Info and Optional failures, a skipped Required check that still
// passes, and a failed ConditionalRequired check that fails the run.
TEST(CheckResultTest, RequiredRule) {
  using C = CheckCategory;
  EXPECT_TRUE(AllRequiredPass({}));
  EXPECT_TRUE(AllRequiredPass({CheckFail("i", C::kInfo, ""), CheckFail("o", C::kOptional, "")}));
  EXPECT_TRUE(AllRequiredPass({CheckSkip("r", C::kRequired, "")}));
  EXPECT_FALSE(AllRequiredPass({CheckPass("a", C::kRequired, ""), CheckFail("c", C::kConditionalRequired, "")}));
  EXPECT_TRUE(AnyRequiredFailing({CheckFail("r", C::kRequired, "")}));
}

// One case per branch: no fraction, a fraction of whole microseconds, one of whole milliseconds,
// and one needing all nine digits. Each case is checked in both the "+00:00" and the "Z" form.
TEST(ReportTest, Timestamps) {
  struct Case {
    long long nanos;
    const char* human;
    const char* json;
  } cases[] = {
      {0, "2023-11-14T22:13:20+00:00", "2023-11-14T22:13:20Z"},
      {1500000, "2023-11-14T22:13:20.001500+00:00", "2023-11-14T22:13:20.001500Z"},
      {250000000, "2023-11-14T22:13:20.250+00:00", "2023-11-14T22:13:20.250Z"},
      {7, "2023-11-14T22:13:20.000000007+00:00", "2023-11-14T22:13:20.000000007Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatTimestamp(At(1700000000, c.nanos), false), c.human);
    EXPECT_EQ(FormatTimestamp(At(1700000000, c.nanos), true), c.json);
  }
}

TEST(ReportTest, HumanReportLines) {
  using C = CheckCategory;
  // The passing row carries both a hint and an error, but only the error line appears. The
  // 31-character id overflows the 30-column pad. The detail's quotes and newline are printed as
  // they are. The skip's stderr tail is not printed.
  Report report = Fixed({
      CheckPass("auth_json_exists", C::kRequired, "Found /h/auth.json").WithHint("not shown").WithError("shown"),
      CheckFail("a_thirty_one_character_long_id_", C::kOptional, "x \"q\"\ny").WithHint("do this"),
      CheckSkip("tail_only", C::kInfo, "d").WithStderrTail("hidden"),
  });
  EXPECT_EQ(Print(report, false),
            "\n"
            "Lumora Doctor v0.3.1\n"
            "2023-11-14T22:13:20+00:00  OS linux/x86_64\n"
            "\n"
            "[PASS] auth_json_exists                Found /h/auth.json\n"
            "       error: shown\n"
            "[FAIL] a_thirty_one_character_long_id_  x \"q\"\ny\n"
            "       remediation: do this\n"
            "[SKIP] tail_only                       d\n"
            "\n"
            "Summary: 1/3 pass, 1 fail, 1 skip\n");
}

// Even with no results, the header, both blank lines around the empty body, and a zero summary are
// printed. Only the counts are coloured, not the total.
TEST(ReportTest, EmptyReportStyled) {
  std::string printed = Print(Fixed({}), true);
  EXPECT_EQ(printed,
            "\n"
            "\x1b[1mLumora Doctor\x1b[0m \x1b[2mv0.3.1\x1b[0m\n"
            "\x1b[2m2023-11-14T22:13:20+00:00\x1b[0m  OS linux/x86_64\n"
            "\n"
            "\n"
            "Summary: \x1b[32m0\x1b[0m/0 pass, \x1b[31m0\x1b[0m fail, \x1b[33m0\x1b[0m skip\n");
}

// The bold and red of the tag arrive as one combined sequence, the error text is dimmed, and the
// hint text is left unstyled.
TEST(ReportTest, StyledTagsAndLabels) {
  std::string printed =
      Print(Fixed({CheckFail("x", CheckCategory::kRequired, "d").WithError("e").WithHint("h")}), true);
  EXPECT_NE(printed.find("\x1b[1;31m[FAIL]\x1b[0m x"), std::string::npos);
  EXPECT_NE(printed.find("       \x1b[31merror:\x1b[0m \x1b[2me\x1b[0m\n"), std::string::npos);
  EXPECT_NE(printed.find("       \x1b[36mremediation:\x1b[0m h\n"), std::string::npos);
}

TEST(ReportTest, WhatGatewaysAndProgramsSaidIsShownNotObeyed) {
  // A style from outside would pass the console's guard: the row makes it
  // visible itself, while the doctor's own styles stay.
  std::string printed = Print(Fixed({CheckFail("x", CheckCategory::kRequired, "v1 \x1b[8mhidden\x1b[0m")
                                         .WithError("denied\x1b]52;c;aGk=\x07\nline two")
                                         .WithHint("\x1b[2Jretry\r")}),
                              true);
  // Escape bytes inside the detail come out as literal backslash text, while the tag and padding
  // keep the doctor's real styling.
  EXPECT_NE(printed.find("\x1b[1;31m[FAIL]\x1b[0m x                               v1 \\x1b[8mhidden\\x1b[0m\n"),
            std::string::npos)
      << printed;
  // Control bytes in the error are shown as text, but its line break survives, and the dim styling
  // wraps both lines.
  EXPECT_NE(printed.find("\x1b[31merror:\x1b[0m \x1b[2mdenied\\x1b]52;c;aGk=\\x07\nline two\x1b[0m\n"),
            std::string::npos)
      << printed;
  // A trailing carriage return is shown as the two characters `\r` rather than returning the
  // cursor.
  EXPECT_NE(printed.find("\x1b[36mremediation:\x1b[0m \\x1b[2Jretry\\r\n"), std::string::npos) << printed;
}

// The first record has no error, so its JSON item has no "error" key. The second has an empty
// detail, which is still written as "". Quotes and the newline are escaped, but "/" is left as is.
TEST(ReportTest, Json) {
  Report report = Fixed({
      CheckFail("x", CheckCategory::kConditionalRequired, "a \"q\"\n/b").WithStderrTail("t").WithHint("h"),
      CheckPass("y", CheckCategory::kInfo, ""),
  });
  // A microsecond fraction, so "generated_at" shows the six-digit form with "Z".
  report.generated_at = At(1700000000, 1500000);
  auto json = RenderReportJson(report);
  ASSERT_TRUE(json.ok());
  EXPECT_EQ(*json,
            "{\n"
            "  \"generated_at\": \"2023-11-14T22:13:20.001500Z\",\n"
            "  \"os\": \"linux\",\n"
            "  \"arch\": \"x86_64\",\n"
            "  \"doctor_version\": \"0.3.1\",\n"
            "  \"results\": [\n"
            "    {\n"
            "      \"id\": \"x\",\n"
            "      \"category\": \"conditionalrequired\",\n"
            "      \"status\": \"fail\",\n"
            "      \"detail\": \"a \\\"q\\\"\\n/b\",\n"
            "      \"stderr_tail\": \"t\",\n"
            "      \"remediation_hint\": \"h\"\n"
            "    },\n"
            "    {\n"
            "      \"id\": \"y\",\n"
            "      \"category\": \"info\",\n"
            "      \"status\": \"pass\",\n"
            "      \"detail\": \"\"\n"
            "    }\n"
            "  ]\n"
            "}");
  // An empty result list still yields a "results" member, written as an empty array.
  EXPECT_NE(RenderReportJson(Fixed({}))->find("\"results\": []"), std::string::npos);
}

}  // namespace
}  // namespace lumora_doctor::report
