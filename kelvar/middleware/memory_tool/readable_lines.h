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
// Files are read as they are visited, never whole: a LineVisitor gets each
// readable line as it comes, a line of MEMORY.md in pieces (so a line of any
// length costs no more than one read), an archive message whole.
//
// Example:
//
//   class Printer final : public LineVisitor { ... };
//   Printer printer;
//   platform::Status st = VisitArchiveLines(FileSource(files, path), printer);
//   if (!st.ok()) return st;   // a read error, or "parse archive line 3: ..."
//
// Pure functions; thread-safe. A visitor belongs to the thread that visits.

#ifndef KELVAR_MIDDLEWARE_MEMORY_TOOL_READABLE_LINES_H_
#define KELVAR_MIDDLEWARE_MEMORY_TOOL_READABLE_LINES_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fennix/fileprovider/file_provider.h"
#include "kelvar/core/message.h"
#include "kelvar/middleware/memory_tool/line_splitter.h"
#include "platform/result.h"

namespace kelvar::middleware::memory_tool {

struct ReadableLine {
  int64_t line_number = 0;   // from 1
  std::string display{};     // shown to the model
  std::string searchable{};  // matched against the query
};

// Receives readable lines as they are read: Begin opens a line, the pieces
// of its display and searchable texts follow (together they make the whole
// texts), End closes it. Piece and End return false to stop the reading.
class LineVisitor {
 public:
  virtual ~LineVisitor() = default;
  virtual void Begin(int64_t number) = 0;
  virtual bool Piece(std::string_view display, std::string_view searchable) = 0;
  virtual bool End() = 0;
};

// Where the lines come from: a function that splits its text into the sink
// it is given (line_splitter.h) and returns its read error, if any.
using LineSource = std::function<platform::Status(const LineSplitter::Sink&)>;

// The file at `path`, read through `files` (which must outlive the source)
// a chunk at a time; fails as FileProvider::ReadChunks does.
LineSource FileSource(const fennix::fileprovider::FileProvider& files, std::string path);

// Every line of a Markdown file, split at each line feed (a trailing line
// feed gives a last, empty line), numbered from 1; display and searchable
// text are the line itself, handed over in pieces.
platform::Status VisitMarkdownLines(const LineSource& source, LineVisitor& visitor);

// One line per message of an archive transcript, each in one piece. Lines
// blank after trimming are skipped but counted, and so is a last line without
// a line feed that is not a message (the start of a write that a crash cut
// short). Any other line that is not a message fails with "parse archive line
// <n>: <reader's error>"; lines after the visitor stopped are not read.
platform::Status VisitArchiveLines(const LineSource& source, LineVisitor& visitor);

// The texts of a message's parts, for display and for search, in part order;
// parts whose text is blank are left out of both.
struct RenderedMessage {
  std::vector<std::string> display;
  std::vector<std::string> searchable;
};
RenderedMessage RenderArchiveMessage(const core::Message& message);

}  // namespace kelvar::middleware::memory_tool

#endif  // KELVAR_MIDDLEWARE_MEMORY_TOOL_READABLE_LINES_H_
