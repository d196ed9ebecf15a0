// -----------------------------------------------------------------------------
// File: line_blocks.h
// -----------------------------------------------------------------------------
//
// Reads a file's lines for Grep in bounded memory, whatever their length:
// lines shorter than ScanSizes::held come in runs of whole lines; a longer
// line (a minified bundle, a one-line JSON file) comes in overlapping pieces
// of `held` bytes, so that every stretch of it of at most
// ScanSizes::overlap bytes lies whole inside one piece. Lines are numbered
// with 64-bit counts: a file may hold more lines than an int counts.
//
// Example:
//
//   LineHandlers on;
//   on.block = [](std::string_view block, uint64_t lines_before) {
//     ... the lines of `block` are numbered lines_before + 1 on ...
//     return true;
//   };
//   on.last = [](std::string_view line, uint64_t number) { ...; return true; };
//   on.piece = [](const LinePiece& piece) { ...; return true; };
//   on.long_end = [](uint64_t number, uint64_t length) { ...; return true; };
//   Status read_whole = ScanLines([fd](char* into, size_t size) { return ::read(fd, into, size); }, on);
//
// Pure functions over what the reader hands them; safe from any thread.

#ifndef FENNIX_FILEPROVIDER_LINE_BLOCKS_H_
#define FENNIX_FILEPROVIDER_LINE_BLOCKS_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/result.h"

namespace fennix::fileprovider {

// The line feeds in `text`.
uint64_t CountFeeds(std::string_view text);

// `line` without one "\r" at its end.
std::string_view DropCR(std::string_view line);

// How a scan reads and holds lines. The defaults keep a scan under
// held + read + a few bytes of buffer; tests shrink them to reach every
// boundary with small inputs. Needs 0 < read <= held and overlap < held.
struct ScanSizes {
  size_t read = size_t{64} << 10;      // bytes asked of one read
  size_t held = size_t{1} << 20;       // a line shorter than this is handed whole
  size_t overlap = size_t{256} << 10;  // bytes each piece of a longer line shares with the next
  size_t head = 0;                     // bytes read before any line is handed over, for LineHandlers::head
};

// A piece of a line of ScanSizes::held bytes or more. Its bytes are
// text[begin, end); `text` holds the byte of the line just before them and
// the one just after them where the line has one, so that a match of the
// piece judges "^", "$" and "\b" at its edges as the whole line would.
struct LinePiece {
  std::string_view text;
  size_t begin = 0;
  size_t end = 0;
  uint64_t offset = 0;  // where text[begin] lies in the line
  uint64_t number = 0;  // the line's number
  bool last = false;    // the piece ends the line (its "\r" dropped)
};

// Reads at most `size` bytes into `into` as ::read does: the count read, 0
// at the end, -1 with errno on an error.
using ReadFn = std::function<ssize_t(char* into, size_t size)>;

// What a scan hands over, in file order. Each returns false to stop the scan,
// except `piece`, whose false only says that no more pieces of this line are
// wanted (its `long_end` still comes).
struct LineHandlers {
  // When set, the input's first bytes, once ScanSizes::head of them are read
  // (all of them when the input is shorter, or all that came before a read
  // failed), before any line; a file's kind can be judged there.
  std::function<void(std::string_view first_bytes)> head;
  // A run of whole lines, each ended by its "\n" and shorter than `held`, and
  // the number of lines before the run.
  std::function<bool(std::string_view block, uint64_t lines_before)> block;
  // A last line that has no "\n" (its "\r" dropped), shorter than `held`.
  std::function<bool(std::string_view line, uint64_t number)> last;
  // The pieces of a line of `held` bytes or more, in order: the first starts
  // the line, each next one starts held - overlap bytes after the one before,
  // and the last one (shorter or not) ends it.
  std::function<bool(const LinePiece& piece)> piece;
  // Such a line has ended: its number and length ("\n" and "\r" not counted).
  std::function<bool(uint64_t number, uint64_t length)> long_end;
};

// Hands every line that `read` gives to `on`. OK at the end of the input or
// when a handler stopped the scan; "read after line N: <os text>" when a read
// fails (EINTR is retried), once the lines before it were handed over.
platform::Status ScanLines(const ReadFn& read, const LineHandlers& on, const ScanSizes& sizes = {});

}  // namespace fennix::fileprovider

#endif  // FENNIX_FILEPROVIDER_LINE_BLOCKS_H_
