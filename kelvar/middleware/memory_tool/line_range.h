// -----------------------------------------------------------------------------
// File: line_range.h
// -----------------------------------------------------------------------------
//
// A range of readable lines as the get tool answers it, taken while the lines
// are read: the file is never held whole, and the answer holds at most
// `max_bytes` of line text. A range cut short by that limit says so in front,
// with the line to read on from (never the line it started at).
//
// Example:
//
//   LineRange range(/*from=*/3, /*count=*/2, kMaxShownBytes);
//   PLATFORM_RETURN_IF_ERROR(VisitMarkdownLines(FileSource(files, "MEMORY.md"), range));
//   std::string answer = range.Render("MEMORY.md");   // "Source: MEMORY.md#3\n\nthree\nfour"
//
// A LineRange belongs to one thread.

#ifndef KELVAR_MIDDLEWARE_MEMORY_TOOL_LINE_RANGE_H_
#define KELVAR_MIDDLEWARE_MEMORY_TOOL_LINE_RANGE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kelvar/middleware/memory_tool/readable_lines.h"

namespace kelvar::middleware::memory_tool {

class LineRange final : public LineVisitor {
 public:
  // The lines from the first numbered at least `from` (1 when below 1),
  // `count` of them, or all remaining when `count` is below 1; their display
  // texts joined by line feeds, up to `max_bytes`. The reading stops once the
  // range is complete or the bytes ran out.
  LineRange(int64_t from, int64_t count, size_t max_bytes);

  void Begin(int64_t number) override;
  bool Piece(std::string_view display, std::string_view searchable) override;
  bool End() override;

  // "(empty range)" when no line was taken; else "Source: <path>#<first
  // line>\n\n<lines>", after the line "[range cut: ...]" when the bytes ran
  // out, which names the line to ask for next; when the first line alone
  // did not fit, it says that the rest of that line cannot be read this way
  // and names the line after it.
  std::string Render(std::string_view path) const;

 private:
  // Appends what fits of `text` (whole characters); false when not all did.
  bool Append(std::string_view text);

  const int64_t start_;
  const int64_t count_;
  const size_t max_bytes_;
  bool in_range_ = false;    // the line being read is taken
  int64_t line_ = 0;         // its number
  size_t line_start_ = 0;    // where its text begins in text_
  int64_t first_ = 0;        // the first line taken; 0 for none
  int64_t taken_ = 0;        // lines taken
  int64_t cut_line_ = 0;     // the line at which the bytes ran out; 0 while they last
  bool cut_inside_ = false;  // some of that line is shown
  std::string text_;
};

}  // namespace kelvar::middleware::memory_tool

#endif  // KELVAR_MIDDLEWARE_MEMORY_TOOL_LINE_RANGE_H_
