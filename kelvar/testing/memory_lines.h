// -----------------------------------------------------------------------------
// File: memory_lines.h
// -----------------------------------------------------------------------------
//
// Test helpers of the memory tools: a text read as a file is, in chunks of a
// chosen size; the readable lines of a whole text collected as the visits
// give them; and the best line of collected lines, as a search finds it.
//
// Example:
//
//   std::vector<ReadableLine> lines = MarkdownLines("alpha\nbeta gamma");
//   std::optional<SearchResult> best = SearchLines(lines, TokenizeTerms("beta"), 1);
//   BestLineFinder finder(TokenizeTerms("beta"), 1);
//   platform::Status st = VisitMarkdownLines(TextSource(text, 3), finder);  // three bytes at a time
//
// For tests only.

#ifndef KELVAR_TESTING_MEMORY_LINES_H_
#define KELVAR_TESTING_MEMORY_LINES_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelvar/middleware/memory_tool/line_splitter.h"
#include "kelvar/middleware/memory_tool/readable_lines.h"
#include "kelvar/middleware/memory_tool/search.h"
#include "platform/result.h"

namespace kelvar::middleware::memory_tool::testing {

// `text` (which must outlive the source) split in chunks of `chunk` bytes
// (at least 1), as a file is read; whole by default.
inline LineSource TextSource(std::string_view text, size_t chunk = SIZE_MAX) {
  return [text, chunk](const LineSplitter::Sink& sink) {
    LineSplitter splitter(sink);
    for (size_t at = 0; at < text.size(); at += chunk) splitter.Feed(text.substr(at, chunk));
    splitter.Finish();
    return platform::OkStatus();
  };
}

// Keeps every line it visits.
class Collector final : public LineVisitor {
 public:
  void Begin(int64_t number) override { lines.push_back(ReadableLine{.line_number = number}); }
  bool Piece(std::string_view display, std::string_view searchable) override {
    lines.back().display.append(display);
    lines.back().searchable.append(searchable);
    return true;
  }
  bool End() override { return true; }

  std::vector<ReadableLine> lines;
};

// The lines of a whole Markdown text, as VisitMarkdownLines gives them.
inline std::vector<ReadableLine> MarkdownLines(std::string_view content) {
  Collector collector;
  (void)VisitMarkdownLines(TextSource(content), collector);  // a text cannot fail to read
  return std::move(collector.lines);
}

// The lines of a whole archive text, as VisitArchiveLines gives them, or its
// error.
inline platform::Result<std::vector<ReadableLine>> ArchiveLines(std::string_view content) {
  Collector collector;
  PLATFORM_RETURN_IF_ERROR(VisitArchiveLines(TextSource(content), collector));
  return std::move(collector.lines);
}

// The best line of `lines`, as BestLineFinder finds it.
inline std::optional<SearchResult> SearchLines(const std::vector<ReadableLine>& lines,
                                               const std::vector<std::string>& terms, int64_t context_lines) {
  BestLineFinder finder(terms, context_lines);
  for (const ReadableLine& line : lines) {
    finder.Begin(line.line_number);
    finder.Piece(line.display, line.searchable);
    finder.End();
  }
  return finder.Result();
}

}  // namespace kelvar::middleware::memory_tool::testing

#endif  // KELVAR_TESTING_MEMORY_LINES_H_
