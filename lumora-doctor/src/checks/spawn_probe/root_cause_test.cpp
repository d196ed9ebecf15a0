/*
 * Tests the root-cause helpers: the rune-counting preview, the line scanner for zshenv text, and
 * FindRootCause's order, fallback text and masking. The FindRootCause tests point HOME at a fresh
 * temporary directory with setenv, so the file read is the one the test writes there, or none at
 * all.
 */
#include "lumora-doctor/src/checks/spawn_probe/root_cause.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include "lumora-doctor/src/redaction/session_secrets.h"
#include "platform/testing/program.h"

namespace lumora_doctor::checks::spawn_probe {
namespace {

TEST(RootCauseTest, PreviewShowsAtMostFourCharacters) {
  EXPECT_EQ(PreviewValue("1"), "1");
  EXPECT_EQ(PreviewValue("abcd"), "abcd");
  EXPECT_EQ(PreviewValue(std::string(40, 'k')), "kkkk...");
  // The input repeats one two-byte sequence five times; four repeats survive before "...", which
  // shows the limit counts characters, not bytes.
  EXPECT_EQ(PreviewValue("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"), "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9...");
}

TEST(RootCauseTest, ZshenvScan) {
  // In "opening quote only" the quote stays in the preview because the value has no closing quote.
  // The block case reports only the fourth export, which comes after all three blocks have closed.
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> want;  // "NAME=preview"
  } cases[] = {
      {"double quotes", "export AWS_BEARER_TOKEN_BEDROCK=\"abc\"\n", {"AWS_BEARER_TOKEN_BEDROCK=abc"}},
      {"single quotes", "export CLAUDE_CODE_USE_VERTEX='1'\r\n", {"CLAUDE_CODE_USE_VERTEX=1"}},
      {"opening quote only", "export CLAUDE_CODE_USE_VERTEX=\"ab\n", {"CLAUDE_CODE_USE_VERTEX=\"ab"}},
      {"no equals, other names", "export ANTHROPIC_AUTH_TOKEN\nexport OTHER_TOKEN=x\n", {}},
      {"blocks are skipped, then seen again",
       "if true; then\n export CLAUDE_CODE_USE_BEDROCK=1\nfi\ncase x in\n  export CLAUDE_CODE_USE_BEDROCK=2\nesac\n"
       "f() {\n export CLAUDE_CODE_USE_BEDROCK=3\n}\nexport CLAUDE_CODE_USE_BEDROCK=4\n",
       {"CLAUDE_CODE_USE_BEDROCK=4"}},
      {"one-line if hides the rest", "if true; then export X=1; fi\nexport CLAUDE_CODE_USE_BEDROCK=1\n", {}},
      {"stray fi", "fi\nexport CLAUDE_CODE_USE_BEDROCK=1\n", {"CLAUDE_CODE_USE_BEDROCK=1"}},
      {"tab after export", "export\tCLAUDE_CODE_USE_BEDROCK=1\n", {}},
  };
  // Every finding from ScanZshenv must have from_zshenv set, in every case.
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const RootCauseFinding& f : ScanZshenv(c.text)) {
      EXPECT_TRUE(f.from_zshenv);
      got.push_back(f.name + "=" + f.preview);
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(RootCauseTest, EnvironmentFindingsComeFirstAndNoFindingGivesTheFixedText) {
  platform::testing::TempDir home;
  // The temporary home starts with no .zshenv, and PATH is not one of the four names, so the first
  // call must give the fallback text.
  setenv("HOME", home.path().c_str(), 1);
  const platform::text::KnownSecrets none = redaction::MakeSessionSecrets();
  EXPECT_EQ(FindRootCause({{"PATH", "/bin"}}, none),
            "No known root cause detected. Please share this doctor log and ~/.lumora/daemon.log on the Lumora issue "
            "tracker.");
  // Environment findings must come before the zshenv one, and the 40-character value must be cut
  // to "aaaa...".
  home.WriteFile(".zshenv", "export ANTHROPIC_AUTH_TOKEN=zzzzzzzz\n");
  std::string text =
      FindRootCause({{"CLAUDE_CODE_USE_BEDROCK", "1"}, {"ANTHROPIC_AUTH_TOKEN", std::string(40, 'a')}}, none);
  EXPECT_EQ(
      text,
      "Shell env has `ANTHROPIC_AUTH_TOKEN=aaaa...`. claude/codex prefer it over Lumora's injected key. Run "
      "`unset ANTHROPIC_AUTH_TOKEN` and also remove any `export ANTHROPIC_AUTH_TOKEN=...` line from your shell rc "
      "files.\n"
      "Shell env has `CLAUDE_CODE_USE_BEDROCK=1`. claude/codex prefer it over Lumora's injected key. Run `unset "
      "CLAUDE_CODE_USE_BEDROCK` and also remove any `export CLAUDE_CODE_USE_BEDROCK=...` line from your shell rc "
      "files.\n"
      "~/.zshenv exports `ANTHROPIC_AUTH_TOKEN=zzzz...` (leaks into GUI-launched daemon too). Edit ~/.zshenv and "
      "remove the `export ANTHROPIC_AUTH_TOKEN=...` line, then restart the Lumora desktop app.");
}

// A variable that holds the injected key shows no character of it, in the
// environment and in ~/.zshenv alike.
TEST(RootCauseTest, AKnownSecretIsMaskedBeforeItsPreviewIsCut) {
  platform::testing::TempDir home;
  setenv("HOME", home.path().c_str(), 1);
  const std::string key = "lm-0123456789abcdef0123456789abcdef01234";
  platform::text::KnownSecrets keys = redaction::MakeSessionSecrets();
  // Add makes Mask replace the key, so both previews must start with the mask's first four
  // characters, "(red", followed by "...".
  keys.Add(key);
  std::string zshenv = "export ANTHROPIC_AUTH_TOKEN=";
  zshenv.append(key).append("\n");
  home.WriteFile(".zshenv", zshenv);
  std::string text = FindRootCause({{"ANTHROPIC_AUTH_TOKEN", key}}, keys);
  EXPECT_NE(text.find("Shell env has `ANTHROPIC_AUTH_TOKEN=(red...`"), std::string::npos) << text;
  EXPECT_NE(text.find("~/.zshenv exports `ANTHROPIC_AUTH_TOKEN=(red...`"), std::string::npos) << text;
  // No part of the key's start may appear anywhere in the hint.
  EXPECT_EQ(text.find("lm-0"), std::string::npos) << text;
}

}  // namespace
}  // namespace lumora_doctor::checks::spawn_probe
