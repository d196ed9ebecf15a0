#include "lumora-doctor/src/redaction/redact.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <vector>

#include <re2/re2.h>

#include "lumora-doctor/src/redaction/key_armour.h"
#include "lumora-doctor/src/redaction/secret_value.h"
#include "lumora-doctor/src/redaction/session_secrets.h"
#include "lumora-doctor/src/redaction/unicode_space.h"
#include "platform/text/utf8.h"

namespace lumora_doctor::redaction {
namespace {

// For a rule by key name: whether the value it found may be masked, given
// the text of its line before the match, the text kept before the value
// (which ends with the key's name and its "=" or ":") and the value.
using ValueTest = bool (*)(std::string_view line_before, std::string_view kept, std::string_view value);

struct Rule {
  std::unique_ptr<RE2> pattern;
  std::string rewrite;  // RE2 rewrite: \1, \2 for groups, \\ for a backslash
  // Masks a credential (else personal data, which the person who reads
  // their own command still needs to see).
  bool credential = true;
  // Applied until nothing changes: a match may swallow the start of the next
  // address ("a@b.c@d.e"), which one left-to-right pass would then miss.
  bool to_fixed_point = false;
  // Set for a rule by key name: a match is rewritten only when this holds
  // of its group 1 (the key) and group 2 (the value).
  ValueTest masks_value = nullptr;
  // Set for a rule written for one file format: text of other kinds
  // passes it untouched.
  std::optional<FileKind> only_in;
};

// A line break as it is or as the escape of a JSON string.
constexpr std::string_view kLineBreak = R"re((?:\r?\n|\\r\\n|\\n))re";

// A private key block keeps its armour lines and loses its body, whether its
// lines end in line feeds or in the "\n" escapes of a JSON string; a block
// cut before its end line loses everything after its first line.
std::string KeyBlockPattern() {
  return "(" + std::string(kPrivateKeyBegin) + std::string(kLineBreak) + "?)(?s:.+?)(" + std::string(kLineBreak) + "?" +
         std::string(kPrivateKeyEnd) + R"re(|\z))re";
}

// A private key's armour lines with nothing but line breaks between them,
// or after its first one to the end of the text: no body to hide.
std::string EmptyKeyBlockPattern() {
  return std::string(kPrivateKeyBegin) + "(?:" + std::string(kLineBreak) + ")*(?:" + std::string(kPrivateKeyEnd) +
         R"re(|\z))re";
}

// A PuTTY key file's private lines, between their count and the MAC that
// ends them; a file cut before the MAC loses everything after the count.
std::string PuttyPrivateLinesPattern() {
  return "(" + std::string(kPuttyPrivateBegin) + std::string(kLineBreak) + ")(?s:.+?)(" + std::string(kLineBreak) +
         std::string(kPuttyPrivateEnd) + R"re(|\z))re";
}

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
    out.push_back(Rule{Compile(KeyBlockPattern()), R"re(\1<redacted>\2)re"});
    out.push_back(Rule{Compile(PuttyPrivateLinesPattern()), R"re(\1<redacted>\2)re"});
    return out;
  }();
  return rules;
}

// A character of a key's name: a letter, a digit, "_", "." or "-".
bool IsKeyNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || std::string_view("_.-").find(c) != std::string_view::npos;
}

// The name a kept text ends with, before its "=" or ":" and the quotes
// and blanks around them.
std::string_view KeyName(std::string_view kept) {
  size_t end = kept.size();
  while (end > 0 && std::string_view("\"' \t:=").find(kept[end - 1]) != std::string_view::npos) --end;
  size_t start = end;
  while (start > 0 && IsKeyNameChar(kept[start - 1])) --start;
  return kept.substr(start, end - start);
}

bool HttpCredential(std::string_view, std::string_view kept, std::string_view value) {
  return platform::text::AsciiLower(kept).starts_with("authorization") || CanBeHttpCredential(value);
}

// After an option or a user name that a password follows.
bool NamedSecret(std::string_view, std::string_view, std::string_view value) { return CanBeSecret(value); }

// After a key that names a secret: its name tells a token from a password.
bool SecretUnderKey(std::string_view, std::string_view kept, std::string_view value) {
  return CanBeSecretUnder(KeyName(kept), value);
}

bool GenericallyNamedSecret(std::string_view, std::string_view kept, std::string_view value) {
  return LooksLikeCredential(KeyName(kept), value);
}

bool IsDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The password field of an account line that holds no hash: "x" where a
// shadow file holds it, "*" or "!" for a locked account, or empty.
bool IsPasswordPlaceholder(std::string_view field) { return field.find_first_not_of("x*!") == std::string_view::npos; }

// A line of the account database, "name:password:uid:gid:...", whose
// password field holds no hash (an old system keeps the hash there, and that
// line stays masked), as it is or after the "N:" grep -n puts before it.
bool IsAccountLine(std::string_view value) {
  std::vector<std::string_view> fields;  // those that end with a colon: all the test needs
  for (size_t start = 0, colon; (colon = value.find(':', start)) != std::string_view::npos; start = colon + 1) {
    fields.push_back(value.substr(start, colon - start));
  }
  auto record_at = [&fields](size_t i) {
    return fields.size() >= i + 4 && !fields[i].empty() && IsPasswordPlaceholder(fields[i + 1]) &&
           IsDigits(fields[i + 2]) && IsDigits(fields[i + 3]);
  };
  return record_at(0) || (!fields.empty() && IsDigits(fields[0]) && record_at(1));
}

// "passwd" as the name of the account database before the colon a tool put
// after it: grep -H and grep -r before a line of the file
// ("/etc/passwd:root:x:0:0:...", "passwd:3:daemon:x:1:1:..." of grep -rn
// run in /etc), or a message about a file of that name ("cat:
// /srv/x/passwd: Permission denied"). A setting reads "passwd: VALUE" or
// "passwd:VALUE" at the start of its line or after a key of its own, never
// after a "/"; a file that merely ends in passwd (.htpasswd, opasswd) and
// a file named passwd that holds no account lines (a broker's or a VPN's
// password file) keep their lines masked.
bool NamesAccountDatabase(std::string_view line_before, std::string_view kept, std::string_view value) {
  constexpr std::string_view kName = "passwd:";
  if (!kept.starts_with(kName)) return false;
  const bool path = line_before.ends_with('/');
  const std::string_view after = kept.substr(kName.size());
  if (after.empty()) return (path || line_before.empty()) && IsAccountLine(value);
  // Blanks after the colon: a tool's message about the file.
  return path && after.find_first_not_of(" \t") == std::string_view::npos;
}

// After a key that names a secret, unless it names the account database.
bool SecretUnderKeyNotAFile(std::string_view line_before, std::string_view kept, std::string_view value) {
  return !NamesAccountDatabase(line_before, kept, value) && SecretUnderKey(line_before, kept, value);
}

// The rules after the key block rules and the URL user-info mask, in order.
std::vector<Rule> CompileRules() {
  const std::string ws(redaction::kUnicodeSpaceClass);
  const std::string secret_keys =
      "api[_-]?key|access[_-]?token|github[_-]?token|auth[_-]?token|session[_-]?id|refresh[_-]?token|"
      "client[_-]?secret|secret[_-]?access[_-]?key|session[_-]?token|identity[_-]?token|_auth|secret|password|"
      "passwd|cookie";
  // After a key and its "=" or ":": a value of at least four characters
  // that starts no key block and is not masked already.
  const std::string field_value = R"re(([^",}\-(<)re" + ws + R"re(][^",})re" + ws + R"re(]{3,}))re";
  struct Row {
    std::string pattern;
    std::string rewrite;
    bool credential = true;
    ValueTest masks_value = nullptr;
    std::optional<FileKind> only_in;
  };
  const Row table[] = {
      // Bearer and Basic credentials; group 1 takes the authorization
      // header before them too, after which no word is prose.
      {R"re((?i)((?:authorization"?[)re" + ws + R"re(]*[:=][)re" + ws + R"re(]*"?)?\b(?:Bearer|Basic))[)re" + ws +
           R"re(]+([A-Za-z0-9._\-+/=]{8,}))re",
       R"re(\1 <redacted>)re", true, HttpCredential},
      // An authorization field, its scheme kept ("Token", "Negotiate").
      {R"re((?i)(authorization"?[)re" + ws + R"re(]*[:=][)re" + ws + R"re(]*"?(?:[A-Za-z][A-Za-z0-9-]*[)re" + ws +
           R"re(]+)?)([^",)re" + ws + R"re(]{8,}))re",
       R"re(\1<redacted>)re", true, SecretUnderKey},
      {"(?i)((?:" + secret_keys + R"re()"?[)re" + ws + R"re(]*[:=][)re" + ws + R"re(]*"?)([^",})re" + ws +
           R"re(]{4,}))re",
       R"re(\1<redacted>)re", true, SecretUnderKeyNotAFile},
      // Package-manager and cluster logins: yarn's npmAuthToken and
      // npmAuthIdent, a kubeconfig's client key and token, a bun registry's
      // token ("token" alone: "hf-token" is a generic name, below).
      {R"re((?i)((?:npm[_-]?auth[_-]?(?:token|ident)|client[_-]?key[_-]?data|(?:^|[^A-Za-z0-9_-])token)"?[)re" + ws +
           R"re(]*[:=][)re" + ws + R"re(]*"?))re" + field_value,
       R"re(\1<redacted>)re", true, SecretUnderKey},
      // The "*_key" and "*_token" fields services hand out (stripe_key,
      // slack_token, a Kubernetes secret's tls.key): their name says less,
      // so only a value that looks like a credential goes, and the whole
      // name is taken to tell a sort_key or a paging cursor from them.
      {R"re((?i)((?:[a-z0-9]+[_.-])+(?:key|token)"?[)re" + ws + R"re(]*[:=][)re" + ws + R"re(]*"?))re" + field_value,
       R"re(\1<redacted>)re", true, GenericallyNamedSecret},
      // A registry login as yarn 1 writes it in .yarnrc: the value follows
      // the key after a blank, quoted or not.
      {R"re((?i)(\b_auth(?:token)?"?[ \t]+")([^"\r\n]{4,}))re", R"re(\1<redacted>)re", true, SecretUnderKey},
      {R"re((?i)(\b_auth(?:token)?[ \t]+)([^"\s]{4,}))re", R"re(\1<redacted>)re", true, SecretUnderKey},
      {R"re(\bgh[pousr]_[A-Za-z0-9]{20,})re", "<redacted-gh-token>"},
      {R"re(\b([A-Z][A-Z0-9_]*(?:KEY|TOKEN|SECRET|PASSWORD)=)([^")re" + ws + R"re(]{4,}))re", R"re(\1<redacted>)re",
       true, SecretUnderKey},
      {R"re(\beyJ[A-Za-z0-9_\-]{10,}\.[A-Za-z0-9_\-]{10,}\.[A-Za-z0-9_\-]{10,}\b)re", "<redacted-jwt>"},
      // A registry login as a container tool stores it: "auth": "base64".
      {R"re((?i)("auth"[)re" + ws + R"re(]*:[)re" + ws + R"re(]*")([^"]{4,}))re", R"re(\1<redacted>)re", true,
       SecretUnderKey},
      // A .netrc password: after the machine, login or account it belongs
      // to on the same line, or alone on a line of its own.
      {R"re(\b((?:machine|login|account)[ \t]+\S+[ \t]+password[ \t]+|default[ \t]+password[ \t]+)[^\s=:]\S*)re",
       R"re(\1<redacted>)re"},
      {R"re((?m)^([ \t]*password[ \t]+)[^\s=:]\S*([ \t\r]*)$)re", R"re(\1<redacted>\2)re"},
      // A .pgpass line: host, port (digits or "*"), database and user, then
      // the password to the line's end. Only in a .pgpass file: elsewhere a
      // clock time and two more colons read the same. After the prefix a
      // tool may put before it, taken only when the line reads as none
      // without it: grep's "FILE:", "N:" or "FILE:N:", cat -n's "   N<tab>".
      {R"re((?m)^((?:[ \t]*[0-9]+\t|(?:[^:\r\n]*:)?(?:[0-9]+:)?)??)re"
       R"re([^:\s#][^:\r\n]*:(?:[0-9]+|\*):[^:\r\n]*:[^:\r\n]*:)[^\r\n]+)re",
       R"re(\1<redacted>)re", true, nullptr, FileKind::kPgpass},
      // A .netrc password after whatever a tool put before its keyword
      // ("3:  password X" of grep -n); only where a .netrc is shown.
      {R"re((?m)((?:^|[\s:])password[ \t]+)[^\s=:]\S*)re", R"re(\1<redacted>)re", true, nullptr, FileKind::kNetrc},
      // A password option with its value after a blank ("--password VALUE");
      // "--password=VALUE" is a secret-named field above.
      {R"re((--[A-Za-z0-9_-]*pass(?:word|wd)[ \t]+)('[^']*'|"[^"]*"|[^ \t'"-]\S*))re", R"re(\1<redacted>)re", true,
       NamedSecret},
      // curl's user and password ("-u user:password", "--user=user:password"),
      // up to the end of curl's own command.
      {R"re((?i)(\bcurl\b[^\n;&|]*?[ \t](?:-u(?:[ \t]+|=)?|--user(?:[ \t]+|=))['"]?[^\s:'"]*:)([^\s'"]+))re",
       R"re(\1<redacted>)re", true, NamedSecret},
      {R"re(\b([A-Za-z0-9_.+\-]{1,3})[A-Za-z0-9_.+\-]*(@[A-Za-z0-9.\-]+\.[A-Za-z]{2,}))re", R"re(\1***\2)re", false},
      {R"re(/Users/[^/)re" + ws + R"re("']+)re", "/Users/<user>", false},
      {R"re(/home/[^/)re" + ws + R"re("']+)re", "/home/<user>", false},
      {R"re(C:\\Users\\[^\\)re" + ws + R"re("']+)re", R"re(C:\\Users\\<user>)re", false},
  };
  std::vector<Rule> rules;
  for (const Row& row : table) {
    bool email = row.rewrite == R"re(\1***\2)re";
    rules.push_back(Rule{Compile(row.pattern), row.rewrite, row.credential, email, row.masks_value, row.only_in});
  }
  return rules;
}

const std::vector<Rule>& Rules() {
  static const std::vector<Rule> rules = CompileRules();
  return rules;
}

// Whether the value a key rule found, after the text `lead` (the key, its
// "=" or ":" and the blanks and quotes around them), is the next field
// rather than this key's value. A value never starts on a later line after
// "=" (.env files, shells, INI and TOML end it with the line), and after
// ":" (YAML) only when that line holds no key of its own ("api_key:" above
// "  file: ./api_key.txt", a nested mapping).
bool IsNextField(std::string_view lead, std::string_view value) {
  bool later_line = false;
  while (!lead.empty() && std::string_view(" \t\r\n\f\v\"'").find(lead.back()) != std::string_view::npos) {
    later_line = later_line || lead.back() == '\n' || lead.back() == '\r';
    lead.remove_suffix(1);
  }
  if (!later_line || lead.empty()) return false;
  if (lead.back() == '=') return true;
  if (lead.back() != ':') return false;
  size_t name = 0;
  while (name < value.size() && IsKeyNameChar(value[name])) ++name;
  return name > 0 && name < value.size() && (value[name] == ':' || value[name] == '=');
}

// A shell expansion, "${NAME...}": the test of its value has judged its
// word already, and a ":" in it ("${API_KEY:?message}") separates no key.
bool IsExpansion(std::string_view value) {
  while (!value.empty() && (value.front() == '"' || value.front() == '\'')) value.remove_prefix(1);
  return value.starts_with("${");
}

// A rule by key name: each match whose value its test lets through is
// rewritten; after a value it keeps, the search goes on right after the
// key, so a key within that value is still seen (an expansion aside).
void ApplyByKey(const Rule& rule, std::string& out) {
  const std::string text = std::move(out);
  out.clear();
  re2::StringPiece groups[3];
  size_t copied = 0;
  size_t from = 0;
  while (from <= text.size() && rule.pattern->Match(text, from, text.size(), RE2::UNANCHORED, groups, 3)) {
    const size_t start = static_cast<size_t>(groups[0].data() - text.data());
    const size_t end = start + groups[0].size();
    const size_t value_start = static_cast<size_t>(groups[2].data() - text.data());
    const std::string_view value(groups[2].data(), groups[2].size());
    const std::string_view lead(groups[1].data(), value_start - static_cast<size_t>(groups[1].data() - text.data()));
    const size_t line_end = start == 0 ? std::string::npos : text.rfind('\n', start - 1);
    const size_t line_start = line_end == std::string::npos ? 0 : line_end + 1;
    const std::string_view line_before(text.data() + line_start, start - line_start);
    if (!IsNextField(lead, value) &&
        rule.masks_value(line_before, std::string_view(groups[1].data(), groups[1].size()), value)) {
      out.append(text, copied, start - copied);
      if (!rule.pattern->Rewrite(&out, rule.rewrite, groups, 3)) std::abort();  // a defect of the table
      copied = from = end;
    } else if (IsExpansion(value)) {
      from = end;
    } else {
      from = std::max(value_start, start + 1);
    }
  }
  out.append(text, copied);
}

void Apply(const Rule& rule, std::string& out) {
  if (!RE2::PartialMatch(out, *rule.pattern)) return;
  if (rule.masks_value != nullptr) return ApplyByKey(rule, out);
  // Each further pass needs an "@" that an earlier pass left after a word
  // character, so the passes are bounded by the number of "@".
  size_t passes = rule.to_fixed_point ? std::count(out.begin(), out.end(), '@') : 1;
  for (size_t i = 0; i < passes; ++i) {
    std::string before = out;
    RE2::GlobalReplace(&out, *rule.pattern, rule.rewrite);
    if (out == before) break;
  }
}

// The key rules, applied apart on each piece of `out` between blocks that
// hold no body (`head -n 1 KEY; tail -n 1 KEY`): the body rule would take
// such a block's END line, and what follows it, for a body.
void ApplyKeyBlockRules(std::string& out) {
  static const RE2 empty_block(EmptyKeyBlockPattern());
  std::string text = std::move(out);
  out.clear();
  re2::StringPiece block;
  size_t from = 0;
  while (true) {
    const bool found = empty_block.Match(text, from, text.size(), RE2::UNANCHORED, &block, 1);
    const size_t end = found ? static_cast<size_t>(block.data() - text.data()) : text.size();
    std::string piece = text.substr(from, end - from);
    for (const Rule& rule : KeyBlockRules()) Apply(rule, piece);
    out += piece;
    if (!found) return;
    out.append(block.data(), block.size());
    from = end + block.size();
  }
}

enum class KeyBlocks { kMask, kMaskedAlready };

std::string ApplyRules(std::string_view text, bool credentials_only, KeyBlocks key_blocks, FileKind kind) {
  std::string out(text);
  if (key_blocks == KeyBlocks::kMask) ApplyKeyBlockRules(out);
  out = MaskUrlUserInfo(out);  // the first credential rule
  for (const Rule& rule : Rules()) {
    if (credentials_only && !rule.credential) continue;
    if (rule.only_in.has_value() && !Shows(kind, *rule.only_in)) continue;
    Apply(rule, out);
  }
  return out;
}

}  // namespace

std::string Redact(std::string_view text, FileKind kind) { return ApplyRules(text, false, KeyBlocks::kMask, kind); }

std::string RedactCredentials(std::string_view text, FileKind kind) {
  return ApplyRules(text, true, KeyBlocks::kMask, kind);
}

std::string RedactKeyBlocks(std::string_view text) {
  std::string out(text);
  ApplyKeyBlockRules(out);
  return out;
}

std::string RedactLineAfterKeyBlocks(std::string_view line, FileKind kind) {
  return ApplyRules(line, false, KeyBlocks::kMaskedAlready, kind);
}

std::string RedactCredentialsLineAfterKeyBlocks(std::string_view line, FileKind kind) {
  return ApplyRules(line, true, KeyBlocks::kMaskedAlready, kind);
}

std::string RedactOrUnset(const std::optional<std::string>& value) {
  return value.has_value() ? Redact(*value) : std::string("(unset)");
}

}  // namespace lumora_doctor::redaction
