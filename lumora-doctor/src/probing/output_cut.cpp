#include "lumora-doctor/src/probing/output_cut.h"

#include <algorithm>

#include "platform/text/utf8.h"

namespace lumora_doctor::probing {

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

}  // namespace lumora_doctor::probing
