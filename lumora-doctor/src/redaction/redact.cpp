#include "lumora-doctor/src/redaction/redact.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <re2/re2.h>

#include "lumora-doctor/src/redaction/unicode_space.h"

namespace lumora_doctor::redaction {
namespace {

struct Rule {
  std::unique_ptr<RE2> pattern;
  std::string rewrite;  // RE2 rewrite: \1, \2 for groups, \\ for a backslash
  // Applied until nothing changes: a match may swallow the start of the next
  // address ("a@b.c@d.e"), which one left-to-right pass would then miss.
  bool to_fixed_point = false;
};

std::vector<Rule> CompileRules() {
  const std::string ws(redaction::kUnicodeSpaceClass);
  const std::string secret_keys =
      "api[_-]?key|access[_-]?token|github[_-]?token|auth[_-]?token|session[_-]?id|refresh[_-]?token|"
      "client[_-]?secret|secret|password|passwd|cookie";
  const std::pair<std::string, std::string> table[] = {
      {R"re((?i)\b([a-z][a-z0-9+.\-]*://)[^/)re" + ws + R"re("'@]+@)re", R"re(\1<redacted>@)re"},
      {R"re((?i)\b(Bearer|Basic)[)re" + ws + R"re(]+[A-Za-z0-9._\-+/=]{8,})re", R"re(\1 <redacted>)re"},
      {R"re((?i)(authorization"?[)re" + ws + R"re(]*[:=][)re" + ws + R"re(]*"?)([^",)re" + ws + R"re(]{8,}))re",
       R"re(\1<redacted>)re"},
      {"(?i)((?:" + secret_keys + R"re()"?[)re" + ws + R"re(]*[:=][)re" + ws + R"re(]*"?)([^",})re" + ws +
           R"re(]{4,}))re",
       R"re(\1<redacted>)re"},
      {R"re(\bgh[pousr]_[A-Za-z0-9]{20,})re", "<redacted-gh-token>"},
      {R"re(\b([A-Z][A-Z0-9_]*(?:KEY|TOKEN|SECRET|PASSWORD))=([^")re" + ws + R"re(]{4,}))re", R"re(\1=<redacted>)re"},
      {R"re(\beyJ[A-Za-z0-9_\-]{10,}\.[A-Za-z0-9_\-]{10,}\.[A-Za-z0-9_\-]{10,}\b)re", "<redacted-jwt>"},
      {R"re(\b([A-Za-z0-9_.+\-]{1,3})[A-Za-z0-9_.+\-]*(@[A-Za-z0-9.\-]+\.[A-Za-z]{2,}))re", R"re(\1***\2)re"},
      {R"re(/Users/[^/)re" + ws + R"re("']+)re", "/Users/<user>"},
      {R"re(/home/[^/)re" + ws + R"re("']+)re", "/home/<user>"},
      {R"re(C:\\Users\\[^\\)re" + ws + R"re("']+)re", R"re(C:\\Users\\<user>)re"},
  };
  std::vector<Rule> rules;
  for (const auto& [pattern, rewrite] : table) {
    auto re = std::make_unique<RE2>(pattern);
    if (!re->ok()) std::abort();  // redact rule must compile: a defect of the table, never of input
    bool email = rewrite == R"re(\1***\2)re";
    rules.push_back(Rule{std::move(re), rewrite, email});
  }
  return rules;
}

const std::vector<Rule>& Rules() {
  static const std::vector<Rule> rules = CompileRules();
  return rules;
}

// The rules up to (not including) the e-mail rule mask credentials; the
// rest mask personal data.
constexpr size_t kCredentialRules = 7;

std::string ApplyRules(std::string_view text, size_t count) {
  std::string out(text);
  const std::vector<Rule>& rules = Rules();
  for (size_t r = 0; r < count && r < rules.size(); ++r) {
    const Rule& rule = rules[r];
    if (!RE2::PartialMatch(out, *rule.pattern)) continue;
    // Each further pass needs an "@" that an earlier pass left after a word
    // character, so the passes are bounded by the number of "@".
    size_t passes = rule.to_fixed_point ? std::count(out.begin(), out.end(), '@') : 1;
    for (size_t i = 0; i < passes; ++i) {
      std::string before = out;
      RE2::GlobalReplace(&out, *rule.pattern, rule.rewrite);
      if (out == before) break;
    }
  }
  return out;
}

}  // namespace

std::string Redact(std::string_view text) { return ApplyRules(text, std::string::npos); }

std::string RedactCredentials(std::string_view text) { return ApplyRules(text, kCredentialRules); }

std::string RedactOrUnset(const std::optional<std::string>& value) {
  return value.has_value() ? Redact(*value) : std::string("(unset)");
}

}  // namespace lumora_doctor::redaction
