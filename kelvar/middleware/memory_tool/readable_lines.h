// -----------------------------------------------------------------------------
// File: readable_lines.h
// -----------------------------------------------------------------------------
//
// The unit that the memory tools search and read: a numbered line with the
// text shown to the model and the text searched. MEMORY.md gives one per line
// of the file; an archive transcript gives one per message, rendered as
// "<line> | <role> | <part> | <part>", numbered by its line in the file so
// that a range read of an archive starts at a file line number.
//
// Example:
//
//   auto lines = ArchiveLines(content);
//   if (!lines.ok()) return lines.error();   // "parse archive line 3: ..."
//   for (const ReadableLine& line : *lines) Show(line.display);
//
// Pure functions; thread-safe.

#ifndef KELVAR_MIDDLEWARE_MEMORY_TOOL_READABLE_LINES_H_
#define KELVAR_MIDDLEWARE_MEMORY_TOOL_READABLE_LINES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kelvar/core/message.h"
#include "platform/result.h"

namespace kelvar::middleware::memory_tool {

struct ReadableLine {
  int64_t line_number = 0;   // from 1
  std::string display{};     // shown to the model
  std::string searchable{};  // matched against the query
};

// Every line of a Markdown file, split at each line feed (a trailing line
// feed gives a last, empty line), numbered from 1; display and searchable
// text are the line itself.
std::vector<ReadableLine> MarkdownLines(std::string_view content);

// One line per message of an archive transcript. Lines blank after trimming
// are skipped but counted. A line that is not a message fails with
// "parse archive line <n>: <reader's error>".
platform::Result<std::vector<ReadableLine>> ArchiveLines(std::string_view content);

// The texts of a message's parts, for display and for search, in part order;
// parts whose text is blank are left out of both.
struct RenderedMessage {
  std::vector<std::string> display;
  std::vector<std::string> searchable;
};
RenderedMessage RenderArchiveMessage(const core::Message& message);

}  // namespace kelvar::middleware::memory_tool

#endif  // KELVAR_MIDDLEWARE_MEMORY_TOOL_READABLE_LINES_H_
