/*
 * Splits chunked bytes into line pieces. Feed joins any held-back character start with the new
 * chunk, passes each line-feed-ended piece to the sink through Emit, keeps a trailing incomplete
 * UTF-8 sequence in carry_, and passes the rest as an unfinished piece. Finish passes the carry as
 * the last line. Once the sink returns false, stopped_ makes every later Feed and Finish return
 * false without calling it. SplitFileLines drives one splitter over a file's chunks.
 */
#include "kelvar/middleware/memory_tool/line_splitter.h"

#include <utility>

#include "platform/text/utf8.h"

namespace kelvar::middleware::memory_tool {
namespace {

// Pieces of a file are read this large: one read buffer is all a file costs.
constexpr size_t kChunkBytes = size_t{64} << 10;

}  // namespace

// stopped_ latches, so one false from the sink stops all later calls, not just this one.
bool LineSplitter::Emit(std::string_view piece, LineEnd end) {
  if (!sink_(piece, end)) stopped_ = true;
  return !stopped_;
}

bool LineSplitter::Feed(std::string_view chunk) {
  if (stopped_) return false;
  // chunk may view into joined below, so joined must live until the tail is handled.
  std::string joined;
  if (!carry_.empty()) {
    joined = std::exchange(carry_, {});
    joined.append(chunk);
    chunk = joined;
  }
  // Example: carry "" and chunk "ab\ncd" emit "ab" as kFeed here, then "cd" as kNone below.
  for (size_t feed = chunk.find('\n'); feed != std::string_view::npos; feed = chunk.find('\n')) {
    if (!Emit(chunk.substr(0, feed), LineEnd::kFeed)) return false;
    chunk.remove_prefix(feed + 1);
  }
  // Example: a chunk ending in the first two bytes of a three-byte character keeps those two in
  // carry_ for the next Feed.
  const size_t tail = platform::text::IncompleteUtf8Tail(chunk);
  carry_.assign(chunk.substr(chunk.size() - tail));
  chunk.remove_suffix(tail);
  // An empty rest emits nothing, so a chunk ending right after a line feed gives no empty kNone
  // piece.
  return chunk.empty() || Emit(chunk, LineEnd::kNone);
}

bool LineSplitter::Finish() {
  if (stopped_) return false;
  // Emits even an empty carry, which is how empty text or a trailing line feed yields an empty
  // last line.
  const std::string last = std::exchange(carry_, {});
  return Emit(last, LineEnd::kText);
}

platform::Status SplitFileLines(const fennix::fileprovider::FileProvider& files, std::string_view path,
                                const LineSplitter::Sink& sink) {
  LineSplitter splitter(sink);
  bool stopped = false;
  platform::Status read = files.ReadChunks(path, kChunkBytes, [&](std::string_view chunk) -> platform::Status {
    if (splitter.Feed(chunk)) return platform::OkStatus();
    stopped = true;
    return platform::Error("stopped");  // ends the reading; never returned
  });
  // Checked before read: a stop surfaces as the callback's error, and stopping is no failure.
  if (stopped) return platform::OkStatus();
  if (!read.ok()) return read;
  splitter.Finish();
  return platform::OkStatus();
}

}  // namespace kelvar::middleware::memory_tool
