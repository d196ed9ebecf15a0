/*
 * Splits shell command text into words without expanding anything, and tests single words for path
 * shapes. LineTokenizer makes one left-to-right pass over a line: it builds the current word in
 * word_ and, at each separator, flushes it into either words or heredoc_delimiters.
 * ShellPathTokens feeds it one line at a time and skips the bodies of the here-documents those
 * lines open, keeping a queue of pending delimiters. WithoutQuoting strips quoting from the whole
 * text without regard to context, and each path predicate first passes its token through
 * TrimShellPathToken.
 */
#include "kelvar/middleware/shell_tool/shell_words.h"

#include <deque>

#include "kelvar/middleware/shell_tool/bash_quoting.h"
#include "platform/text/utf8.h"

namespace kelvar::middleware::shell_tool {
namespace {

bool IsShellWhitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The state of one pass over a line.
class LineTokenizer {
 public:
  explicit LineTokenizer(std::string_view line) : line_(line) {}

  // At a comment no word is under way, so the closing EndWord only flushes a word that runs to the
  // end of the line.
  LineTokens Run() {
    while (pos_ < line_.size()) {
      if (!Step()) break;
    }
    EndWord();
    return std::move(out_);
  }

 private:
  // Handles the byte at pos_; false when the rest of the line is a comment.
  bool Step() {
    char c = line_[pos_];
    if (IsShellWhitespace(c)) {
      EndWord();
      ++pos_;
    } else if (c == '#' && !UnderWay()) {
      return false;
    } else if (c == '&' || c == '(' || c == ')' || c == ';' || c == '|') {
      EndWord();
      ++pos_;
    } else if (c == '<') {
      EndWord();
      ++pos_;
      // After << or <<- the next flushed word is filed as a delimiter, e.g. cat <<-EOF records EOF
      // under heredoc_delimiters and not under words.
      if (Peek('<')) {
        ++pos_;
        if (Peek('-')) ++pos_;
        expect_delimiter_ = true;
      }
    } else if (c == '>') {
      EndWord();
      ++pos_;
      if (Peek('>')) ++pos_;
    } else if (c == '\\') {
      quoted_ = true;
      // A backslash at the very end adds nothing but still marks the word quoted; pos_ then passes
      // the size, which only ends the loop in Run.
      if (pos_ + 1 < line_.size()) word_ += line_[pos_ + 1];
      pos_ += 2;
    } else if (c == '"') {
      DoubleQuoted();
    } else if (c == '\'') {
      SingleQuoted();
    } else {
      word_ += c;
      ++pos_;
    }
    return true;
  }

  void DoubleQuoted() {
    quoted_ = true;
    ++pos_;
    while (pos_ < line_.size() && line_[pos_] != '"') {
      // Inside double quotes a backslash keeps whatever byte follows, so \" puts a quote into the
      // word and does not close it.
      if (line_[pos_] == '\\' && pos_ + 1 < line_.size()) {
        word_ += line_[pos_ + 1];
        pos_ += 2;
      } else {
        word_ += line_[pos_++];
      }
    }
    // An unclosed double quote takes the rest of the line into the word.
    if (pos_ < line_.size()) ++pos_;  // the closing quote
  }

  void SingleQuoted() {
    quoted_ = true;
    ++pos_;
    // Everything up to the next single quote is taken literally, backslashes included; if no
    // single quote follows, the word runs to the end of the line.
    size_t close = line_.find('\'', pos_);
    size_t end = close == std::string_view::npos ? line_.size() : close;
    word_.append(line_.substr(pos_, end - pos_));
    pos_ = close == std::string_view::npos ? line_.size() : close + 1;
  }

  bool Peek(char c) const { return pos_ < line_.size() && line_[pos_] == c; }
  bool UnderWay() const { return quoted_ || !word_.empty(); }

  void EndWord() {
    // Through quoted_, a '' or "" ends a word even when the word is empty, so <<'' still records
    // an empty delimiter; empty ordinary words are dropped.
    if (!UnderWay()) return;
    if (expect_delimiter_) {
      out_.heredoc_delimiters.push_back(std::move(word_));
      expect_delimiter_ = false;
    } else if (!word_.empty()) {
      out_.words.push_back(std::move(word_));
    }
    word_.clear();
    quoted_ = false;
  }

  std::string_view line_;
  size_t pos_ = 0;
  std::string word_;
  bool quoted_ = false;  // a quote or backslash met: even an empty word counts
  bool expect_delimiter_ = false;
  LineTokens out_;
};

}  // namespace

LineTokens ShellLineTokens(std::string_view line) { return LineTokenizer(line).Run(); }

std::vector<std::string> ShellPathTokens(std::string_view command) {
  std::string_view rest = platform::text::TrimSpace(command);
  std::vector<std::string> words;
  std::deque<std::string> pending;  // delimiters of here-documents still open
  for (;;) {
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (!pending.empty()) {
      // A body line is compared only with the oldest open delimiter, so two here-documents opened
      // on one line close in turn, and no body line is tokenised.
      if (platform::text::TrimSpace(line) == pending.front()) pending.pop_front();
    } else {
      LineTokens tokens = ShellLineTokens(line);
      for (std::string& word : tokens.words) words.push_back(std::move(word));
      // pending is empty on this branch, so assign simply queues the delimiters this line opened.
      pending.assign(tokens.heredoc_delimiters.begin(), tokens.heredoc_delimiters.end());
    }
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return words;
}

std::string WithoutQuoting(std::string_view command) {
  std::string out;
  out.reserve(command.size());
  for (size_t i = 0; i < command.size(); ++i) {
    char c = command[i];
    // $'…' is a quote whose escapes bash decodes; the $ of $"…" goes with
    // its quote.
    if (c == '$' && i + 1 < command.size() && command[i + 1] == '\'') {
      // i is set one below the index DecodeAnsiC returns, so the loop's ++i resumes scanning
      // exactly there.
      i = DecodeAnsiC(command, i + 2, &out) - 1;
      continue;
    }
    if (c == '$' && i + 1 < command.size() && command[i + 1] == '"') continue;
    if (c == '\'' || c == '"') continue;
    if (c == '\\') {
      // A lone backslash at the very end is dropped.
      if (++i == command.size()) break;
      c = command[i];
      // A line continuation; an escaped quote is dropped like any other
      // quote, which can only join text the patterns then see whole.
      if (c == '\n' || c == '\'' || c == '"') continue;
    }
    out += c;
  }
  return out;
}

bool StartsWithDrivePath(std::string_view text) {
  // Needs all three bytes: C:\x passes, while C: and C:/x do not.
  if (text.size() < 3) return false;
  char letter = text[0];
  bool ascii_letter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
  return ascii_letter && text[1] == ':' && text[2] == '\\';
}

std::string TrimShellPathToken(std::string_view token) {
  // Trailing punctuation goes first, e.g. "../x)," becomes "../x".
  while (!token.empty() && std::string_view(".,;:)]}").find(token.back()) != std::string_view::npos) {
    token.remove_suffix(1);
  }
  size_t eq = token.find('=');
  // Only the first = counts, and its value must be non-empty: --out=../a gives ../a, while
  // --mode=fast keeps the whole token.
  if (eq != std::string_view::npos && eq + 1 < token.size()) {
    std::string_view value = token.substr(eq + 1);
    if (value.starts_with("/") || StartsWithDrivePath(value) || value.starts_with("../") || value.starts_with("..\\")) {
      return std::string(value);
    }
  }
  return std::string(token);
}

bool IsPathTraversalToken(std::string_view token) {
  std::string t = TrimShellPathToken(token);
  // a/.. does not count here, since it neither starts with ../ nor contains /../.
  return t.starts_with("../") || t.starts_with("..\\") || t.find("/../") != std::string::npos ||
         t.find("\\..\\") != std::string::npos;
}

bool IsAbsoluteShellPath(std::string_view token) {
  // Because the token is trimmed first, --file=/etc/x counts as absolute.
  std::string t = TrimShellPathToken(token);
  return t.starts_with("/") || StartsWithDrivePath(t);
}

}  // namespace kelvar::middleware::shell_tool
