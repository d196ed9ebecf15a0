/*
 * Collects a line range through the visitor calls made for each line: Begin, Piece for each piece
 * of the line, then End. It keeps the display text of the taken lines, joined by line feeds,
 * within max_bytes_, and Render frames that text with the source and any cut notice.
 */
#include "kelvar/middleware/memory_tool/line_range.h"

#include "platform/text/utf8.h"

namespace kelvar::middleware::memory_tool {

LineRange::LineRange(int64_t from, int64_t count, size_t max_bytes)
    : start_(from < 1 ? 1 : from), count_(count), max_bytes_(max_bytes) {}

bool LineRange::Append(std::string_view text) {
  // This never underflows, because Append never lets text_ grow past max_bytes_.
  const size_t room = max_bytes_ - text_.size();
  if (text.size() <= room) {
    text_.append(text);
    return true;
  }
  text_.append(platform::text::TruncateBytes(text, room));
  return false;
}

void LineRange::Begin(int64_t number) {
  line_ = number;
  in_range_ = number >= start_;
  if (!in_range_) return;
  // The first taken line gets no separator; when even the line feed does not fit, the cut falls at
  // this line.
  if (first_ == 0) {
    first_ = number;
  } else if (!Append("\n")) {
    cut_line_ = number;
  }
  line_start_ = text_.size();
}

bool LineRange::Piece(std::string_view display, std::string_view) {
  if (!in_range_) return true;
  // After a cut every piece fails, so the reading stops.
  if (cut_line_ == 0 && Append(display)) return true;
  cut_line_ = line_;
  // This is false when the cut came before any of this line's text.
  cut_inside_ = text_.size() > line_start_;
  return false;
}

bool LineRange::End() {
  if (!in_range_) return true;
  ++taken_;
  // With count 2, End returns true after the first taken line and false after the second.
  return count_ < 1 || taken_ < count_;
}

std::string LineRange::Render(std::string_view path) const {
  if (first_ == 0) return "(empty range)";
  std::string out;
  if (cut_line_ != 0) {
    const std::string line = std::to_string(cut_line_);
    out = "[range cut: only " + std::to_string(text_.size()) + " bytes are shown; ";
    if (!cut_inside_) {
      out += "they end before line " + line + ", ask with from=" + line + " for the rest]\n";
    } else if (cut_line_ != first_) {
      out += "line " + line + " is cut short, ask with from=" + line + " for the rest]\n";
    } else {
      // Asking from this line again would give the same answer: a model
      // that followed that advice would loop.
      out += "line " + line + " is cut short and the rest of it cannot be read this way, ask with from=" +
             std::to_string(cut_line_ + 1) + " for the lines after it]\n";
    }
  }
  out += "Source: " + std::string(path) + "#" + std::to_string(first_) + "\n\n" + text_;
  return out;
}

}  // namespace kelvar::middleware::memory_tool
