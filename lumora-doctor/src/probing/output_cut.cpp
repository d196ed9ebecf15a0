#include "lumora-doctor/src/probing/output_cut.h"

#include <algorithm>

#include "platform/text/utf8.h"

namespace lumora_doctor::probing {
namespace {

// Where the line that ends at `end` (> 0; its own line feed, if it has
// one, at end - 1) begins.
size_t LineStartBefore(std::string_view text, size_t end) {
  if (end < 2) return 0;
  size_t feed = text.rfind('\n', end - 2);
  return feed == std::string_view::npos ? 0 : feed + 1;
}

}  // namespace

std::string_view CutMark() { return "\xe2\x80\xa6(truncated)\xe2\x80\xa6"; }

std::string BytesCutMark(uint64_t bytes) { return "\xe2\x80\xa6(" + std::to_string(bytes) + " bytes cut)\xe2\x80\xa6"; }

size_t CharacterStartFrom(std::string_view text, size_t at) {
  at = std::min(at, text.size());
  const size_t begun = platform::text::IncompleteUtf8Tail(text.substr(0, at));
  if (begun == 0) return at;
  size_t next = at - begun;
  platform::text::DecodeRune(text, &next);
  // A character broken after `at` decodes as one byte: the window then
  // starts at `at` itself.
  return std::max(next, at);
}

std::string KeepTail(std::string_view text, size_t n) {
  if (text.size() <= n) return std::string(text);
  return std::string(CutMark()) + "\n" + std::string(text.substr(CharacterStartFrom(text, text.size() - n)));
}

std::string CapOutput(std::string_view text) {
  if (text.size() <= kOutputCap) return std::string(text);
  return std::string(platform::text::TruncateBytes(text, kOutputCap)) + "\n" + std::string(CutMark());
}

std::string LastLinesWithin(std::string_view text, size_t max_chars) {
  size_t start = text.size();
  size_t chars = 0;
  while (start > 0) {
    size_t begin = LineStartBefore(text, start);
    size_t line_chars = platform::text::RuneCount(text.substr(begin, start - begin));
    if (chars + line_chars > max_chars) break;
    chars += line_chars;
    start = begin;
  }
  if (start < text.size() || text.empty()) return std::string(text.substr(start));
  return std::string(platform::text::TruncateRunes(text.substr(LineStartBefore(text, text.size())), max_chars));
}

}  // namespace lumora_doctor::probing
