#include "lumora-doctor/src/checks/spawn_probe/codex_output.h"

#include <gtest/gtest.h>

#include "lumora-doctor/testing/codex_captures.h"

namespace lumora_doctor::checks::spawn_probe {
namespace {

using lumora_doctor::testing::ReadCodexCapture;

// On what the real codex printed: its talk about itself goes, whatever the
// gateway answered, and everything after it stays byte for byte.
TEST(CodexOutputTest, TheRealCodexsChatterGoesAndWhatFollowsStays) {
  const struct {
    const char* capture;
    std::string said;
  } cases[] = {
      {"bad-request",
       "ERROR: {\"error\": {\"message\": \"Model gpt-test is not offered on the Hobby plan; ask an admin to enable "
       "it\", \"type\": \"invalid_request_error\"}}\n"
       "ERROR: {\"error\": {\"message\": \"Model gpt-test is not offered on the Hobby plan; ask an admin to enable "
       "it\", \"type\": \"invalid_request_error\"}}\n"},
      {"rate-limited",
       "ERROR: exceeded retry limit, last status: 429 Too Many Requests\n"
       "ERROR: exceeded retry limit, last status: 429 Too Many Requests\n"},
      {"ok", "codex\npong\ntokens used\n2\n"},
      {"unknown-argument",
       "error: unexpected argument '--no-such-option' found\n\n"
       "  tip: to pass '--no-such-option' as a value, use '-- --no-such-option'\n\n"
       "Usage: codex exec [OPTIONS] [PROMPT]\n"
       "       codex exec [OPTIONS] <COMMAND> [ARGS]\n\n"
       "For more information, try '--help'.\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WithoutCodexChatter(ReadCodexCapture(c.capture).stderr_text), c.said) << c.capture;
  }
}

// Lines that only look like codex's chatter where they stand stay: the
// words of a warning inside a line, "user" and "ping" not right after a
// banner, a line naming codex that no rule follows, other upper-case
// warnings.
TEST(CodexOutputTest, OrdinaryLinesStayWhole) {
  const std::string text =
      "user\nping\n"
      "OpenAI Codex v0.177.3 is not supported here\n"
      "Error: warning: proceeding\n"
      "WARNING: model gpt-4.1 is deprecated\n"
      "ERROR: Reading additional input from stdin...\n"
      "no line feed at the end";
  EXPECT_EQ(WithoutCodexChatter(text), text);
  // A banner cut short by the probe's limit runs to the end.
  EXPECT_EQ(WithoutCodexChatter("before\nOpenAI Codex v0.177.3\n--------\nworkdir: /w\n"), "before\n");
  // The prompt goes only as the probe's own, right after the banner.
  EXPECT_EQ(WithoutCodexChatter("OpenAI Codex v1\n--------\nmodel: m\n--------\nuser\nhello\n"), "user\nhello\n");
}

TEST(CodexOutputTest, ErrorLinesAreToldOnceAndRetriesOnlyWhenAlone) {
  EXPECT_EQ(CodexErrorLines(WithoutCodexChatter(ReadCodexCapture("refused-key").stderr_text)),
            (std::vector<std::string>{"ERROR: unexpected status 401 Unauthorized: Incorrect API key provided, url: "
                                      "http://127.0.0.1:18731/llm/v1/responses\n"}));
  EXPECT_EQ(CodexErrorLines(ReadCodexCapture("unreachable").stderr_text),
            (std::vector<std::string>{"ERROR: Reconnecting... waiting for network\n"}));
  EXPECT_EQ(CodexErrorLines("ERROR: a\nERROR: b\nERROR: a\nERROR: c"),
            (std::vector<std::string>{"ERROR: a\n", "ERROR: b\n", "ERROR: c"}));
  EXPECT_TRUE(CodexErrorLines("Error: x\n error: y\nan ERROR: z\n").empty());
  EXPECT_EQ(ErrorMessage("ERROR: it failed\r\n"), "it failed");
}

TEST(CodexOutputTest, QuotedMessagesAreOneLineAndCut) {
  EXPECT_EQ(QuotedMessage("plain words"), "plain words");
  EXPECT_EQ(QuotedMessage("a\nb\x1b[2J\xe2\x80\xae"), "a\\nb\\x1b[2J\\u{202e}");
  std::string long_message(kQuotedMessageChars, 'x');
  EXPECT_EQ(QuotedMessage(long_message), long_message);
  EXPECT_EQ(QuotedMessage(long_message + "\x1b"), long_message + "\xe2\x80\xa6(truncated)\xe2\x80\xa6");
}

}  // namespace
}  // namespace lumora_doctor::checks::spawn_probe
