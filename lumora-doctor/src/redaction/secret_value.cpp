#include "lumora-doctor/src/redaction/secret_value.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/text/utf8.h"

namespace lumora_doctor::redaction {
namespace {

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameChar(char c) { return IsUpper(c) || IsLower(c) || IsDigit(c) || c == '_'; }

// The value without what the patterns may take along around it.
std::string_view Bare(std::string_view value) {
  auto strip = [&value](std::string_view from_front, std::string_view from_back) {
    while (!value.empty() && from_front.find(value.front()) != std::string_view::npos) value.remove_prefix(1);
    while (!value.empty() && from_back.find(value.back()) != std::string_view::npos) value.remove_suffix(1);
  };
  strip("'`\"[(", "'`\";,)]");
  return value;
}

bool IsName(std::string_view text) {
  return !text.empty() && !IsDigit(text.front()) && std::all_of(text.begin(), text.end(), IsNameChar);
}

// LUMORA_API_KEY: capitals and digits, at least two words, each starting
// with a capital (so "AB12_3456_CDEF", which no one names a variable, is
// not one).
bool IsConstantName(std::string_view text) {
  bool joined = false;
  bool word_start = true;
  for (char c : text) {
    if (c == '_') {
      if (word_start) return false;
      joined = word_start = true;
    } else if (word_start ? IsUpper(c) : (IsUpper(c) || IsDigit(c))) {
      word_start = false;
    } else {
      return false;
    }
  }
  return joined && !word_start;
}

bool CanBeSecretValue(std::string_view value);

bool IsVariableName(std::string_view text) {
  if (IsConstantName(text)) return true;
  if (text.size() > 2 && text.front() == '%' && text.back() == '%') return IsName(text.substr(1, text.size() - 2));
  if (text.starts_with("${")) {
    // The patterns end a value before a "}".
    std::string_view name = text.substr(2);
    if (name.ends_with('}')) name.remove_suffix(1);
    // "${NAME:-word}" and its kin give the variable, else the word.
    const size_t op = name.find_first_of(":-=?+");
    if (op == std::string_view::npos) return IsName(name);
    std::string_view word = name.substr(op + 1);
    char kind = name[op];
    if (kind == ':' && !word.empty() && std::string_view("-=?+").find(word.front()) != std::string_view::npos) {
      kind = word.front();
      word.remove_prefix(1);
    } else if (kind == ':') {
      return false;  // "${NAME:offset}" and the like: not a form this reads
    }
    // "${NAME?message}" gives the variable or stops the shell with the
    // message, which is never the value.
    if (kind == '?') return IsName(name.substr(0, op));
    return IsName(name.substr(0, op)) && (word.empty() || !CanBeSecretValue(word));
  }
  // A template's placeholder: "{name}" (a pattern ends a value before "}").
  if (text.size() > 1 && text.front() == '{') {
    std::string_view name = text.substr(1);
    if (name.ends_with('}')) name.remove_suffix(1);
    return IsName(name);
  }
  if (text.size() > 1 && text.front() == '$') {
    std::string_view name = text.substr(1);
    return IsName(name) && std::none_of(name.begin(), name.end(), IsLower);
  }
  return false;
}

// A run of letters that reads as one or more words: "created", "DEFAULT",
// "OrderCreated", "createdAt".
bool IsWordRun(std::string_view run) {
  if (std::all_of(run.begin(), run.end(), IsLower) || std::all_of(run.begin(), run.end(), IsUpper)) return true;
  for (size_t i = 0; i < run.size(); ++i) {
    if (IsLower(run[i])) continue;
    // A capital starts a word of at least two letters.
    if (!IsUpper(run[i]) || i + 1 == run.size() || !IsLower(run[i + 1])) return false;
  }
  return true;
}

bool IsWords(std::string_view value) {
  size_t start = 0;
  for (size_t i = 0; i <= value.size(); ++i) {
    if (i < value.size() && std::string_view("._-/:").find(value[i]) == std::string_view::npos) continue;
    if (!IsWordRun(value.substr(start, i - start))) return false;
    start = i + 1;
  }
  return true;
}

// Keys that name data rather than a credential.
bool NamesData(std::string_view key) {
  static constexpr std::array<std::string_view, 16> kWords = {
      "cache",  "sort", "routing", "partition", "foreign",      "idempotency", "hash",   "range",
      "public", "next", "prev",    "previous",  "continuation", "pagination",  "cursor", "page"};
  size_t start = 0;
  for (size_t i = 0; i <= key.size(); ++i) {
    if (i < key.size() && key[i] != '_' && key[i] != '-' && key[i] != '.') continue;
    const std::string word = platform::text::AsciiLower(key.substr(start, i - start));
    if (std::find(kWords.begin(), kWords.end(), word) != kWords.end()) return true;
    start = i + 1;
  }
  return false;
}

// An identifier of code: letters, digits, "_" and "$", not first a digit.
size_t CodeNameLength(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && (IsNameChar(text[n]) || text[n] == '$')) ++n;
  return n > 0 && !IsDigit(text.front()) ? n : 0;
}

// Code that fetches the value, as a traceback or a stack trace quotes its
// line: a call or an index of a dotted name ("os.environ[", "config.get(",
// "getpass.getpass()", "os.getenv('LUMORA_API_KEY')"), with at most one
// name or quoted name inside, or a dotted name ending in a variable's name
// ("process.env.LUMORA_API_KEY"). A dot is required: a password may be
// "Hello(World", and a token with dots ("ya29.a0Af...") is no call.
bool IsCodeReference(std::string_view value) {
  size_t parts = 0;
  std::string_view last;
  while (true) {
    const size_t n = CodeNameLength(value);
    if (n == 0) return false;
    last = value.substr(0, n);
    value.remove_prefix(n);
    ++parts;
    if (value.empty() || value.front() != '.') break;
    value.remove_prefix(1);
  }
  if (parts < 2) return false;
  if (value.empty()) return IsConstantName(last);
  if (value.front() != '(' && value.front() != '[') return false;
  value.remove_prefix(1);
  if (!value.empty() && (value.front() == '\'' || value.front() == '"')) value.remove_prefix(1);
  value.remove_prefix(CodeNameLength(value));
  return value.empty();
}

// A command the shell runs for the value: "$(...)" or backquotes.
bool IsCommandOutput(std::string_view value) {
  while (!value.empty() && (value.front() == '"' || value.front() == '\'')) value.remove_prefix(1);
  return value.starts_with("$(") || value.starts_with('`');
}

bool CanBeSecretValue(std::string_view value) {
  if (IsCommandOutput(value)) return false;
  const std::string_view bare = Bare(value);
  const std::string lower = platform::text::AsciiLower(bare);
  for (std::string_view literal : {"null", "true", "false", "none", "nil", "undefined"}) {
    if (lower == literal) return false;
  }
  return !IsVariableName(bare) && !IsCodeReference(bare);
}

// One word of letters, in lower case or with a capital first: prose.
bool IsPlainWord(std::string_view value) {
  std::string_view rest = value;
  if (!rest.empty() && IsUpper(rest.front())) rest.remove_prefix(1);
  return !rest.empty() && std::all_of(rest.begin(), rest.end(), IsLower);
}

}  // namespace

bool CanBeSecret(std::string_view value) { return CanBeSecretValue(value); }

bool CanBeSecretUnder(std::string_view key, std::string_view value) {
  if (!CanBeSecret(value)) return false;
  const std::string lower_key = platform::text::AsciiLower(key);
  if (lower_key.find("pass") != std::string::npos || lower_key.find("secret") != std::string::npos) return true;
  std::string_view bare = Bare(value);
  if (bare.ends_with('.')) bare.remove_suffix(1);
  return !IsPlainWord(bare);
}

bool CanBeHttpCredential(std::string_view value) { return value.empty() || !IsPlainWord(value); }

bool LooksLikeCredential(std::string_view key, std::string_view value) {
  const std::string_view bare = Bare(value);
  return bare.size() >= 8 && CanBeSecret(bare) && !IsWords(bare) && !NamesData(key);
}

}  // namespace lumora_doctor::redaction
