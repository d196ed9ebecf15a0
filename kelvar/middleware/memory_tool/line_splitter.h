// -----------------------------------------------------------------------------
// File: line_splitter.h
// -----------------------------------------------------------------------------
//
// Splits bytes that arrive in chunks into lines without ever holding a line
// whole: each line (without its line feed) goes to the sink in pieces, the
// last of which says how the line ended. Every line feed ends a line, and the
// text after the last one is a last line, empty when the text ends with a
// line feed or is empty, so "a\n" gives the lines "a" and "".
//
// A piece never ends inside a UTF-8 character: the bytes of a character that
// a chunk's end splits (the start of a valid sequence,
// platform::text::IncompleteUtf8Tail) wait for the next chunk. Bytes that no
// continuation could make valid are no character: they go with the piece
// they came in, as they are. So a piece can be lower-cased or cut on a
// character boundary on its own.
//
// Example:
//
//   LineSplitter lines([&](std::string_view piece, LineEnd end) {
//     current += piece;
//     if (end != LineEnd::kNone) Handle(std::exchange(current, {}));
//     return true;   // false stops the splitting
//   });
//   for (std::string_view chunk : chunks) if (!lines.Feed(chunk)) break;
//   lines.Finish();
//
// A LineSplitter belongs to one thread.

#ifndef KELVAR_MIDDLEWARE_MEMORY_TOOL_LINE_SPLITTER_H_
#define KELVAR_MIDDLEWARE_MEMORY_TOOL_LINE_SPLITTER_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "fennix/fileprovider/file_provider.h"
#include "platform/result.h"

namespace kelvar::middleware::memory_tool {

// How the piece handed over ends its line.
enum class LineEnd {
  kNone,  // the line goes on in the next piece
  kFeed,  // a line feed ended it
  kText,  // the end of the text ended it (the last line)
};

class LineSplitter {
 public:
  // Takes one piece; false stops the splitting.
  using Sink = std::function<bool(std::string_view piece, LineEnd end)>;

  explicit LineSplitter(Sink sink) : sink_(std::move(sink)) {}

  // Hands over the lines and pieces that `chunk` completes. False once the
  // sink has stopped the splitting; every later call then does nothing.
  bool Feed(std::string_view chunk);

  // Hands over the last line (LineEnd::kText). False when stopped.
  bool Finish();

 private:
  bool Emit(std::string_view piece, LineEnd end);

  Sink sink_;
  std::string carry_;  // the start of a character split by a chunk's end
  bool stopped_ = false;
};

// Reads the file at `path` through `files` a chunk at a time and splits it
// into `sink`, so that memory stays at one chunk however long the file or its
// lines are. Stopping the sink ends the reading early, with no error. Fails
// as FileProvider::ReadChunks does.
platform::Status SplitFileLines(const fennix::fileprovider::FileProvider& files, std::string_view path,
                                const LineSplitter::Sink& sink);

}  // namespace kelvar::middleware::memory_tool

#endif  // KELVAR_MIDDLEWARE_MEMORY_TOOL_LINE_SPLITTER_H_
