#include "lumora-doctor/src/checks/spawn_probe/codex_output.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "lumora-doctor/src/probing/output_cut.h"
#include "platform/text/utf8.h"
#include "platform/text/visible_text.h"

namespace lumora_doctor::checks::spawn_probe {
namespace {

// Codex's upper-case warnings about its own set-up, by their whole words up
// to the colon, so that no answer of the gateway is taken for one. The
// probe's codex home of its own, in a temporary folder, provokes this one.
constexpr std::array<std::string_view, 1> kStartupWarnings = {
    "WARNING: proceeding, even though we could not create PATH aliases:"};
constexpr std::string_view kLowerCaseWarning = "warning: ";
constexpr std::string_view kReadingStdin = "Reading additional input from stdin...";
constexpr std::string_view kBannerStart = "OpenAI Codex v";
constexpr std::string_view kBannerRule = "--------";
// The probe's own prompt as codex echoes it after the banner.
constexpr std::array<std::string_view, 2> kEchoedPrompt = {"user", "ping"};
constexpr std::string_view kError = "ERROR: ";
constexpr std::string_view kRetrying = "ERROR: Reconnecting...";

// The lines of `text`, each with its line feed (the last one perhaps without).
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    end = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

std::string_view WithoutLineEnd(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  return line;
}

bool IsStartupWarning(std::string_view line) {
  if (line.starts_with(kLowerCaseWarning)) return true;
  return std::any_of(kStartupWarnings.begin(), kStartupWarnings.end(),
                     [&](std::string_view start) { return line.starts_with(start); });
}

// How many lines from `at` the banner and the prompt echoed after it take:
// 0 when no banner begins there (its first line, then a rule). A banner that
// never closes runs to the end.
size_t BannerLength(const std::vector<std::string_view>& lines, size_t at) {
  if (!lines[at].starts_with(kBannerStart) || at + 1 >= lines.size() || WithoutLineEnd(lines[at + 1]) != kBannerRule) {
    return 0;
  }
  size_t end = at + 1;
  for (int rules = 0; end < lines.size() && rules < 2; ++end) {
    if (WithoutLineEnd(lines[end]) == kBannerRule) ++rules;
  }
  if (end + 1 < lines.size() && WithoutLineEnd(lines[end]) == kEchoedPrompt[0] &&
      WithoutLineEnd(lines[end + 1]) == kEchoedPrompt[1]) {
    end += 2;
  }
  return end - at;
}

}  // namespace

std::string WithoutCodexChatter(std::string_view text) {
  std::vector<std::string_view> lines = Lines(text);
  std::string kept;
  kept.reserve(text.size());
  for (size_t at = 0; at < lines.size();) {
    if (size_t banner = BannerLength(lines, at); banner > 0) {
      at += banner;
      continue;
    }
    std::string_view line = lines[at++];
    if (IsStartupWarning(line) || WithoutLineEnd(line) == kReadingStdin) continue;
    kept += line;
  }
  return kept;
}

std::vector<std::string> CodexErrorLines(std::string_view text) {
  std::vector<std::string> errors;
  std::unordered_set<std::string_view> seen;
  bool only_retries = true;
  for (std::string_view line : Lines(text)) {
    if (!line.starts_with(kError)) continue;
    only_retries = only_retries && line.starts_with(kRetrying);
    // Codex ends with the same line twice; an error is told once.
    if (seen.insert(line).second) errors.emplace_back(line);
  }
  if (!only_retries) {
    std::erase_if(errors, [](const std::string& line) { return line.starts_with(kRetrying); });
  }
  return errors;
}

std::string_view ErrorMessage(std::string_view line) {
  if (line.starts_with(kError)) line.remove_prefix(kError.size());
  line = WithoutLineEnd(line);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::string QuotedMessage(std::string_view message) {
  std::string_view cut = platform::text::TruncateRunes(message, kQuotedMessageChars);
  std::string quoted = platform::text::MakeVisible(cut);
  if (cut.size() < message.size()) quoted += probing::CutMark();
  return quoted;
}

}  // namespace lumora_doctor::checks::spawn_probe
