#include "lumora-doctor/src/redaction/file_secrets.h"

#include <algorithm>
#include <utility>

#include "lumora-doctor/src/redaction/public_key_line.h"
#include "lumora-doctor/src/redaction/session_secrets.h"
#include "platform/text/utf8.h"

namespace lumora_doctor::redaction {
namespace {

using Spans = std::vector<std::pair<size_t, size_t>>;

constexpr uint64_t kHashStart = 14695981039346656037ULL;  // 64-bit FNV-1a
constexpr uint64_t kHashStep = 1099511628211ULL;

uint64_t HashStep(uint64_t hash, char c) { return (hash ^ static_cast<unsigned char>(c)) * kHashStep; }

constexpr std::string_view kBlanks = " \t\r\n\v\f";

bool IsBlank(char c) { return kBlanks.find(c) != std::string_view::npos; }

// A letter, digit or "_", or a byte of a character beyond ASCII (most are
// letters): what a whole word does not touch.
bool IsWordByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '_' || u >= 0x80;
}

bool HasLetter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u >= 0x80;
  });
}

// A value that may be an ordinary word (see the header).
bool MayBeWord(std::string_view value) {
  if (value.size() >= kMinBodyRun) return false;
  if (value.size() < kMinSecretLength) return true;
  auto all = [value](auto test) { return std::all_of(value.begin(), value.end(), test); };
  return all([](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }) ||
         all([](char c) { return c >= '0' && c <= '9'; });
}

// The words of a file's line, as its formats separate them: blanks, the
// separators of key and value, quotes and brackets.
std::vector<std::string_view> WordsOf(std::string_view line) {
  constexpr std::string_view kSeparators = " \t\r\n\v\f:=,;\"'`(){}[]<>#|";
  std::vector<std::string_view> words;
  size_t start = 0;
  while (start < line.size()) {
    const size_t end = std::min(line.find_first_of(kSeparators, start), line.size());
    if (end > start) words.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// Where `word` stands whole in `text`, left to right, without overlap.
std::vector<size_t> WholeWordsAt(std::string_view text, std::string_view word) {
  std::vector<size_t> found;
  size_t from = 0;
  while (from < text.size()) {
    const size_t at = text.find(word, from);
    if (at == std::string_view::npos) break;
    const size_t end = at + word.size();
    const bool open_before = at == 0 || !IsWordByte(text[at - 1]) || !IsWordByte(word.front());
    const bool open_after = end == text.size() || !IsWordByte(text[end]) || !IsWordByte(word.back());
    if (open_before && open_after) {
      found.push_back(at);
      from = end;
    } else {
      from = at + 1;
    }
  }
  return found;
}

// `line` with each of `spans` (merged where they meet) replaced by the mask.
std::string Masked(std::string_view line, Spans spans) {
  if (spans.empty()) return std::string(line);
  std::sort(spans.begin(), spans.end());
  std::string out;
  size_t copied = 0;
  for (size_t i = 0; i < spans.size();) {
    const size_t begin = spans[i].first;
    size_t end = spans[i].second;
    for (++i; i < spans.size() && spans[i].first <= end; ++i) end = std::max(end, spans[i].second);
    out.append(line, copied, begin - copied);
    out += kFileSecretMask;
    copied = end;
  }
  out.append(line, copied);
  return out;
}

}  // namespace

FileSecrets::FileSecrets() : anywhere_(std::string(kFileSecretMask), kMinSecretLength) {}

void FileSecrets::AddValues(const std::vector<Value>& values) {
  std::vector<std::string> anywhere;
  for (const Value& found : values) {
    std::string_view value = platform::text::TrimChars(found.value, kBlanks);
    // A value quoted in its file is the text between the quotes.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = platform::text::TrimChars(value.substr(1, value.size() - 2), kBlanks);
    }
    if (value.empty() || value.find_first_of("\r\n") != std::string_view::npos) continue;
    if (MayBeWord(value)) {
      AddWord(value, found.line);
    } else {
      anywhere.emplace_back(value);
    }
  }
  anywhere_.AddAll(anywhere);
}

void FileSecrets::AddWord(std::string_view value, std::string_view line) {
  std::set<std::string>& context = words_[std::string(value)];
  for (std::string_view word : WordsOf(line)) {
    // A single character or a number tells no entry from ordinary text.
    if (word.size() >= 2 && word != value && HasLetter(word)) context.emplace(word);
  }
}

void FileSecrets::AddKeyBody(std::string_view body) {
  std::string chars;
  for (char c : body) {
    if (!IsBlank(c)) chars += c;
  }
  for (size_t start = 0; start < chars.size(); ++start) {
    uint64_t hash = kHashStart;
    for (size_t end = start; end < chars.size() && end - start < kMinBodyRun; ++end) {
      hash = HashStep(hash, chars[end]);
      body_runs_.insert(hash);
    }
  }
  // A last line too short to be a run is masked where it stands alone.
  size_t start = 0;
  while (start < body.size()) {
    const size_t end = std::min(body.find_first_of("\r\n", start), body.size());
    const std::string_view line = platform::text::TrimChars(body.substr(start, end - start), kBlanks);
    if (!line.empty() && line.size() < kMinBodyRun) AddWord(line, {});
    start = end + 1;
  }
}

bool FileSecrets::InBody(std::string_view chars) const {
  if (body_runs_.empty()) return false;
  uint64_t hash = kHashStart;
  for (char c : chars) hash = HashStep(hash, c);
  return body_runs_.count(hash) != 0;
}

void FileSecrets::AddWordSpans(std::string_view line, Spans& spans) const {
  for (const auto& [value, context] : words_) {
    const std::vector<size_t> found = WholeWordsAt(line, value);
    if (found.empty()) continue;
    // The line without the value: does it show the value's entry?
    std::string rest(line);
    for (size_t at : found) rest.replace(at, value.size(), value.size(), ' ');
    bool shows = !HasLetter(rest);
    for (auto word = context.begin(); !shows && word != context.end(); ++word) {
      shows = !WholeWordsAt(rest, *word).empty();
    }
    if (!shows) continue;
    for (size_t at : found) spans.emplace_back(at, at + value.size());
  }
}

std::string FileSecrets::Mask(std::string_view text) const {
  std::string shown = anywhere_.Mask(text);
  if (words_.empty() && body_runs_.empty()) return shown;
  // The lines go through the same stream as a command's output does; each
  // keeps its own line break.
  Lines lines(*this);
  std::deque<std::string_view> breaks;
  std::string out;
  auto take = [&out, &breaks](const std::vector<std::string>& masked) {
    for (const std::string& line : masked) {
      out += line;
      out += breaks.front();
      breaks.pop_front();
    }
  };
  const std::string_view all = shown;
  size_t start = 0;
  while (true) {
    const size_t end = std::min(all.find_first_of("\r\n", start), all.size());
    size_t next = end;
    if (end < all.size()) next += all.compare(end, 2, "\r\n") == 0 ? 2 : 1;
    breaks.push_back(all.substr(end, next - end));
    take(lines.Push(all.substr(start, end - start)));
    if (end == all.size()) break;
    start = next;
  }
  take(lines.Finish());
  return out;
}

std::vector<std::string> FileSecrets::Lines::Push(std::string_view line) {
  if (line.empty()) {
    // No run goes on past an empty line: all before it is decided.
    std::vector<std::string> out = Release(true);
    before_.clear();
    out.emplace_back();
    return out;
  }
  held_.emplace_back(line);
  return Release(false);
}

std::vector<std::string> FileSecrets::Lines::Finish() {
  std::vector<std::string> out = Release(true);
  before_.clear();
  return out;
}

std::vector<std::string> FileSecrets::Lines::Release(bool all) {
  // The characters of the lines, without their breaks: where runs are found.
  std::string chars = before_;
  for (const std::string& line : held_) chars += line;
  const size_t n = chars.size();
  // A character is decided once no run that may still reach it can start
  // after it: the longest end of the text that is the start of a run.
  size_t decided = n;
  if (!all) {
    for (size_t size = std::min(kMinBodyRun - 1, n); size > 0; --size) {
      if (secrets_.InBody(std::string_view(chars).substr(n - size))) {
        decided = n - size;
        break;
      }
    }
  }
  std::vector<bool> in_run(n, false);
  if (!secrets_.body_runs_.empty()) {
    for (size_t at = 0; at + kMinBodyRun <= n; ++at) {
      if (secrets_.InBody(std::string_view(chars).substr(at, kMinBodyRun))) {
        std::fill(in_run.begin() + static_cast<std::ptrdiff_t>(at),
                  in_run.begin() + static_cast<std::ptrdiff_t>(at + kMinBodyRun), true);
      }
    }
  }
  std::vector<std::string> out;
  size_t offset = before_.size();
  while (!held_.empty() && offset + held_.front().size() <= decided) {
    const std::string& line = held_.front();
    Spans spans;
    for (size_t i = 0; i < line.size(); ++i) {
      if (!in_run[offset + i]) continue;
      const size_t begin = i;
      while (i < line.size() && in_run[offset + i]) ++i;
      spans.emplace_back(begin, i);
    }
    // A key's public half is no secret, though the body holds it too.
    if (!spans.empty() && IsPublicKeyLine(line)) spans.clear();
    secrets_.AddWordSpans(line, spans);
    out.push_back(Masked(line, std::move(spans)));
    offset += line.size();
    held_.pop_front();
  }
  const size_t keep = std::min(offset, kMinBodyRun - 1);
  before_ = chars.substr(offset - keep, keep);
  return out;
}

}  // namespace lumora_doctor::redaction
