/*
 * Builds the hint for a rejected probe. It looks up four fixed variable names in the probe
 * environment, then scans ~/.zshenv for top-level export lines of the same names, and turns each
 * finding into one line of advice. Values are masked with the known secrets before PreviewValue
 * cuts them. The zshenv text is scanned only when it can be read and is valid UTF-8.
 */
#include "lumora-doctor/src/checks/spawn_probe/root_cause.h"

#include <array>
#include <cstdlib>
#include <string_view>

#include "lumora-doctor/src/host/product_home.h"
#include "platform/fs/files.h"
#include "platform/fs/path.h"
#include "platform/text/utf8.h"

namespace lumora_doctor::checks::spawn_probe {
namespace {

// FindRootCause loops over this array, so its order is the order of the environment findings in
// the hint.
constexpr std::array<std::string_view, 4> kRootCauseVariables = {"ANTHROPIC_AUTH_TOKEN", "CLAUDE_CODE_USE_BEDROCK",
                                                                 "CLAUDE_CODE_USE_VERTEX", "AWS_BEARER_TOKEN_BEDROCK"};

// Other tools' secrets appear in the report and the log; a few characters
// are enough to recognise a value.
constexpr size_t kPreviewChars = 4;

bool IsRootCauseVariable(std::string_view name) {
  for (std::string_view known : kRootCauseVariables) {
    if (name == known) return true;
  }
  return false;
}

// HOME is used whenever it is set, even to an empty string. Only an unset HOME falls back to the
// account's home directory, and to "." when that is empty too.
std::string ZshenvPath() {
  const char* home = std::getenv("HOME");
  std::string dir;
  if (home != nullptr) {
    dir = home;
  } else {
    dir = platform::fs::AccountHomeDir();
    if (dir.empty()) dir = ".";
  }
  return host::JoinPath(dir, ".zshenv");
}

// from_zshenv picks the advice: an environment value is cleared with unset and by editing rc
// files, while a zshenv export is cleared by editing that file and restarting the desktop app.
std::string FindingText(const RootCauseFinding& f) {
  if (!f.from_zshenv) {
    return "Shell env has `" + f.name + "=" + f.preview +
           "`. claude/codex prefer it over Lumora's injected key. Run `unset " + f.name +
           "` and also remove any `export " + f.name + "=...` line from your shell rc files.";
  }
  return "~/.zshenv exports `" + f.name + "=" + f.preview +
         "` (leaks into GUI-launched daemon too). Edit ~/.zshenv and remove the `export " + f.name +
         "=...` line, then restart the Lumora desktop app.";
}

}  // namespace

std::string PreviewValue(const std::string& value) {
  // Counts runes, not bytes, so the cut falls on a character boundary. For example, 40 'k' gives
  // "kkkk...", and "abcd" stays whole.
  if (platform::text::RuneCount(value) <= kPreviewChars) return value;
  return std::string(platform::text::TruncateRunes(value, kPreviewChars)) + "...";
}

std::vector<RootCauseFinding> ScanZshenv(const std::string& text) {
  std::vector<RootCauseFinding> findings;
  int depth = 0;
  size_t start = 0;
  // Walks the text one line at a time. The last line needs no newline, and TrimSpace removes the
  // carriage return of CRLF files.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string_view raw =
        std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? text.size() : end + 1;
    std::string_view line = platform::text::TrimSpace(raw);
    if (line.empty() || line.starts_with("#")) continue;
    // A rough block tracker: if/case openers, any line ending in "{" and any line starting with
    // "function " deepen the nesting, so exports inside conditionals and functions are not
    // reported. A one-line "if ...; fi" raises depth with no matching close line, which hides
    // every export after it.
    if (line.starts_with("if ") || line == "if" || line.starts_with("case ") || line == "case" || line.ends_with("{") ||
        line.starts_with("function ")) {
      ++depth;
      continue;
    }
    // Closers lower depth only while it is positive, so a stray "fi" does not drive depth below
    // zero; the export after it is still seen.
    if (line == "fi" || line == "esac" || line == "}") {
      if (depth > 0) --depth;
      continue;
    }
    if (depth > 0 || !line.starts_with("export ")) continue;
    // Drops the seven characters of "export ". A tab after "export" fails the starts_with check
    // above, so such lines are never reported.
    std::string_view rest = line.substr(7);
    size_t eq = rest.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view name = platform::text::TrimSpace(rest.substr(0, eq));
    std::string_view value = platform::text::TrimSpace(rest.substr(eq + 1));
    if (!IsRootCauseVariable(name)) continue;
    // Strips one pair of matching quotes. A lone opening quote, or mismatched quotes, stay in the
    // preview.
    if (value.size() >= 2 &&
        ((value.front() == '"' && value.back() == '"') || (value.front() == '\'' && value.back() == '\''))) {
      value = value.substr(1, value.size() - 2);
    }
    findings.push_back({std::string(name), PreviewValue(std::string(value)), true});
  }
  return findings;
}

std::string FindRootCause(const std::map<std::string, std::string>& probe_env,
                          const platform::text::KnownSecrets& secrets) {
  std::vector<RootCauseFinding> findings;
  for (std::string_view name : kRootCauseVariables) {
    auto it = probe_env.find(std::string(name));
    // Environment values are masked before the preview is cut, so a value equal to a known secret
    // shows only the first characters of the mask.
    if (it != probe_env.end()) findings.push_back({it->first, PreviewValue(secrets.Mask(it->second)), false});
  }
  auto zshenv = platform::fs::ReadFile(ZshenvPath());
  // A missing, unreadable or non-UTF-8 file adds no findings; FindRootCause still returns a hint.
  if (zshenv.ok() && platform::text::IsValidUtf8(*zshenv)) {
    for (RootCauseFinding& f : ScanZshenv(secrets.Mask(*zshenv))) findings.push_back(std::move(f));
  }
  // This fallback text is returned only when neither the environment nor the file gave a finding.
  if (findings.empty()) {
    return "No known root cause detected. Please share this doctor log and ~/.lumora/daemon.log on the Lumora issue "
           "tracker.";
  }
  std::string text;
  for (const RootCauseFinding& f : findings) {
    if (!text.empty()) text += '\n';
    text += FindingText(f);
  }
  return text;
}

}  // namespace lumora_doctor::checks::spawn_probe
