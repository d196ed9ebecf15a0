// -----------------------------------------------------------------------------
// File: out_line.h
// -----------------------------------------------------------------------------
//
// One output line on its way out, made of pieces that it owns, so that a
// huge text already in memory (a request's id, the line an unknown method's
// name lies in, a session's history) is moved into the line and written from
// where it lies instead of being copied into a line of its own.
//
// Example:
//
//   OutLine line;
//   line.Append("{\"id\":").Adopt(std::move(request.id)).Append(",\"result\":{}}");
//   writer.WriteLine(std::move(line));   // codec.h
//
// The pieces are never empty. Not safe for concurrent use; meant to be
// moved (a copy copies every piece).

#ifndef KELVAR_SERVER_OUT_LINE_H_
#define KELVAR_SERVER_OUT_LINE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelvar_server {

// The bytes [pos, pos + count) of `text`, which a line takes over whole:
// the window is written from `text` itself. `count` is cut at the text's end.
struct TextWindow {
  std::string text;
  size_t pos = 0;
  size_t count = std::string::npos;
};

class OutLine {
 public:
  // A piece at most this long is copied where a longer one is adopted: the
  // short JSON around a huge value costs less as a copy than as a piece of
  // its own.
  static constexpr size_t kCopiedPiece = size_t{4} << 10;  // 4 KiB

  OutLine() = default;
  // The whole of `text`, adopted.
  explicit OutLine(std::string text) { Adopt(std::move(text)); }

  // Copies `text` after the line: onto the last piece when that is a whole
  // text of its own short enough, or able to take it without moving, else as
  // a new piece.
  OutLine& Append(std::string_view text);
  // Takes `text` after the line: a short one is copied as Append does
  // (unless it is the first piece), a longer one becomes a piece without a
  // copy.
  OutLine& Adopt(std::string text);
  // Takes the window's text after the line and writes only the window from
  // it, without a copy (a short window is copied, and the text dropped).
  OutLine& Adopt(TextWindow window);

  // The line's bytes.
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The pieces in order, each non-empty; valid until the line changes or goes.
  size_t piece_count() const { return pieces_.size(); }
  std::string_view piece(size_t i) const {
    const Piece& p = pieces_[i];
    return std::string_view(p.text).substr(p.pos, p.count);
  }
  // The pieces joined (a copy).
  std::string Joined() const;

 private:
  struct Piece {
    std::string text;
    size_t pos = 0;
    size_t count = 0;
  };

  std::vector<Piece> pieces_;
  size_t size_ = 0;
};

}  // namespace kelvar_server

#endif  // KELVAR_SERVER_OUT_LINE_H_
