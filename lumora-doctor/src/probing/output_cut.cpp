#include "lumora-doctor/src/probing/output_cut.h"

#include "platform/text/utf8.h"

namespace lumora_doctor::probing {
namespace {

constexpr std::string_view kEllipsis = "\xe2\x80\xa6";

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string KeepTail(std::string_view text, size_t n) {
  if (text.size() <= n) return std::string(text);
  size_t start = text.size() - n;
  while (start < text.size() && IsContinuationByte(text[start])) ++start;
  return std::string(kEllipsis) + "(truncated)" + std::string(kEllipsis) + "\n" + std::string(text.substr(start));
}

std::string CapOutput(std::string_view text) {
  if (text.size() <= kOutputCap) return std::string(text);
  return std::string(platform::text::TruncateBytes(text, kOutputCap)) + "\n" + std::string(kEllipsis) + "(truncated)" +
         std::string(kEllipsis);
}

}  // namespace lumora_doctor::probing
