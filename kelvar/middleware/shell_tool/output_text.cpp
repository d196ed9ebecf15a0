#include "kelvar/middleware/shell_tool/output_text.h"

#include <algorithm>

namespace kelvar::middleware::shell_tool {
namespace {

// `value` / `unit` with the fraction's trailing zeros dropped ("2.5", "30").
std::string Decimal(uint64_t value, uint64_t unit) {
  std::string out = std::to_string(value / unit);
  uint64_t frac = value % unit;
  if (frac == 0) return out;
  std::string digits;
  for (uint64_t u = unit / 10; u > 0; u /= 10) {
    digits += static_cast<char>('0' + frac / u % 10);
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return out + "." + digits;
}

}  // namespace

void BoundedText::Append(std::string_view text) {
  if (!text.empty()) AppendPart(text, text.size(), text.back());
}

void BoundedText::AppendPart(std::string_view head, uint64_t size, char last) {
  if (size == 0) return;
  if (head_.size() < cap_) {
    size_t room = cap_ - head_.size();
    head_.append(head.substr(0, std::min<uint64_t>(room, std::min<uint64_t>(head.size(), size))));
  }
  size_ += size;
  last_ = last;
}

std::string BoundedText::Truncated() const {
  if (cap_ < 1 || size_ <= cap_) return head_;
  // A character that straddles the cut is incomplete in the kept part: it
  // goes whole, so that the model never sees half of it as U+FFFD.
  std::string_view kept = std::string_view(head_).substr(0, cap_);
  kept.remove_suffix(IncompleteUtf8Tail(kept));
  return std::string(kept) + "\n... (truncated, " + std::to_string(size_ - kept.size()) + " more bytes)";
}

BoundedText FormatCommandOutput(const StreamPart& out, const StreamPart& err, size_t cap) {
  BoundedText text(cap);
  text.AppendPart(out.head, out.size, out.last);
  if (err.size > 0) {
    if (!text.empty() && text.back() != '\n') text.Append("\n");
    text.Append("STDERR:\n");
    text.AppendPart(err.head, err.size, err.last);
  }
  return text;
}

BoundedText DefaultOutput(const BoundedText& text, size_t cap) {
  if (!text.empty()) return text;
  BoundedText none(cap);
  none.Append("(no output)");
  return none;
}

BoundedText AppendExitError(const BoundedText& output, int code, size_t cap) {
  BoundedText text(cap);
  text.Append(output);
  if (!text.empty() && text.back() != '\n') text.Append("\n");
  text.Append("\n[Command exited with code " + std::to_string(code) + "]");
  return text;
}

size_t IncompleteUtf8Tail(std::string_view text) {
  // The lead byte of the last character is at most three bytes back.
  for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto lead = static_cast<unsigned char>(text[text.size() - back]);
    if ((lead & 0xC0) == 0x80) continue;  // a continuation byte
    size_t length = 0;
    unsigned char low = 0x80;  // the range of the byte after the lead
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // no overlong forms
      if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    }
    if (back >= length) return 0;  // complete, or no lead of a longer one
    if (back >= 2) {
      const auto second = static_cast<unsigned char>(text[text.size() - back + 1]);
      if (second < low || second > high) return 0;
    }
    return back;
  }
  return 0;
}

std::string FormatDuration(std::chrono::nanoseconds d) {
  int64_t count = d.count();
  if (count == 0) return "0s";
  bool negative = count < 0;
  uint64_t ns = negative ? 0 - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
  std::string sign = negative ? "-" : "";
  if (ns < 1000) return sign + std::to_string(ns) + "ns";
  if (ns < 1000000) return sign + Decimal(ns, 1000) + "\u00b5s";
  if (ns < 1000000000) return sign + Decimal(ns, 1000000) + "ms";
  constexpr uint64_t kSecond = 1000000000;
  uint64_t total_seconds = ns / kSecond;
  std::string seconds = Decimal(ns % (60 * kSecond), kSecond) + "s";
  if (total_seconds < 60) return sign + seconds;
  uint64_t minutes = total_seconds / 60;
  if (minutes < 60) return sign + std::to_string(minutes) + "m" + seconds;
  return sign + std::to_string(minutes / 60) + "h" + std::to_string(minutes % 60) + "m" + seconds;
}

}  // namespace kelvar::middleware::shell_tool
