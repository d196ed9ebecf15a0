// -----------------------------------------------------------------------------
// File: line_blocks.h
// -----------------------------------------------------------------------------
//
// Reads a file's lines in runs of whole lines for Grep, numbering them with
// 64-bit counts: a file may hold more lines than an int counts.
//
// Example:
//
//   ScanLineBlocks(
//       [fd](char* into, size_t size) { return ::read(fd, into, size); },
//       [](std::string_view block, uint64_t lines_before) -> uint64_t {
//         ... the lines of `block` are numbered lines_before + 1 on ...
//         return CountFeeds(block);
//       },
//       [](std::string_view last, uint64_t number) { ... a last line without "\n" ... });
//
// Pure functions over what the reader hands them; safe from any thread.

#ifndef FENNIX_FILEPROVIDER_LINE_BLOCKS_H_
#define FENNIX_FILEPROVIDER_LINE_BLOCKS_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace fennix::fileprovider {

// Longest line a scan looks at; a longer one ends the scan.
inline constexpr size_t kMaxScanLine = 64 * 1024;

// The line feeds in `text`.
uint64_t CountFeeds(std::string_view text);

// `line` without one "\r" at its end.
std::string_view DropCR(std::string_view line);

// Reads at most `size` bytes into `into` as ::read does: the count read, 0
// at the end, -1 with errno on an error.
using ReadFn = std::function<ssize_t(char* into, size_t size)>;
// Takes a run of whole lines, each ended by its "\n", and the number of
// lines before the run; returns the number of lines in the run.
using LineBlockFn = std::function<uint64_t(std::string_view block, uint64_t lines_before)>;
// Takes a last line that has no "\n" (its "\r" dropped) and its number.
using LastLineFn = std::function<void(std::string_view line, uint64_t number)>;

// Calls `on_block` with the runs of whole lines that `read` gives, then
// `on_last` with a last line without "\n" (if any). Stops at the end, a
// read error (EINTR is retried) or a line of kMaxScanLine bytes or more (the
// lines before it are still handed over). Only the first line of a run can
// hold bytes of an earlier read, so it is the only one whose length needs a
// look. Memory stays at one read plus one unfinished line.
void ScanLineBlocks(const ReadFn& read, const LineBlockFn& on_block, const LastLineFn& on_last);

}  // namespace fennix::fileprovider

#endif  // FENNIX_FILEPROVIDER_LINE_BLOCKS_H_
