#include "kelvar-server/out_line.h"

#include <algorithm>
#include <utility>

namespace kelvar_server {

OutLine& OutLine::Append(std::string_view text) {
  if (text.empty()) return *this;
  size_ += text.size();
  if (!pieces_.empty()) {
    Piece& last = pieces_.back();
    const bool whole = last.pos == 0 && last.count == last.text.size();
    // Growing a short piece copies little; a long one only when it has room,
    // so that a huge adopted text is never moved for a few bytes after it.
    if (whole &&
        (last.text.size() + text.size() <= kCopiedPiece || last.text.capacity() - last.text.size() >= text.size())) {
      last.text.append(text);
      last.count = last.text.size();
      return *this;
    }
  }
  pieces_.push_back(Piece{std::string(text), 0, text.size()});
  return *this;
}

OutLine& OutLine::Adopt(std::string text) {
  // The first piece is taken whatever its size: a whole line moves in as it is.
  if (text.empty() || (!pieces_.empty() && text.size() <= kCopiedPiece)) return Append(text);
  size_ += text.size();
  const size_t count = text.size();
  pieces_.push_back(Piece{std::move(text), 0, count});
  return *this;
}

OutLine& OutLine::Adopt(TextWindow window) {
  const size_t pos = window.pos < window.text.size() ? window.pos : window.text.size();
  const size_t count = std::min(window.count, window.text.size() - pos);
  if (count <= kCopiedPiece) return Append(std::string_view(window.text).substr(pos, count));
  size_ += count;
  pieces_.push_back(Piece{std::move(window.text), pos, count});
  return *this;
}

std::string OutLine::Joined() const {
  std::string joined;
  joined.reserve(size_);
  for (size_t i = 0; i < pieces_.size(); ++i) joined.append(piece(i));
  return joined;
}

}  // namespace kelvar_server
