/*
 * Builds the tool's answer from bounded captures. BoundedText holds at most cap bytes of the start
 * but counts the full size and keeps the last byte. Because of that, the separators chosen through
 * back() and the "more bytes" count in Truncated come out as they would for the whole text.
 * FormatDuration renders a duration on its own.
 */
#include "kelvar/middleware/shell_tool/output_text.h"

#include <algorithm>

#include "platform/text/utf8.h"

namespace kelvar::middleware::shell_tool {
namespace {

// `value` / `unit` with the fraction's trailing zeros dropped ("2.5", "30").
std::string Decimal(uint64_t value, uint64_t unit) {
  // `unit` is a power of ten. Decimal(2500000000, 1000000000) gives "2", frac 500000000, digits
  // "500000000", which trims to "2.5".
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
    // The copy stops at the room left under cap_, at what head holds, and at `size`, so head_
    // never grows past cap_.
    head_.append(head.substr(0, std::min<uint64_t>(room, std::min<uint64_t>(head.size(), size))));
  }
  // The full size is counted even when no byte was held, so the truncation count stays exact.
  size_ += size;
  last_ = last;
}

std::string BoundedText::Truncated() const {
  // With cap 0 nothing is held, so the result is empty and carries no note.
  if (cap_ < 1 || size_ <= cap_) return head_;
  // A character that straddles the cut is incomplete in the kept part: it
  // goes whole, so that the model never sees half of it as U+FFFD.
  std::string_view kept = std::string_view(head_).substr(0, cap_);
  kept.remove_suffix(platform::text::IncompleteUtf8Tail(kept));
  // The count is the full size minus what was kept. For 9 'x' plus a 3-byte euro sign and cap 10,
  // 9 bytes are kept and 12 - 9 = 3.
  return std::string(kept) + "\n... (truncated, " + std::to_string(size_ - kept.size()) + " more bytes)";
}

BoundedText FormatCommandOutput(const StreamPart& out, const StreamPart& err, size_t cap) {
  BoundedText text(cap);
  text.AppendPart(out.head, out.size, out.last);
  if (err.size > 0) {
    // back() is the true last byte of the stream, even when its head was cut.
    if (!text.empty() && text.back() != '\n') text.Append("\n");
    text.Append("STDERR:\n");
    text.AppendPart(err.head, err.size, err.last);
  }
  return text;
}

BoundedText DefaultOutput(const BoundedText& text, size_t cap) {
  // The text is returned as it is, with its own cap; `cap` applies only to the placeholder.
  if (!text.empty()) return text;
  BoundedText none(cap);
  none.Append("(no output)");
  return none;
}

BoundedText AppendExitError(const BoundedText& output, int code, size_t cap) {
  BoundedText text(cap);
  text.Append(output);
  if (!text.empty() && text.back() != '\n') text.Append("\n");
  // The leading "\n" adds a blank line after the ensured line feed; for empty output the result
  // starts with "\n".
  text.Append("\n[Command exited with code " + std::to_string(code) + "]");
  return text;
}

std::string FormatDuration(std::chrono::nanoseconds d) {
  int64_t count = d.count();
  if (count == 0) return "0s";
  bool negative = count < 0;
  // Negating in unsigned arithmetic keeps INT64_MIN from overflowing.
  uint64_t ns = negative ? 0 - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
  std::string sign = negative ? "-" : "";
  if (ns < 1000) return sign + std::to_string(ns) + "ns";
  if (ns < 1000000) return sign + Decimal(ns, 1000) + "\u00b5s";
  if (ns < 1000000000) return sign + Decimal(ns, 1000000) + "ms";
  constexpr uint64_t kSecond = 1000000000;
  uint64_t total_seconds = ns / kSecond;
  // The seconds part is ns modulo a minute: 90s gives "30s" and 1 minute, so "1m30s"; 3600s gives
  // "0s" and 60 minutes, so "1h0m0s".
  std::string seconds = Decimal(ns % (60 * kSecond), kSecond) + "s";
  if (total_seconds < 60) return sign + seconds;
  uint64_t minutes = total_seconds / 60;
  if (minutes < 60) return sign + std::to_string(minutes) + "m" + seconds;
  return sign + std::to_string(minutes / 60) + "h" + std::to_string(minutes % 60) + "m" + seconds;
}

}  // namespace kelvar::middleware::shell_tool
