/*
 * Dumps the two registry environment variables and the user's ~/.bunfig.toml with secrets hidden,
 * always as a passing info row. The file is first masked with the known secrets, then each line
 * goes through RedactConfigLine, then through general redaction, and only then is cut to 4096
 * bytes. A secret crossing the cut is therefore already replaced whole.
 */
#include "lumora-doctor/src/checks/pkg_config.h"

#include <vector>

#include "lumora-doctor/src/host/environment.h"
#include "lumora-doctor/src/host/os_error.h"
#include "lumora-doctor/src/host/product_home.h"
#include "lumora-doctor/src/probing/output_cut.h"
#include "lumora-doctor/src/redaction/redact.h"
#include "platform/fs/files.h"
#include "platform/text/utf8.h"

namespace lumora_doctor::checks {
namespace {

constexpr size_t kDumpLimit = 4096;

// Splits on '\n' and drops a '\r' just before it, so "a\r\nb" gives {"a", "b"}. A trailing newline
// adds no empty last line, empty text gives no lines, and a '\r' on an unterminated last line is
// kept.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (end != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

std::string BunfigEntry(const std::string& path, const platform::text::KnownSecrets& secrets) {
  auto text = platform::fs::ReadFile(path);
  if (!text.ok()) {
    // A missing file is reported as not present. Any other read error is reported with its OS
    // text.
    if (text.error().Is(platform::kNotFound)) return path + " (not present)";
    return path + " (read error: " + host::OsErrorText(text.error()) + ")";
  }
  // Text that is not valid UTF-8 is not dumped at all, only reported.
  if (!platform::text::IsValidUtf8(*text)) return path + " (read error: stream did not contain valid UTF-8)";
  std::string masked;
  std::vector<std::string> lines = SplitLines(secrets.Mask(*text));
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) masked += '\n';
    masked += RedactConfigLine(lines[i]);
  }
  masked = redaction::Redact(masked);
  // The cut is followed by a newline and the cut mark. For example, 5000 'x's become 4096 'x's
  // plus the mark.
  if (masked.size() > kDumpLimit) {
    masked = std::string(platform::text::TruncateBytes(masked, kDumpLimit)) + "\n" + std::string(probing::CutMark());
  }
  return "--- " + path + " ---\n" + masked;
}

}  // namespace

std::string RedactConfigLine(const std::string& line) {
  std::string lower = platform::text::AsciiLower(line);
  // The match is a case-insensitive substring test, so keys such as "tokens" or "password_file"
  // are masked too.
  bool secret = lower.find("token") != std::string::npos || lower.find("password") != std::string::npos;
  if (!secret) return line;
  size_t eq = line.find('=');
  if (eq == std::string::npos) return "<redacted>";
  // The text before '=' is kept with its spacing: "token = \"abc\"" becomes "token " + "=
  // <redacted>".
  return line.substr(0, eq) + "= <redacted>";
}

report::CheckResult DumpPkgManagerConfig(const platform::text::KnownSecrets& secrets) {
  std::string detail = "BUN_CONFIG_REGISTRY = " + redaction::RedactOrUnset(host::ReadEnvText("BUN_CONFIG_REGISTRY"));
  detail += "\nnpm_config_registry = " + redaction::RedactOrUnset(host::ReadEnvText("npm_config_registry"));
  // With no known home folder the detail holds only the two variable lines.
  if (auto home = host::UserHomeDir()) detail += "\n" + BunfigEntry(host::JoinPath(*home, ".bunfig.toml"), secrets);
  return report::CheckPass("pkg_manager_config_dump", report::CheckCategory::kInfo, detail);
}

}  // namespace lumora_doctor::checks
