#include "lumora-doctor/src/redaction/redact.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <re2/re2.h>

#include "lumora-doctor/src/redaction/session_secrets.h"
#include "lumora-doctor/src/redaction/unicode_space.h"

namespace lumora_doctor::redaction {
namespace {

struct Rule {
  std::unique_ptr<RE2> pattern;
  std::string rewrite;  // RE2 rewrite: \1, \2 for groups, \\ for a backslash
  // Masks a credential (else personal data, which the person who reads
  // their own command still needs to see).
  bool credential = true;
  // Applied until nothing changes: a match may swallow the start of the next
  // address ("a@b.c@d.e"), which one left-to-right pass would then miss.
  bool to_fixed_point = false;
};

// A private key block keeps its armour lines and loses its body, whether its
// lines end in line feeds or in the "\n" escapes of a JSON string; a block
// cut before its end line loses everything after its first line.
constexpr const char* kKeyBlock =
    R"re((-----BEGIN [A-Z0-9 ]*PRIVATE KEY(?: BLOCK)?-----(?:\r?\n|\\r\\n|\\n)?)(?s:.+?))re"
    R"re(((?:\r?\n|\\r\\n|\\n)?-----END [A-Z0-9 ]*PRIVATE KEY(?: BLOCK)?-----|\z))re";

// A PuTTY key file's private lines, between their count and the MAC that
// ends them; a file cut before the MAC loses everything after the count.
constexpr const char* kPuttyPrivateLines =
    R"re((Private-Lines:[ \t]*[0-9]+[ \t]*(?:\r?\n|\\r\\n|\\n))(?s:.+?)((?:\r?\n|\\r\\n|\\n)Private-(?:MAC|Hash):|\z))re";

std::unique_ptr<RE2> Compile(const std::string& pattern) {
  auto re = std::make_unique<RE2>(pattern);
  if (!re->ok()) std::abort();  // redact rule must compile: a defect of the table, never of input
  return re;
}

// The only rules that span lines, kept apart from the others: text masked
// line by line has passed them as a whole already.
const std::vector<Rule>& KeyBlockRules() {
  static const std::vector<Rule> rules = [] {
    std::vector<Rule> out;
    out.push_back(Rule{Compile(kKeyBlock), R"re(\1<redacted>\2)re"});
    out.push_back(Rule{Compile(kPuttyPrivateLines), R"re(\1<redacted>\2)re"});
    return out;
  }();
  return rules;
}

// The rules after the key block rules and the URL user-info mask, in order.
std::vector<Rule> CompileRules() {
  const std::string ws(redaction::kUnicodeSpaceClass);
  const std::string secret_keys =
      "api[_-]?key|access[_-]?token|github[_-]?token|auth[_-]?token|session[_-]?id|refresh[_-]?token|"
      "client[_-]?secret|secret[_-]?access[_-]?key|session[_-]?token|identity[_-]?token|_auth|secret|password|"
      "passwd|cookie";
  struct Row {
    std::string pattern;
    std::string rewrite;
    bool credential = true;
  };
  const Row table[] = {
      {R"re((?i)\b(Bearer|Basic)[)re" + ws + R"re(]+[A-Za-z0-9._\-+/=]{8,})re", R"re(\1 <redacted>)re"},
      {R"re((?i)(authorization"?[)re" + ws + R"re(]*[:=][)re" + ws + R"re(]*"?)([^",)re" + ws + R"re(]{8,}))re",
       R"re(\1<redacted>)re"},
      {"(?i)((?:" + secret_keys + R"re()"?[)re" + ws + R"re(]*[:=][)re" + ws + R"re(]*"?)([^",})re" + ws +
           R"re(]{4,}))re",
       R"re(\1<redacted>)re"},
      // Package-manager and cluster logins (yarn's npmAuthToken and
      // npmAuthIdent, a kubeconfig's client key and token, a bun registry's
      // token) and the "*_key" and "*_token" fields services hand out
      // (stripe_key, slack_token). A value that starts a key block is the key
      // rule's, one already masked stays as it reads.
      {R"re((?i)((?:npm[_-]?auth[_-]?(?:token|ident)|client[_-]?key[_-]?data|\btoken|[a-z0-9]+[_-](?:key|token))"?[)re" +
           ws + R"re(]*[:=][)re" + ws + R"re(]*"?)([^",}\-(<)re" + ws + R"re(][^",})re" + ws + R"re(]{3,}))re",
       R"re(\1<redacted>)re"},
      // A registry login as yarn 1 writes it in .yarnrc: the value follows
      // the key after a blank, quoted or not.
      {R"re((?i)(\b_auth(?:token)?"?[ \t]+")([^"\r\n]{4,}))re", R"re(\1<redacted>)re"},
      {R"re((?i)(\b_auth(?:token)?[ \t]+)([^"\s]{4,}))re", R"re(\1<redacted>)re"},
      {R"re(\bgh[pousr]_[A-Za-z0-9]{20,})re", "<redacted-gh-token>"},
      {R"re(\b([A-Z][A-Z0-9_]*(?:KEY|TOKEN|SECRET|PASSWORD))=([^")re" + ws + R"re(]{4,}))re", R"re(\1=<redacted>)re"},
      {R"re(\beyJ[A-Za-z0-9_\-]{10,}\.[A-Za-z0-9_\-]{10,}\.[A-Za-z0-9_\-]{10,}\b)re", "<redacted-jwt>"},
      // A registry login as a container tool stores it: "auth": "base64".
      {R"re((?i)("auth"[)re" + ws + R"re(]*:[)re" + ws + R"re(]*")[^"]{4,})re", R"re(\1<redacted>)re"},
      // A .netrc password: after the machine, login or account it belongs
      // to on the same line, or alone on a line of its own.
      {R"re(\b((?:machine|login|account)[ \t]+\S+[ \t]+password[ \t]+|default[ \t]+password[ \t]+)[^\s=:]\S*)re",
       R"re(\1<redacted>)re"},
      {R"re((?m)^([ \t]*password[ \t]+)[^\s=:]\S*([ \t\r]*)$)re", R"re(\1<redacted>\2)re"},
      // A .pgpass line: host, port (digits or "*"), database and user, then
      // the password to the line's end.
      {R"re((?m)^([^:\s#][^:\r\n]*:(?:[0-9]+|\*):[^:\r\n]*:[^:\r\n]*:)[^\r\n]+)re", R"re(\1<redacted>)re"},
      // A password option with its value after a blank ("--password VALUE");
      // "--password=VALUE" is a secret-named field above.
      {R"re((--[A-Za-z0-9_-]*pass(?:word|wd)[ \t]+)(?:'[^']*'|"[^"]*"|[^ \t'"-]\S*))re", R"re(\1<redacted>)re"},
      // curl's user and password ("-u user:password", "--user=user:password"),
      // up to the end of curl's own command.
      {R"re((?i)(\bcurl\b[^\n;&|]*?[ \t](?:-u(?:[ \t]+|=)?|--user(?:[ \t]+|=))['"]?[^\s:'"]*:)[^\s'"]+)re",
       R"re(\1<redacted>)re"},
      {R"re(\b([A-Za-z0-9_.+\-]{1,3})[A-Za-z0-9_.+\-]*(@[A-Za-z0-9.\-]+\.[A-Za-z]{2,}))re", R"re(\1***\2)re", false},
      {R"re(/Users/[^/)re" + ws + R"re("']+)re", "/Users/<user>", false},
      {R"re(/home/[^/)re" + ws + R"re("']+)re", "/home/<user>", false},
      {R"re(C:\\Users\\[^\\)re" + ws + R"re("']+)re", R"re(C:\\Users\\<user>)re", false},
  };
  std::vector<Rule> rules;
  for (const Row& row : table) {
    bool email = row.rewrite == R"re(\1***\2)re";
    rules.push_back(Rule{Compile(row.pattern), row.rewrite, row.credential, email});
  }
  return rules;
}

const std::vector<Rule>& Rules() {
  static const std::vector<Rule> rules = CompileRules();
  return rules;
}

void Apply(const Rule& rule, std::string& out) {
  if (!RE2::PartialMatch(out, *rule.pattern)) return;
  // Each further pass needs an "@" that an earlier pass left after a word
  // character, so the passes are bounded by the number of "@".
  size_t passes = rule.to_fixed_point ? std::count(out.begin(), out.end(), '@') : 1;
  for (size_t i = 0; i < passes; ++i) {
    std::string before = out;
    RE2::GlobalReplace(&out, *rule.pattern, rule.rewrite);
    if (out == before) break;
  }
}

enum class KeyBlocks { kMask, kMaskedAlready };

std::string ApplyRules(std::string_view text, bool credentials_only, KeyBlocks key_blocks) {
  std::string out(text);
  if (key_blocks == KeyBlocks::kMask) {
    for (const Rule& rule : KeyBlockRules()) Apply(rule, out);
  }
  out = MaskUrlUserInfo(out);  // the first credential rule
  for (const Rule& rule : Rules()) {
    if (!credentials_only || rule.credential) Apply(rule, out);
  }
  return out;
}

}  // namespace

std::string Redact(std::string_view text) { return ApplyRules(text, false, KeyBlocks::kMask); }

std::string RedactCredentials(std::string_view text) { return ApplyRules(text, true, KeyBlocks::kMask); }

std::string RedactKeyBlocks(std::string_view text) {
  std::string out(text);
  for (const Rule& rule : KeyBlockRules()) Apply(rule, out);
  return out;
}

std::string RedactLineAfterKeyBlocks(std::string_view line) {
  return ApplyRules(line, false, KeyBlocks::kMaskedAlready);
}

std::string RedactCredentialsLineAfterKeyBlocks(std::string_view line) {
  return ApplyRules(line, true, KeyBlocks::kMaskedAlready);
}

std::string RedactOrUnset(const std::optional<std::string>& value) {
  return value.has_value() ? Redact(*value) : std::string("(unset)");
}

}  // namespace lumora_doctor::redaction
