/*
 * Holds a session's unread output as one string plus ascending spans that give each run's place in
 * the stream; a run's offset in the string is the sum of the sizes of the spans before it. Append
 * extends or starts the last span and advances next_. DropBack trims from the back, and Take cuts
 * spans from the front, splitting the one that straddles the cut. GiveBack splits its text by span
 * sizes and hands each piece to Insert, which places it by stream position and merges it with
 * neighbours that touch it.
 */
#include "kelvar/middleware/shell_tool/output_buffer.h"

#include <algorithm>
#include <iterator>
#include <numeric>

namespace kelvar::middleware::shell_tool {

void OutputBuffer::Append(std::string_view data) {
  if (data.empty()) return;
  text_.append(data);
  // The last span is extended only when it reaches next_. After DropBack it does not:
  // Append("abc") gives {0,3}, DropBack(1) gives {0,2}, and Append("d") then adds {3,1}, leaving
  // place 2 unused.
  if (!spans_.empty() && spans_.back().end() == next_) {
    spans_.back().size += data.size();
  } else {
    spans_.push_back(StreamSpan{.start = next_, .size = data.size()});
  }
  next_ += data.size();
}

void OutputBuffer::DropBack(size_t n) {
  n = std::min(n, text_.size());
  text_.resize(text_.size() - n);
  // The loop ends because n was clamped to text_.size(), which equals the sum of the span sizes.
  while (n > 0) {
    StreamSpan& last = spans_.back();
    const size_t cut = std::min(n, last.size);
    last.size -= cut;
    n -= cut;
    if (last.size == 0) spans_.pop_back();
  }
}

OutputBuffer::Piece OutputBuffer::Take(size_t n) {
  n = std::min(n, text_.size());
  Piece piece{.text = text_.substr(0, n), .spans = {}};
  text_.erase(0, n);
  auto whole = spans_.begin();
  // Whole spans move into the piece; the one crossing the cut is split. For example, held {0,4}
  // and Take(3) give the piece {0,3} and leave {3,1} held.
  for (size_t left = n; left > 0;) {
    if (whole->size <= left) {
      piece.spans.push_back(*whole);
      left -= whole->size;
      ++whole;
    } else {
      piece.spans.push_back(StreamSpan{.start = whole->start, .size = left});
      whole->start += left;
      whole->size -= left;
      left = 0;
    }
  }
  // Only the spans that moved whole are erased; a split span stays with its start advanced.
  spans_.erase(spans_.begin(), whole);
  return piece;
}

void OutputBuffer::GiveBack(std::string_view text, std::span<const StreamSpan> spans) {
  size_t offset = 0;
  for (const StreamSpan& span : spans) {
    // The text is split by the span sizes in order, so the sizes must add up to text.size().
    Insert(text.substr(offset, span.size), span);
    offset += span.size;
  }
}

void OutputBuffer::Insert(std::string_view bytes, StreamSpan span) {
  if (span.size == 0) return;
  // No span held overlaps one given back, so the first that starts later
  // is the one it goes before.
  auto next = std::upper_bound(spans_.begin(), spans_.end(), span.start,
                               [](uint64_t start, const StreamSpan& held) { return start < held.start; });
  // `at` is the byte offset in text_ of the spans before `next`. With held {0,2},{4,2} ("abef")
  // and {2,2} given back, `at` is 2, the text becomes "abcdef", and both neighbours join into
  // {0,6}.
  const size_t at = std::accumulate(spans_.begin(), next, size_t{0},
                                    [](size_t sum, const StreamSpan& held) { return sum + held.size; });
  text_.insert(at, bytes);
  const bool joins_previous = next != spans_.begin() && std::prev(next)->end() == span.start;
  const bool joins_next = next != spans_.end() && span.end() == next->start;
  if (joins_previous && joins_next) {
    std::prev(next)->size += span.size + next->size;
    spans_.erase(next);
  } else if (joins_previous) {
    std::prev(next)->size += span.size;
  } else if (joins_next) {
    next->start = span.start;
    next->size += span.size;
  } else {
    spans_.insert(next, span);
  }
}

}  // namespace kelvar::middleware::shell_tool
