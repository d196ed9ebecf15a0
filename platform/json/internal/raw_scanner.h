// -----------------------------------------------------------------------------
// File: raw_scanner.h
// -----------------------------------------------------------------------------
//
// Internal to platform_json: a hand-written scanner of JSON text that checks
// the grammar exactly (strings and their escapes, numbers and, when asked,
// their range, literals, nesting up to kMaxDepth, without recursion) and can
// copy what it reads into a compact form. It never decodes values, so the raw
// bytes of a value survive untouched. It is Validate: every reader of the
// module (Parse included) decides by it what is JSON.
//
// Example:
//
//   RawScanner scanner(text, &compacted, /*escape_html=*/false);
//   if (!scanner.Document()) return scanner.error();

#ifndef PLATFORM_JSON_INTERNAL_RAW_SCANNER_H_
#define PLATFORM_JSON_INTERNAL_RAW_SCANNER_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/json/json.h"

namespace platform::json::internal {

class IndexBuilder;  // raw_index.cpp

class RawScanner {
 public:
  // Scans `text`. When `out` is set, every token read is appended to it
  // without the white space between tokens; with `escape_html`, "<", ">", "&",
  // U+2028 and U+2029 inside strings are appended as escapes, and each byte
  // of invalid UTF-8 as \ufffd. The scanner
  // does not own `text` or `out`.
  explicit RawScanner(std::string_view text, std::string* out = nullptr, bool escape_html = false)
      : text_(text), out_(out), escape_html_(escape_html) {}

  // One whole document: white space, one value, white space, end of input.
  bool Document();

  // One value at the current position, white space before it skipped.
  bool Value();

  // One string at the current position (which must hold its opening quote).
  bool String();

  // Skips JSON white space (space, tab, line feed, carriage return).
  void SkipSpace();

  // Consumes `c` at the current position, else fails with `context`.
  bool Expect(char c, const char* context);

  bool AtEnd() const { return pos_ >= text_.size(); }
  // The byte at the current position; only when !AtEnd().
  char Peek() const { return text_[pos_]; }
  size_t pos() const { return pos_; }

  // Counts `levels` containers that the caller has entered itself (SplitObject
  // opens the top-level object by hand) against the nesting limit.
  void set_outer_depth(int levels) { outer_depth_ = levels; }

  // Makes every value read by Value() also go into `index` (which the
  // scanner does not own); nullptr stops it.
  void set_index(IndexBuilder* index) { index_ = index; }

  // How numbers are judged from here on (Numbers::kAsWritten at first).
  void set_numbers(Numbers numbers) { numbers_ = numbers; }

  // Records a failure at the current position (end of input when AtEnd()).
  bool Fail(const char* context);

  // The failure of the last call that returned false: "unexpected end of
  // JSON input", or "invalid JSON at offset N: invalid character <context>".
  Error error() const;
  // The byte offset of that failure; the text's size for the end of input.
  size_t error_offset() const { return error_at_end_ ? text_.size() : error_offset_; }

 private:
  bool Number();
  bool Literal();
  bool Escape();
  void Emit(std::string_view s) {
    if (out_ != nullptr) out_->append(s);
  }

  std::string_view text_;
  std::string* out_;
  bool escape_html_;
  Numbers numbers_ = Numbers::kAsWritten;
  IndexBuilder* index_ = nullptr;
  int outer_depth_ = 0;
  size_t pos_ = 0;
  size_t error_offset_ = 0;
  bool error_at_end_ = false;
  const char* error_context_ = "";
};

// True when the number `number` (valid by the JSON grammar) reads as a
// finite double, as Parse reads it: 1e308 and 1e-400 (as 0) do, 1e400 does
// not.
bool FitsDouble(std::string_view number);

// The value of the four hex digits that `s` starts with, or -1 when it does
// not start with four hex digits.
int Hex4Value(std::string_view s);

// Decodes the body of a valid JSON string (without its quotes) into UTF-8,
// appending to `out`: escapes are resolved, and each lone surrogate escape
// and each invalid UTF-8 byte becomes U+FFFD.
void AppendUnescaped(std::string* out, std::string_view body);

}  // namespace platform::json::internal

#endif  // PLATFORM_JSON_INTERNAL_RAW_SCANNER_H_
