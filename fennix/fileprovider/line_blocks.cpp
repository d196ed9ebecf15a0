#include "fennix/fileprovider/line_blocks.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace fennix::fileprovider {

// Grep counts the lines of every file it reads; memchr, vectorised by the C
// library, beats any byte loop at it.
uint64_t CountFeeds(std::string_view text) {
  uint64_t feeds = 0;
  const char* at = text.data();
  const char* end = text.data() + text.size();
  while (at < end) {
    at = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
    if (at == nullptr) break;
    ++feeds;
    ++at;
  }
  return feeds;
}

std::string_view DropCR(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

namespace {

// One scan. buf_ holds what was read and not yet handed over: in the scan of
// short lines, from the start of a line on, its first scanned_ bytes without
// a "\n"; in a long line, from the byte before the next piece on.
class Scanner {
 public:
  Scanner(const ReadFn& read, const LineHandlers& on, const ScanSizes& sizes) : read_(read), on_(on), sizes_(sizes) {}

  platform::Status Run() {
    if (on_.head) {
      // A read that fails here fails again when the lines read before it
      // have been handed over.
      while (buf_.size() < sizes_.head && !eof_ && Fill()) {
      }
      on_.head(buf_);
    }
    for (;;) {
      const size_t feed = buf_.find('\n', scanned_);
      if (feed == std::string::npos) {
        scanned_ = buf_.size();
        if (buf_.size() >= sizes_.held) {
          if (!LongLine()) return Done();
        } else if (eof_) {
          if (!buf_.empty()) on_.last(DropCR(buf_), lines_ + 1);
          return Done();
        } else if (!Fill()) {
          return Done();
        }
        continue;
      }
      if (feed >= sizes_.held) {
        if (!LongLine()) return Done();
        continue;
      }
      // Past the head, only the first line can hold bytes read before the
      // last read, so no other line of the run can reach `held` (read <=
      // held). While the head is held, a later line may: the run ends before
      // the first such line.
      size_t end = buf_.rfind('\n') + 1;
      bool cut = false;
      if (end - (feed + 1) > sizes_.held) {
        for (size_t at = feed + 1; at < end; at = buf_.find('\n', at) + 1) {
          if (buf_.find('\n', at) - at >= sizes_.held) {
            end = at;
            cut = true;
            break;
          }
        }
      }
      const std::string_view block(buf_.data(), end);
      if (!on_.block(block, lines_)) return Done();
      lines_ += CountFeeds(block);
      buf_.erase(0, end);
      scanned_ = cut ? 0 : buf_.size();
    }
  }

 private:
  // How the scan ends: OK, or the failed read, after the lines handed over.
  platform::Status Done() const {
    if (read_errno_ == 0) return platform::OkStatus();
    return platform::Error::FromErrno(read_errno_, "read after line " + std::to_string(lines_));
  }

  // Reads once more behind what buf_ holds; false (read_errno_ set) on an
  // error, and from then on.
  bool Fill() {
    if (read_errno_ != 0) return false;
    const size_t have = buf_.size();
    // Read straight behind the held bytes: no copy of what was read.
    buf_.resize(have + sizes_.read);
    for (;;) {
      const ssize_t n = read_(buf_.data() + have, sizes_.read);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        read_errno_ = errno;
        buf_.resize(have);
        return false;
      }
      buf_.resize(have + static_cast<size_t>(n));
      if (n == 0) eof_ = true;
      return true;
    }
  }

  // Hands the bytes [from, to) of the line as a piece; `base` is the line
  // position of buf_[0].
  bool Piece(uint64_t base, uint64_t from, uint64_t to, bool last, uint64_t number) const {
    const size_t before = from > 0 ? 1 : 0;
    const size_t after = last ? 0 : 1;
    const size_t at = static_cast<size_t>(from - base) - before;
    const size_t size = static_cast<size_t>(to - from);
    return on_.piece(LinePiece{.text = std::string_view(buf_.data() + at, before + size + after),
                               .begin = before,
                               .end = before + size,
                               .offset = from,
                               .number = number,
                               .last = last});
  }

  // Hands over the line that buf_ starts, of `held` bytes or more, in pieces;
  // buf_ then holds what follows its "\n". False when the scan ends here.
  bool LongLine() {
    const uint64_t number = lines_ + 1;
    const uint64_t step = sizes_.held - sizes_.overlap;
    uint64_t base = 0;   // the line position of buf_[0]
    uint64_t start = 0;  // the line position of the next piece
    bool want = true;
    size_t scanned = 0;  // buf_[0, scanned) holds no "\n"
    for (;;) {
      const size_t feed = buf_.find('\n', scanned);
      if (feed != std::string::npos || eof_) {
        const size_t stop = feed != std::string::npos ? feed : buf_.size();
        uint64_t end = base + stop;
        if (stop > 0 && buf_[stop - 1] == '\r') --end;
        while (want && end - start > sizes_.held) {
          want = Piece(base, start, start + sizes_.held, false, number);
          start += step;
        }
        if (want) Piece(base, start, end, true, number);
        buf_.erase(0, feed != std::string::npos ? feed + 1 : buf_.size());
        scanned_ = 0;
        ++lines_;
        return on_.long_end(number, end);
      }
      scanned = buf_.size();
      // A piece goes out once two bytes follow it: the one after it for its
      // context, and one more that is not "\n", so that its context is not
      // the "\r" the line's end drops.
      while (want && base + buf_.size() >= start + sizes_.held + 2) {
        want = Piece(base, start, start + sizes_.held, false, number);
        start += step;
      }
      // Keep the byte before the next piece; once no piece is wanted, the
      // last byte only, which may be the "\r" before the "\n".
      const uint64_t keep_from = !want ? base + buf_.size() - 1 : start > 0 ? start - 1 : 0;
      const size_t drop = static_cast<size_t>(keep_from - base);
      buf_.erase(0, drop);
      base += drop;
      scanned -= drop;
      if (!Fill()) return false;
    }
  }

  const ReadFn& read_;
  const LineHandlers& on_;
  const ScanSizes sizes_;
  std::string buf_;
  size_t scanned_ = 0;
  uint64_t lines_ = 0;  // lines handed over
  bool eof_ = false;
  int read_errno_ = 0;  // of the read that failed
};

}  // namespace

platform::Status ScanLines(const ReadFn& read, const LineHandlers& on, const ScanSizes& sizes) {
  return Scanner(read, on, sizes).Run();
}

}  // namespace fennix::fileprovider
