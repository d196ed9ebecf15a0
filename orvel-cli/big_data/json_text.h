// -----------------------------------------------------------------------------
// File: json_text.h
// -----------------------------------------------------------------------------
//
// Writing JSON that came from the server without changing what it says.
// Numbers keep the digits the server sent (a double would turn
// 1234567890123456789 into 1234567890123456800 and 1234567 into
// 1.234567e+06); object members come out sorted by name in byte order, a
// repeated name keeping its last value; strings are re-encoded with the
// project's escapes (<, >, & and U+2028/U+2029 as \u escapes, invalid UTF-8
// as U+FFFD).
//
// Example:
//
//   std::string out;
//   TextSink sink(&out);
//   AppendSortedJSON(tree, platform::json::RawIndex::kRoot, sink);   // {"a":1,"b":[2.50]}
//
//   std::string file = IndentJSON(compact);          // two-space indentation
//
// A TextSink either collects everything or hands full buffers to a stream, so
// that a 64 MiB answer is printed without a second copy of it in memory.

#ifndef ORVEL_CLI_BIG_DATA_JSON_TEXT_H_
#define ORVEL_CLI_BIG_DATA_JSON_TEXT_H_

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "platform/json/raw_index.h"
#include "platform/result.h"

namespace orvel::big_data {

// Where written JSON goes: into `*buffer` only, or through it to `*stream`
// whenever it grows past a chunk, its strings masked and escaped for output
// (orvel-cli/auth/shown_text.h ShownJSON). Flush() hands over the rest; a
// buffer is handed over only between values, never inside a string.
class TextSink {
 public:
  explicit TextSink(std::string* buffer, std::ostream* stream = nullptr) : buffer_(buffer), stream_(stream) {}
  void Append(std::string_view s) { buffer_->append(s); }
  void Push(char c) { buffer_->push_back(c); }
  std::string* buffer() { return buffer_; }
  // Passes a full buffer on to the stream (a no-op without one).
  void MaybeFlush();
  void Flush();

 private:
  std::string* buffer_;
  std::ostream* stream_;
};

// `node` of `tree` with object members sorted (see the file comment),
// compact: platform::json::AppendSorted, passing full buffers to the sink's
// stream as it goes.
void AppendSortedJSON(const platform::json::RawIndex& tree, uint32_t node, TextSink& sink);
std::string SortedJSON(const platform::json::RawIndex& tree, uint32_t node);

// A string as a JSON string literal with the project's escapes.
void AppendJSONString(std::string* out, std::string_view s);

// Compact JSON text indented by two spaces per level, one member or element
// per line, empty containers kept as {} and []. `compact` must be valid
// compact JSON.
std::string IndentJSON(std::string_view compact);

// The printer of raw answers: "null", a newline, "数据为空" and a newline
// when `raw` is blank or null; otherwise `raw` unchanged and a newline.
platform::Status WriteJSONOutput(std::ostream& out, std::string_view raw);

}  // namespace orvel::big_data

#endif  // ORVEL_CLI_BIG_DATA_JSON_TEXT_H_
