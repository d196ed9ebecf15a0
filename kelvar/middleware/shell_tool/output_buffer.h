// -----------------------------------------------------------------------------
// File: output_buffer.h
// -----------------------------------------------------------------------------
//
// The unread output of a background session, in which every byte keeps its
// place in the session's output stream. A read takes bytes from the front;
// bytes given back go to where they stand in the stream, not to the front:
// when several reads of one step give back what they took, in whatever
// order, the buffer reads as the stream did. The text and the places live
// side by side: the text as one string, the places as spans (where a run of
// the text starts in the stream, and its size) in stream order.
//
// Example:
//
//   OutputBuffer buffer;
//   buffer.Append("abcdef");
//   OutputBuffer::Piece first = buffer.Take(2);   // "ab"
//   OutputBuffer::Piece second = buffer.Take(2);  // "cd"
//   buffer.GiveBack(first.text, first.spans);     // "abef"
//   buffer.GiveBack(second.text, second.spans);   // "abcdef", not "cdabef"
//
// Not thread-safe: its owner guards it.

#ifndef KELVAR_MIDDLEWARE_SHELL_TOOL_OUTPUT_BUFFER_H_
#define KELVAR_MIDDLEWARE_SHELL_TOOL_OUTPUT_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvar::middleware::shell_tool {

// A run of bytes that were adjacent in the output stream: `start` is the
// place of its first byte (the count of bytes appended before it).
struct StreamSpan {
  uint64_t start = 0;
  size_t size = 0;

  uint64_t end() const { return start + size; }
  bool operator==(const StreamSpan&) const = default;
};

class OutputBuffer {
 public:
  // Bytes taken from the front: their text and where they stand in the
  // stream, in order (several spans when bytes between them were taken by
  // another read and not given back yet); the sizes add up to the text's.
  struct Piece {
    std::string text;
    std::vector<StreamSpan> spans;
  };

  std::string_view text() const { return text_; }
  size_t size() const { return text_.size(); }

  // Adds `data` at the end; its bytes stand in the stream after every byte
  // appended before.
  void Append(std::string_view data);

  // Removes the last `n` bytes (all of them when `n` is larger); their
  // places are not given to later bytes.
  void DropBack(size_t n);

  // Removes and returns the first `n` bytes (all of them when `n` is
  // larger).
  Piece Take(size_t n);

  // Puts back bytes that Take removed, `text` with its `spans` (a whole
  // piece or any of its spans with their text), each span at its place in
  // the stream: before the bytes that came after it, after those that came
  // before it. Bytes must be given back at most once.
  void GiveBack(std::string_view text, std::span<const StreamSpan> spans);

 private:
  // Puts one span back; `bytes` is its text.
  void Insert(std::string_view bytes, StreamSpan span);

  std::string text_;
  // Cover text_ in order, each of its bytes once; ascending, and two that
  // follow each other in the stream are one.
  std::vector<StreamSpan> spans_;
  uint64_t next_ = 0;  // the place of the next byte appended
};

}  // namespace kelvar::middleware::shell_tool

#endif  // KELVAR_MIDDLEWARE_SHELL_TOOL_OUTPUT_BUFFER_H_
