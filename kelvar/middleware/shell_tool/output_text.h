// -----------------------------------------------------------------------------
// File: output_text.h
// -----------------------------------------------------------------------------
//
// How a command's output becomes the tool's answer: standard output, then
// standard error under a "STDERR:" line, an exit line for a failed command, a
// time-out note, and the cut to the output limit with a note of how much was
// left out. The texts are built from bounded captures: only the first `cap`
// bytes are held, while the full length is still counted, so the cut and its
// byte count come out as if the whole output had been kept.
//
// Example:
//
//   BoundedText out = FormatCommandOutput(stdout_part, stderr_part, limit);
//   if (failed) out = AppendExitError(std::move(out), 3);
//   result.error = out.Truncated();   // "...\n... (truncated, 42 more bytes)"
//
// Values only; no locks.

#ifndef KELVAR_MIDDLEWARE_SHELL_TOOL_OUTPUT_TEXT_H_
#define KELVAR_MIDDLEWARE_SHELL_TOOL_OUTPUT_TEXT_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvar::middleware::shell_tool {

// A text of which the first `cap` bytes are held and the full size known.
class BoundedText {
 public:
  explicit BoundedText(size_t cap) : cap_(cap) {}

  // Appends a whole text.
  void Append(std::string_view text);
  // Appends a text of `size` bytes of which `head` is the start (at least
  // min(size, cap) bytes of it) and `last` its final byte.
  void AppendPart(std::string_view head, uint64_t size, char last);
  void Append(const BoundedText& other) { AppendPart(other.head_, other.size_, other.last_); }

  uint64_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The final byte; meaningless when empty.
  char back() const { return last_; }

  // The text cut to at most `cap` bytes on a character boundary (a character
  // the cut would split is left out whole), with "\n... (truncated, N more
  // bytes)" when anything was cut.
  std::string Truncated() const;

 private:
  size_t cap_;
  std::string head_;
  uint64_t size_ = 0;
  char last_ = 0;
};

// One captured stream: its first bytes, its size and its last byte.
struct StreamPart {
  std::string_view head;
  uint64_t size = 0;
  char last = 0;
};

// Standard output; then, when standard error is not empty, a line feed if the
// output does not end with one, "STDERR:\n" and standard error.
BoundedText FormatCommandOutput(const StreamPart& out, const StreamPart& err, size_t cap);

// `text`, or "(no output)" when it is empty.
BoundedText DefaultOutput(const BoundedText& text, size_t cap);

// `output` ended with a line feed when it has none, then
// "\n[Command exited with code N]".
BoundedText AppendExitError(const BoundedText& output, int code, size_t cap);

// A duration as hours, minutes and seconds ("5s", "1m30s", "1h0m0s",
// "2.5s"); below a second in ms, µs or ns ("500ms").
std::string FormatDuration(std::chrono::nanoseconds d);

}  // namespace kelvar::middleware::shell_tool

#endif  // KELVAR_MIDDLEWARE_SHELL_TOOL_OUTPUT_TEXT_H_
