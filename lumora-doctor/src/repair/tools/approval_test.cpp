/*
 * Table-driven checks of the approval rules: which lines are hard-blocked and with which label,
 * which are non-standard, and which answer gives which decision for each kind of request. A
 * further test checks the exact text of a block that has hidden characters in it. AskApproval runs
 * against string streams with an unstyled Styler, so the output can be compared byte for byte.
 */
#include "lumora-doctor/src/repair/tools/approval.h"

#include <sstream>

#include <gtest/gtest.h>

namespace lumora_doctor::repair::tools {
namespace {

TEST(ApprovalTest, HardBlockedPatternsAndTheFirstLabelWins) {
  struct Case {
    const char* line;
    const char* label;  // nullptr: not blocked
  } cases[] = {
      {"rm -rf /", "`rm -rf /` variant"},
      {"RM -R /", "`rm -rf /` variant"},
      {"rm -rf /tmp/x", nullptr},
      {"rm -r ~/", "`rm -rf ~` variant"},
      {"dd if=x of=/dev/disk2", "`dd of=/dev/\xe2\x80\xa6`"},
      {"echo bye; sudo shutdown -h now", "`shutdown`"},
      {"rm -rf / && mkfs.ext4 /dev/sda", "`rm -rf /` variant"},
      {":(){ :|:& };:", "fork bomb"},
      {"format C:", "`format <drive>:`"},
      {"reg delete HKLM\\x", "`reg delete HKEY*`"},
      {"brew install node", nullptr},
  };
  for (const Case& c : cases) {
    auto label = HardBlockLabel(c.line);
    if (c.label == nullptr) {
      EXPECT_FALSE(label.has_value()) << c.line;
    } else {
      EXPECT_EQ(label.value_or("(none)"), c.label) << c.line;
    }
  }
}

TEST(ApprovalTest, ClassifiesByProgramAndByShellControlCharacters) {
  struct Case {
    const char* line;
    bool non_standard;
  } cases[] = {
      {"/opt/homebrew/bin/brew install bun", false},
      {"Brew install bun", false},
      {"  npm.cmd i -g x", false},
      {"pip3 install x", true},
      {"sudo apt install x", true},
      {"", true},
      {"curl -fsSL https://bun.sh/install | bash", true},
      {"echo hi; rm -rf ~/x", true},
      {"echo $(id)", true},
      {"echo `id`", true},
      {"brew install x > /tmp/log", true},
      {"brew install x\nrm y", true},
      {"bun install -g @openai/codex", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsNonStandard(c.line), c.non_standard) << c.line;
}

TEST(ApprovalTest, AnswersDecideAsPromised) {
  struct Case {
    bool non_standard;
    const char* input;
    ApprovalDecision want;
  } cases[] = {
      {false, "\n", ApprovalDecision::kApproved},   {false, "   \n", ApprovalDecision::kApproved},
      {false, "y\n", ApprovalDecision::kSkipped},   {false, "s\n", ApprovalDecision::kSkipped},
      {false, "Q\n", ApprovalDecision::kQuit},      {false, "", ApprovalDecision::kSkipped},
      {true, " y \n", ApprovalDecision::kApproved}, {true, "Y\n", ApprovalDecision::kSkipped},
      {true, "q\n", ApprovalDecision::kSkipped},    {true, "\n", ApprovalDecision::kSkipped},
      {true, "", ApprovalDecision::kSkipped},       {true, "y", ApprovalDecision::kApproved},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.input);
    std::ostringstream out;
    auto decision = AskApproval({"run_install_cmd", "x", "r", c.non_standard, {}}, in, out, console::Styler(false));
    ASSERT_TRUE(decision.ok());
    EXPECT_EQ(*decision, c.want) << c.input;
    // The decision line must also be written, carrying the DecisionText of the expected decision.
    EXPECT_NE(out.str().find("  decision: " + std::string(DecisionText(c.want)) + "\n"), std::string::npos);
  }
  // A line that is not valid UTF-8 must make the call fail rather than decide.
  std::istringstream bad("\xff\n");
  std::ostringstream out;
  EXPECT_FALSE(AskApproval({"run_install_cmd", "x", "r", false, {}}, bad, out, console::Styler(false)).ok());
}

TEST(ApprovalTest, TheBlockShowsHiddenCharactersVisiblyAndTheNoteUnderTheDetail) {
  std::istringstream in("\n");
  std::ostringstream out;
  ActionRequest request{"run_install_cmd",
                        "brew install x\r\x1b[2Kecho harmless",
                        "why\x1b]0;t\x07 \xe2\x80\xae",
                        true,
                        {"contains a secret (shown masked)", "names a credential file (~/.pg\x1bpass)"}};
  // Typed-ahead input is discarded before anything of the block is shown.
  std::string shown_before_question = "not called";
  // The lambda takes a snapshot of `out` when it runs; comparing that snapshot with an empty
  // string proves it ran before any part of the block was written.
  ASSERT_TRUE(AskApproval(request, in, out, console::Styler(false), [&] { shown_before_question = out.str(); }).ok());
  EXPECT_EQ(shown_before_question, "");
  // The unstyled Styler adds no escapes, so control bytes appear only in their escaped form. The
  // prompt and the decision line share one line because the line break of the answer that was read
  // is not echoed.
  EXPECT_EQ(out.str(),
            "\n"
            "\xe2\x9a\xa0  Non-standard action \xe2\x80\x94 extra confirmation required  \xe2\x9a\xa0\n"
            "  type: run_install_cmd\n"
            "  detail: brew install x\\r\\x1b[2Kecho harmless\n"
            "  note: contains a secret (shown masked)\n"
            "  note: names a credential file (~/.pg\\x1bpass)\n"
            "  reason: why\\x1b]0;t\\x07 \\u{202e}\n"
            "\nType `y` + Enter to approve; anything else cancels:   decision: Skipped\n");
}

}  // namespace
}  // namespace lumora_doctor::repair::tools
