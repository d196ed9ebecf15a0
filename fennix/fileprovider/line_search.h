// -----------------------------------------------------------------------------
// File: line_search.h
// -----------------------------------------------------------------------------
//
// How Grep searches the lines of one file: which lines a pattern matches,
// what of a long line is shown, when a file counts as binary, and when a
// search could not tell that a file holds no match.
//
// Every line is searched whatever its length, in bounded memory (see
// line_blocks.h): a line of ScanSizes::held bytes or more is matched piece by
// piece. A match found in a piece is a match of the line. A pattern whose
// matches cannot be longer than ScanSizes::overlap is found in such a line
// exactly as in a short one; for any other pattern a long line in which no
// piece matched is reported as not searched whole, never as a line without
// a match.
//
// Example:
//
//   auto pattern = LinePattern::Compile("needle");
//   if (!pattern.ok()) return pattern.error();
//   FileSearch found = SearchLines(read, **pattern, [&](const LineHit& hit) {
//     lines.push_back(FormatHit("a.txt", hit));   // "a.txt:3:a needle"
//   });
//   if (found.binary_match) lines.push_back(BinaryFileMatches("a.txt"));
//   if (!found.incomplete.empty()) notes.push_back("a.txt: " + found.incomplete);
//
// A LinePattern is immutable and may serve several searches at once.

#ifndef FENNIX_FILEPROVIDER_LINE_SEARCH_H_
#define FENNIX_FILEPROVIDER_LINE_SEARCH_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fennix/fileprovider/line_blocks.h"
#include "platform/result.h"

namespace re2 {
class RE2;
}

namespace fennix::fileprovider {

// A line this long or longer is shown as a piece of kShownPieceBytes around
// its first match, with a note; shorter lines are shown whole.
inline constexpr size_t kMaxShownLine = 64 * 1024;
inline constexpr size_t kShownPieceBytes = 2048;

// A NUL byte among a file's first bytes, this many, makes it binary, as grep
// judges: its first match is reported by BinaryFileMatches, not as a line.
inline constexpr size_t kBinaryProbeBytes = 64 * 1024;

class CandidateFinder;

// An RE2 pattern (Perl-like syntax, leftmost-first) ready to search lines.
class LinePattern {
 public:
  // Fails with RE2's message when `pattern` does not compile.
  static platform::Result<std::unique_ptr<const LinePattern>> Compile(std::string_view pattern);
  ~LinePattern();
  LinePattern(const LinePattern&) = delete;
  LinePattern& operator=(const LinePattern&) = delete;

  const re2::RE2& re() const { return *re_; }
  const CandidateFinder& finder() const { return *finder_; }
  // The longest a match can be, in bytes; nullopt when there is no bound
  // (a "*", "+" or "{n,}", or a part the bound reading does not follow).
  std::optional<size_t> longest_match() const { return longest_match_; }

 private:
  LinePattern() = default;

  std::unique_ptr<re2::RE2> re_;
  std::unique_ptr<CandidateFinder> finder_;
  std::optional<size_t> longest_match_;
};

// A matching line as Grep shows it.
struct LineHit {
  uint64_t number = 0;
  std::string_view text;  // the line, or a piece of it of up to kShownPieceBytes around its first match
  uint64_t offset = 0;    // where `text` starts in the line
  uint64_t length = 0;    // the line's length
};

// How the search of one file went.
struct FileSearch {
  bool binary_match = false;  // a binary file with a match (no hit was handed over)
  std::string incomplete;     // why the file may hold a match that was not found; "" when searched whole
};

// Searches the lines that `read` gives (a "\r" before the "\n" dropped) and
// hands each matching line to `on_hit`, in order. A binary file (a NUL among
// its first kBinaryProbeBytes) hands over nothing: its search stops at its
// first match and says so. A failed read ends the search and is reported as
// incomplete ("the search stopped at line N: read: <os text>"), as is a long
// line that only a match longer than the pieces could have matched.
FileSearch SearchLines(const ReadFn& read, const LinePattern& pattern,
                       const std::function<void(const LineHit&)>& on_hit, const ScanSizes& sizes = {});

// "rel:number:text"; for a piece of a line, "rel:number:[line cut: only bytes
// A to B of its N are shown] text", A and B counted from 1.
std::string FormatHit(std::string_view rel, const LineHit& hit);

// "Binary file rel matches", the line grep prints for a binary file.
std::string BinaryFileMatches(std::string_view rel);

}  // namespace fennix::fileprovider

#endif  // FENNIX_FILEPROVIDER_LINE_SEARCH_H_
