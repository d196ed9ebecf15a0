/*
 * Decides how a command the repair model wants to run reaches the person. HardBlockLabel refuses
 * destructive patterns outright, and ProgramName and IsNonStandard choose between the one-key
 * question and the explicit "y" question. ShellQuoted renders argument lists for display, and
 * AskApproval writes the block and reads one answer. The functions share no state; the header's
 * example checks the block first, then classifies, then asks.
 */
#include "lumora-doctor/src/repair/tools/approval.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include <re2/re2.h>

#include "platform/text/utf8.h"
#include "platform/text/visible_text.h"

namespace lumora_doctor::repair::tools {
namespace {

struct BlockRule {
  const char* pattern;
  const char* label;
};

// Rules are tried in this order and the first match wins. Every pattern except the fork bomb is
// case-insensitive. The rm rules fire only when `/` stands alone, or when `~` stands alone or
// starts a path, so `rm -rf /tmp/x` passes.
constexpr BlockRule kBlockRules[] = {
    {R"((?i)\brm\s+-rf?\s+/(\s|$))", "`rm -rf /` variant"},
    {R"((?i)\brm\s+-rf?\s+~(\s|/|$))", "`rm -rf ~` variant"},
    {R"((?i)\bformat\s+[a-zA-Z]:)", "`format <drive>:`"},
    {R"((?i)\bmkfs\b)", "`mkfs`"},
    {R"((?i)\bdd\b.*of=/dev/)", "`dd of=/dev/\xe2\x80\xa6`"},
    {R"((?i)\breg\s+delete\s+HK)", "`reg delete HKEY*`"},
    {R"(:\(\)\s*\{.*:\|:)", "fork bomb"},
    {R"((?i)\bshutdown\b)", "`shutdown`"},
    {R"((?i)\bdiskpart\b)", "`diskpart`"},
};

// Compared by exact equality with ProgramName's lower-cased result, so a first word such as `pip3`
// or `sudo` does not match.
constexpr std::array<std::string_view, 20> kInstallerWhitelist = {
    "scoop", "winget", "brew",    "npm", "bun", "pnpm",   "yarn",       "curl",  "wget",  "pip",
    "pipx",  "apt",    "apt-get", "dnf", "yum", "pacman", "powershell", "which", "where", "echo"};

bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::string_view DecisionText(ApprovalDecision decision) {
  switch (decision) {
    case ApprovalDecision::kApproved: return "Approved";
    case ApprovalDecision::kSkipped: return "Skipped";
    case ApprovalDecision::kQuit: return "Quit";
  }
  return "Skipped";
}

std::optional<std::string> HardBlockLabel(std::string_view command_line) {
  for (const BlockRule& rule : kBlockRules) {
    RE2 re(rule.pattern);
    // PartialMatch finds the pattern anywhere in the line, so a blocked program after `;` or `&&`
    // is caught as well.
    if (RE2::PartialMatch(command_line, re)) return std::string(rule.label);
  }
  return std::nullopt;
}

std::string ProgramName(std::string_view command_line) {
  size_t start = 0;
  while (start < command_line.size() && IsAsciiSpace(command_line[start])) ++start;
  size_t end = start;
  while (end < command_line.size() && !IsAsciiSpace(command_line[end])) ++end;
  std::string_view word = command_line.substr(start, end - start);
  size_t slash = word.find_last_of("/\\");
  std::string_view base = slash == std::string_view::npos ? word : word.substr(slash + 1);
  size_t dot = base.rfind('.');
  // The extension is cut only when the dot is not the first character: `npm.cmd` gives `npm`,
  // while `.profile` stays whole. For a word such as `/`, the base is empty and the next line
  // falls back to the whole word.
  if (dot != std::string_view::npos && dot > 0) base = base.substr(0, dot);
  if (base.empty()) base = word;
  return platform::text::ToLower(base);
}

std::string ShellQuoted(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) {
    if (!out.empty()) out += ' ';
    // A word is left bare only when it is non-empty and every byte is in the listed set; a space
    // or any non-ASCII byte forces quoting, and an empty word becomes ''.
    const bool bare = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
             std::string_view("@%+=:,./_-").find(c) != std::string_view::npos;
    });
    if (bare) {
      out += word;
      continue;
    }
    out += '\'';
    for (char c : word) {
      if (c == '\'') {
        // Example: `it's` becomes 'it'"'"'s', which closes the quote, adds a double-quoted quote
        // and reopens.
        out += "'\"'\"'";  // no backslash: the block doubles every backslash it shows
      } else {
        out += c;
      }
    }
    out += '\'';
  }
  return out;
}

bool IsNonStandard(std::string_view command_line) {
  // Control characters are checked before the program name, so `brew install x > /tmp/log` is
  // non-standard even though brew is whitelisted.
  if (command_line.find_first_of("|;&$`<>\n\r") != std::string_view::npos) return true;
  std::string name = ProgramName(command_line);
  for (std::string_view allowed : kInstallerWhitelist) {
    if (name == allowed) return false;
  }
  return true;
}

platform::Result<ApprovalDecision> AskApproval(const ActionRequest& request, std::istream& in, std::ostream& out,
                                               const console::Styler& style,
                                               const std::function<void()>& before_question) {
  using console::kBold;
  // Whatever was typed before the question appears (an Enter pressed while an
  // earlier command ran) must not answer it; what is typed once it shows must.
  if (before_question) before_question();
  out << "\n";
  if (request.non_standard) {
    out << style.Paint("\xe2\x9a\xa0  Non-standard action \xe2\x80\x94 extra confirmation required  \xe2\x9a\xa0",
                       {kBold, console::kRed})
        << "\n";
  } else {
    out << style.Paint("Action requested", {kBold, console::kCyan}) << "\n";
  }
  out << "  " << style.Paint("type:", {console::kDim}) << " " << request.kind << "\n";
  out << "  " << style.Paint("detail:", {console::kDim}) << " "
      << style.Paint(platform::text::MakeVisible(request.detail), {console::kYellow}) << "\n";
  for (const std::string& note : request.notes) {
    out << "  " << style.Paint("note:", {console::kDim}) << " " << platform::text::MakeVisible(note) << "\n";
  }
  out << "  " << style.Paint("reason:", {console::kDim}) << " " << platform::text::MakeVisible(request.reason) << "\n";
  out << style.Paint(request.non_standard ? "\nType `y` + Enter to approve; anything else cancels: "
                                          : "\n[Enter]=approve  [s]=skip  [q]=quit : ",
                     {kBold});
  out.flush();
  if (!out) return platform::Error("io: cannot write the approval prompt");

  std::string line;
  ApprovalDecision decision = ApprovalDecision::kSkipped;
  // An answer on a last line without a line break still counts; end of input with nothing read
  // keeps the default kSkipped.
  bool got = static_cast<bool>(std::getline(in, line));
  if (got || !line.empty()) {
    if (!platform::text::IsValidUtf8(line)) return platform::Error("io: stream did not contain valid UTF-8");
    std::string answer(platform::text::TrimSpace(line));
    // A non-standard request is approved only by exactly `y` after trimming, so `Y` or a bare
    // Enter cancels. A standard request is approved by an empty line, quits on q or Q, and skips
    // on anything else, including `y`.
    if (request.non_standard) {
      decision = answer == "y" ? ApprovalDecision::kApproved : ApprovalDecision::kSkipped;
    } else if (answer.empty()) {
      decision = ApprovalDecision::kApproved;
    } else if (answer == "q" || answer == "Q") {
      decision = ApprovalDecision::kQuit;
    }
  }
  out << "  " << style.Paint("decision:", {console::kDim}) << " " << DecisionText(decision) << "\n";
  out.flush();
  if (!out) return platform::Error("io: cannot write the decision");
  return decision;
}

}  // namespace lumora_doctor::repair::tools
