#include "kelvar/middleware/shell_tool/bash_quoting.h"

#include <vector>

#include "platform/text/hex.h"
#include "platform/text/utf8.h"

namespace kelvar::middleware::shell_tool {
namespace {

using platform::text::HexValue;

// Reads up to `max_digits` digits of base `base` (8 or 16) at `*pos`;
// the number of digits read, with their value in `*value`.
int ReadDigits(std::string_view text, size_t* pos, int max_digits, int base, uint32_t* value) {
  int digits = 0;
  *value = 0;
  while (digits < max_digits && *pos < text.size()) {
    int v = HexValue(text[*pos]);
    if (v < 0 || v >= base) break;
    *value = *value * static_cast<uint32_t>(base) + static_cast<uint32_t>(v);
    ++*pos;
    ++digits;
  }
  return digits;
}

// The byte of a one-letter escape of an ANSI-C quote, or -1.
int SimpleEscape(char e) {
  switch (e) {
    case 'a': return 0x07;
    case 'b': return 0x08;
    case 'e':
    case 'E': return 0x1b;
    case 'f': return 0x0c;
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'v': return 0x0b;
    case '\\':
    case '\'':
    case '"':
    case '?': return static_cast<unsigned char>(e);
    default: return -1;
  }
}

// Decodes the escape whose letter is at `*pos` (after the backslash) into
// `out`; false when it decoded to a NUL.
bool DecodeEscape(std::string_view text, size_t* pos, std::string* out) {
  const char e = text[(*pos)++];
  if (int byte = SimpleEscape(e); byte >= 0) {
    *out += static_cast<char>(byte);
    return true;
  }
  uint32_t value = 0;
  if (e >= '0' && e <= '7') {
    --*pos;
    ReadDigits(text, pos, 3, 8, &value);
    value &= 0xff;
    if (value == 0) return false;
    *out += static_cast<char>(value);
    return true;
  }
  if (e == 'x' || e == 'u' || e == 'U') {
    const int max_digits = e == 'x' ? 2 : e == 'u' ? 4 : 8;
    if (ReadDigits(text, pos, max_digits, 16, &value) == 0) {
      *out += '\\';
      *out += e;
      return true;
    }
    if (value == 0) return false;
    if (e == 'x') {
      *out += static_cast<char>(value);
    } else {
      platform::text::AppendRune(out, static_cast<char32_t>(value));
    }
    return true;
  }
  if (e == 'c' && *pos < text.size()) {
    const char c = text[(*pos)++];
    value = c == '?' ? 0x7f : (static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c) & 0x1f);
    if (value == 0) return false;
    *out += static_cast<char>(value);
    return true;
  }
  *out += '\\';
  *out += e;
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Bytes that end a word outside quotes (white space and operators).
bool EndsWord(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == ';' || c == '&' || c == '|' || c == '<' || c == '>' || c == '(' ||
         c == ')';
}

// One pass over a command, with a stack of what the bytes are inside of.
class QuoteRemover {
 public:
  explicit QuoteRemover(std::string_view text) : in_(text) {}

  std::string Run() {
    while (pos_ < in_.size()) {
      if (stack_.back().frame == Frame::kDouble) {
        StepDouble();
      } else {
        StepCode();
      }
    }
    return std::move(out_);
  }

 private:
  // kCode: the command itself; kSubst: inside $(…) (with its open parens);
  // kBacktick: inside `…`; kDouble: inside "…" or $"…".
  enum class Frame { kCode, kSubst, kBacktick, kDouble };
  struct Level {
    Frame frame;
    int parens = 0;
  };
  struct HereDoc {
    std::string delimiter;
    bool strip_tabs = false;
  };

  char At(size_t i) const { return i < in_.size() ? in_[i] : '\0'; }

  void StepCode() {
    const char c = in_[pos_];
    const bool word_start = at_word_start_;
    at_word_start_ = false;
    if (c == '\\') {
      Backslash();
    } else if (c == '\'') {
      Quoted('\'', &out_);
    } else if (c == '"') {
      stack_.push_back({Frame::kDouble});
      ++pos_;
    } else if (c == '$') {
      Dollar();
    } else if (c == '`') {
      out_ += c;
      ++pos_;
      if (stack_.back().frame == Frame::kBacktick) {
        stack_.pop_back();
      } else {
        stack_.push_back({Frame::kBacktick});
      }
    } else if (c == '#' && word_start) {
      // A comment: bash reads no quote in it.
      size_t end = in_.find('\n', pos_);
      if (end == std::string_view::npos) end = in_.size();
      out_.append(in_.substr(pos_, end - pos_));
      pos_ = end;
    } else if (c == '<' && At(pos_ + 1) == '<' && At(pos_ + 2) != '<') {
      HereDocOperator();
    } else if (c == '\n') {
      out_ += c;
      ++pos_;
      at_word_start_ = true;
      HereDocBodies();
    } else {
      Paren(c);
      out_ += c;
      ++pos_;
      at_word_start_ = EndsWord(c);
    }
  }

  void StepDouble() {
    const char c = in_[pos_];
    if (c == '\\') {
      const char next = At(pos_ + 1);
      if (next == '\n') {
        pos_ += 2;
      } else if (next == '$' || next == '`' || next == '"' || next == '\\') {
        out_ += next;
        pos_ += 2;
      } else {
        out_ += c;
        ++pos_;
      }
    } else if (c == '"') {
      stack_.pop_back();
      ++pos_;
    } else if (c == '$' && At(pos_ + 1) == '(') {
      out_ += "$(";
      pos_ += 2;
      stack_.push_back({Frame::kSubst});
    } else if (c == '`') {
      out_ += c;
      ++pos_;
      stack_.push_back({Frame::kBacktick});
    } else {
      out_ += c;
      ++pos_;
    }
  }

  // A backslash outside double quotes: the next byte as it is, a line
  // continuation gone.
  void Backslash() {
    if (pos_ + 1 >= in_.size()) {
      out_ += '\\';
      ++pos_;
      return;
    }
    if (in_[pos_ + 1] != '\n') out_ += in_[pos_ + 1];
    pos_ += 2;
  }

  // The text between the `quote` at pos_ and the next one (or the end of
  // the input) goes to `out` as it is; pos_ moves past the closing quote.
  void Quoted(char quote, std::string* out) {
    size_t close = in_.find(quote, pos_ + 1);
    size_t end = close == std::string_view::npos ? in_.size() : close;
    out->append(in_.substr(pos_ + 1, end - pos_ - 1));
    pos_ = close == std::string_view::npos ? in_.size() : close + 1;
  }

  void Dollar() {
    const char next = At(pos_ + 1);
    if (next == '\'') {
      pos_ = DecodeAnsiC(in_, pos_ + 2, &out_);
    } else if (next == '"') {
      stack_.push_back({Frame::kDouble});
      pos_ += 2;
    } else if (next == '(') {
      out_ += "$(";
      pos_ += 2;
      stack_.push_back({Frame::kSubst});
      at_word_start_ = true;
    } else {
      out_ += '$';
      ++pos_;
    }
  }

  // Keeps count of the parentheses inside $(…), whose last one ends it.
  void Paren(char c) {
    Level& level = stack_.back();
    if (level.frame != Frame::kSubst) return;
    if (c == '(') ++level.parens;
    if (c != ')') return;
    if (level.parens == 0) {
      stack_.pop_back();
    } else {
      --level.parens;
    }
  }

  // << or <<- and the delimiter word after it, whose quotes go as usual.
  void HereDocOperator() {
    out_ += "<<";
    pos_ += 2;
    HereDoc doc;
    if (At(pos_) == '-') {
      doc.strip_tabs = true;
      out_ += '-';
      ++pos_;
    }
    while (pos_ < in_.size() && IsBlank(in_[pos_])) out_ += in_[pos_++];
    while (pos_ < in_.size() && !EndsWord(in_[pos_])) {
      const char c = in_[pos_];
      if (c == '\'' || c == '"') {
        Quoted(c, &doc.delimiter);
      } else if (c == '\\' && pos_ + 1 < in_.size()) {
        doc.delimiter += in_[pos_ + 1];
        pos_ += 2;
      } else {
        doc.delimiter += c;
        ++pos_;
      }
    }
    out_ += doc.delimiter;
    heredocs_.push_back(std::move(doc));
  }

  // The bodies of the here-documents opened on the line just ended, as
  // written: their quotes are text.
  void HereDocBodies() {
    for (const HereDoc& doc : heredocs_) {
      while (pos_ < in_.size()) {
        size_t end = in_.find('\n', pos_);
        if (end == std::string_view::npos) end = in_.size();
        std::string_view line = in_.substr(pos_, end - pos_);
        out_.append(line);
        out_ += '\n';
        pos_ = end == in_.size() ? end : end + 1;
        if (doc.strip_tabs) {
          while (!line.empty() && line.front() == '\t') line.remove_prefix(1);
        }
        if (line == doc.delimiter) break;
      }
    }
    heredocs_.clear();
  }

  std::string_view in_;
  size_t pos_ = 0;
  std::string out_;
  std::vector<Level> stack_{{Frame::kCode}};
  std::vector<HereDoc> heredocs_;  // opened on the current line
  bool at_word_start_ = true;
};

}  // namespace

size_t DecodeAnsiC(std::string_view text, size_t pos, std::string* out) {
  bool ended = false;  // a NUL was met: bash keeps nothing after it
  std::string scratch;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '\'') return pos + 1;
    std::string* sink = ended ? &scratch : out;
    if (c != '\\') {
      *sink += c;
      ++pos;
      continue;
    }
    if (++pos == text.size()) {
      *sink += '\\';
      break;
    }
    if (!DecodeEscape(text, &pos, sink)) ended = true;
    scratch.clear();
  }
  return text.size();
}

std::string QuoteRemoved(std::string_view command) { return QuoteRemover(command).Run(); }

std::string ReadWithoutContext(std::string_view command, NumberEscapes numbers) {
  auto is_quote = [](char c) { return c == '\'' || c == '"'; };
  auto number_escape = [&](size_t at) {  // `at` is the byte after a backslash
    const char e = command[at];
    if (e >= '0' && e <= '7') return true;
    return (e == 'x' || e == 'u' || e == 'U') && at + 1 < command.size() && HexValue(command[at + 1]) >= 0;
  };
  std::string out;
  out.reserve(command.size());
  for (size_t i = 0; i < command.size();) {
    const char c = command[i];
    if (is_quote(c) || (c == '$' && i + 1 < command.size() && is_quote(command[i + 1]))) {
      ++i;
    } else if (c != '\\') {
      out += c;
      ++i;
    } else if (i + 1 == command.size()) {
      ++i;
    } else if (command[i + 1] == '\\') {
      out += '\\';
      i += 2;
    } else if (command[i + 1] == '\n') {
      i += 2;  // a line continuation joins the lines
    } else if (numbers == NumberEscapes::kDecoded && number_escape(i + 1)) {
      ++i;
      std::string decoded;
      DecodeEscape(command, &i, &decoded);  // a NUL decodes to nothing
      out += decoded;
    } else {
      ++i;  // the byte after it is read as any other
    }
  }
  return out;
}

}  // namespace kelvar::middleware::shell_tool
