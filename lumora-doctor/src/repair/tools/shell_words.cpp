#include "lumora-doctor/src/repair/tools/shell_words.h"

#include <algorithm>
#include <cstdint>

#include "platform/text/hex.h"
#include "platform/text/utf8.h"

namespace lumora_doctor::repair::tools {
namespace {

// Reads up to `max` digits of base `base` at `at` into `value`; the index
// after them.
size_t ReadDigits(std::string_view text, size_t at, int base, size_t max, uint32_t& value) {
  value = 0;
  for (size_t end = std::min(text.size(), at + max); at < end; ++at) {
    int digit = platform::text::HexValue(text[at]);
    if (digit < 0 || digit >= base) break;
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
  }
  return at;
}

// Appends what bash makes of a $'...' string whose text starts at `at`:
// its escapes decoded. The index of its closing quote, or the text's end.
size_t AppendAnsiCQuoted(std::string_view text, size_t at, std::string& out) {
  while (at < text.size() && text[at] != '\'') {
    if (text[at] != '\\' || at + 1 == text.size()) {
      out += text[at++];
      continue;
    }
    const char escape = text[at + 1];
    at += 2;
    uint32_t code = 0;
    if (escape == 'x') {
      at = ReadDigits(text, at, 16, 2, code);
      out += static_cast<char>(code);
    } else if (escape >= '0' && escape <= '7') {
      at = ReadDigits(text, at - 1, 8, 3, code);
      out += static_cast<char>(code);
    } else if (escape == 'u' || escape == 'U') {
      at = ReadDigits(text, at, 16, escape == 'u' ? 4 : 8, code);
      platform::text::AppendRune(&out, code);
    } else {
      out += escape == 'n' ? '\n' : escape == 't' ? '\t' : escape == 'r' ? '\r' : escape;
    }
  }
  return at;
}

bool IsOperator(char c) { return std::string_view("|;&<>()`").find(c) != std::string_view::npos; }

// The words of `line`, quotes kept: split at blanks outside quotes, and at
// operators too when `at_operators`.
std::vector<std::string> SplitWords(std::string_view line, bool at_operators) {
  std::vector<std::string> words(1);
  char quote = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote == 0 && (c == ' ' || c == '\t' || c == '\n' || (at_operators && IsOperator(c)))) {
      if (!words.back().empty()) words.emplace_back();
      continue;
    }
    words.back() += c;
    if (quote == 0 && c == '\\' && i + 1 < line.size()) {
      words.back() += line[++i];
    } else if (quote == 0 && (c == '\'' || c == '"')) {
      quote = c;
    } else if (quote == c) {
      quote = 0;
    }
  }
  if (words.back().empty()) words.pop_back();
  return words;
}

}  // namespace

std::string JoinedLines(std::string_view line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '\n') {
      ++i;
    } else if (line[i] == '\\' && i + 2 < line.size() && line[i + 1] == '\r' && line[i + 2] == '\n') {
      i += 2;
    } else {
      out += line[i];
    }
  }
  return out;
}

std::string Unquoted(std::string_view word) {
  std::string out;
  for (size_t i = 0; i < word.size(); ++i) {
    const char c = word[i];
    if (c == '$' && i + 1 < word.size() && word[i + 1] == '\'') {
      i = AppendAnsiCQuoted(word, i + 2, out);
    } else if (c != '\'' && c != '"' && c != '\\') {
      out += c;
    }
  }
  return out;
}

std::vector<std::string> ShellWords(std::string_view line) { return SplitWords(line, false); }

std::vector<std::string> CommandWords(std::string_view line) {
  std::vector<std::string> words = SplitWords(JoinedLines(line), true);
  for (std::string& word : words) word = Unquoted(word);
  return words;
}

}  // namespace lumora_doctor::repair::tools
