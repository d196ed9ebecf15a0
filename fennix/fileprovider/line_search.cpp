#include "fennix/fileprovider/line_search.h"

#include <re2/re2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "platform/text/utf8.h"

namespace fennix::fileprovider {
namespace {

// Whether a search of many lines at once, with "^" and "$" at line ends and
// no match across a line feed, finds every line that the pattern finds on
// its own. Not so for anchors of the whole text (\A, \z) and for flag groups
// that could switch the multi-line reading off.
bool BlockSearchKeepsLineMeaning(std::string_view pattern) {
  if (pattern.find("\\A") != std::string_view::npos || pattern.find("\\z") != std::string_view::npos) return false;
  return pattern.find("(?") == std::string_view::npos || pattern.find('-') == std::string_view::npos;
}

// Where the character class that opens at `at` ("[") ends, one past its
// "]"; npos when the pattern ends first.
size_t SkipClass(std::string_view pattern, size_t at) {
  size_t i = at + 1;
  if (i < pattern.size() && pattern[i] == '^') ++i;
  if (i < pattern.size() && pattern[i] == ']') ++i;  // a leading "]" is a member
  while (i < pattern.size()) {
    if (pattern[i] == '\\') {
      i += 2;
    } else if (pattern.substr(i, 2) == "[:") {
      size_t close = pattern.find(":]", i + 2);
      if (close == std::string_view::npos) return std::string_view::npos;
      i = close + 2;
    } else if (pattern[i] == ']') {
      return i + 1;
    } else {
      ++i;
    }
  }
  return std::string_view::npos;
}

// Where the escape that opens at `at` ("\\") ends; npos for the ones this
// reading does not follow (quoted text \Q...\E) or that run off the end.
size_t SkipEscape(std::string_view pattern, size_t at) {
  if (at + 1 >= pattern.size()) return std::string_view::npos;
  char kind = pattern[at + 1];
  if (kind == 'Q') return std::string_view::npos;
  if ((kind == 'p' || kind == 'P' || kind == 'x') && at + 2 < pattern.size() && pattern[at + 2] == '{') {
    size_t close = pattern.find('}', at + 3);
    return close == std::string_view::npos ? close : close + 1;
  }
  if (kind == 'x') return at + 4;    // two hex digits
  if (kind >= '0' && kind <= '7') {  // octal: up to three digits
    size_t end = at + 2;
    while (end < pattern.size() && end < at + 4 && pattern[end] >= '0' && pattern[end] <= '7') ++end;
    return end;
  }
  if (kind == 'p' || kind == 'P') return at + 3;
  return at + 2;
}

// Where the group that opens at `at` ("(") ends, one past its ")"; npos when
// it cannot be told.
size_t SkipGroup(std::string_view pattern, size_t at) {
  int depth = 0;
  size_t i = at;
  while (i < pattern.size()) {
    char c = pattern[i];
    if (c == '\\') {
      i = SkipEscape(pattern, i);
      if (i == std::string_view::npos) return i;
    } else if (c == '[') {
      i = SkipClass(pattern, i);
      if (i == std::string_view::npos) return i;
    } else {
      if (c == '(') ++depth;
      if (c == ')' && --depth == 0) return i + 1;
      ++i;
    }
  }
  return std::string_view::npos;
}

// The longest plain text that every match of `pattern` holds, or "": runs of
// plain ASCII characters outside groups and classes, each without a last
// character that a quantifier may make optional. Patterns with an
// alternation or a flag group (which could make a text optional or fold its
// case) give "", and the reading stops where it could go wrong (quoted text,
// an unclosed group), keeping what it found before.
std::string RequiredText(std::string_view pattern) {
  if (pattern.find('|') != std::string_view::npos || pattern.find("(?") != std::string_view::npos) return "";
  constexpr std::string_view kMeta = "\\.^$|?*+()[]{}";
  std::string best;
  std::string run;
  auto end_run = [&] {
    if (run.size() > best.size()) best = run;
    run.clear();
  };
  size_t i = 0;
  while (i < pattern.size()) {
    char c = pattern[i];
    if (c == '?' || c == '*' || c == '{' || c == '+') {
      // A quantifier of the last character (its atom): with "+" it still
      // occurs, with the others it may not.
      if (c != '+' && !run.empty()) run.pop_back();
      end_run();
      if (c == '{') {
        size_t close = pattern.find('}', i);
        if (close == std::string_view::npos) break;
        i = close + 1;
      } else {
        ++i;
      }
      if (i < pattern.size() && pattern[i] == '?') ++i;  // lazy form
      continue;
    }
    if (c >= 0x20 && c < 0x7f && kMeta.find(c) == std::string_view::npos) {
      run += c;
      ++i;
      continue;
    }
    end_run();
    if (c == '\\') {
      i = SkipEscape(pattern, i);
    } else if (c == '[') {
      i = SkipClass(pattern, i);
    } else if (c == '(') {
      i = SkipGroup(pattern, i);
    } else {
      ++i;  // ".", "^", "$", or a byte of a character outside ASCII
    }
    if (i == std::string_view::npos) break;
  }
  end_run();
  return best;
}

// Whether some match of `pattern` may be longer than any bound: a "*", "+"
// or "{n,}" outside classes and escapes, or a part this reading does not
// follow (quoted text, an unclosed class).
bool MayRepeatWithoutBound(std::string_view pattern) {
  size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == '\\' || c == '[') {
      i = c == '\\' ? SkipEscape(pattern, i) : SkipClass(pattern, i);
      if (i == std::string_view::npos) return true;
      continue;
    }
    if (c == '*' || c == '+') return true;
    if (const size_t close = c == '{' ? pattern.find('}', i) : std::string_view::npos;
        close != std::string_view::npos) {
      const std::string_view inner = pattern.substr(i + 1, close - i - 1);  // "n,": no upper bound
      if (inner.size() > 1 && inner.back() == ',' && inner.find_first_not_of("0123456789") == inner.size() - 1) {
        return true;
      }
    }
    ++i;
  }
  return false;
}

}  // namespace

// Finds, in a run of whole lines, where a match may be, so that only those
// lines are matched one by one: most lines of most files never cost a regular
// expression call of their own. A required text is looked for as it is;
// shorter ones are left to the expression, whose own scan beats stopping at
// every frequent letter.
class CandidateFinder {
 public:
  CandidateFinder(std::string_view pattern, const RE2::Options& options) {
    std::string required = RequiredText(pattern);
    if (required.size() >= 3) {
      required_ = std::move(required);
      return;
    }
    if (!BlockSearchKeepsLineMeaning(pattern)) return;
    RE2::Options block_options = options;
    block_options.set_never_nl(true);
    block_re_ = std::make_unique<RE2>("(?m)" + std::string(pattern), block_options);
    if (!block_re_->ok()) block_re_.reset();
  }

  // False when `block` must be matched line by line: without a way to search
  // it, or when a "\r" (dropped from line ends before matching) would make
  // "$" of the multi-line expression miss. A required text is found whatever
  // ends the lines.
  bool CanSearch(std::string_view block) const {
    if (!required_.empty()) return true;
    return block_re_ != nullptr && block.find('\r') == std::string_view::npos;
  }

  // Where, at `pos` or after, something may match in `block`; npos when
  // nothing can.
  size_t Find(std::string_view block, size_t pos) const {
    if (!required_.empty()) {
      const void* at = ::memmem(block.data() + pos, block.size() - pos, required_.data(), required_.size());
      return at == nullptr ? std::string_view::npos : static_cast<size_t>(static_cast<const char*>(at) - block.data());
    }
    re2::StringPiece found;
    if (!block_re_->Match(re2::StringPiece(block.data(), block.size()), pos, block.size(), RE2::UNANCHORED, &found,
                          1)) {
      return std::string_view::npos;
    }
    return static_cast<size_t>(found.data() - block.data());
  }

 private:
  std::string required_;           // every match holds it; or ""
  std::unique_ptr<RE2> block_re_;  // the pattern read multi-line, never matching "\n"; or null
};

namespace {

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

re2::StringPiece Piece(std::string_view text) { return re2::StringPiece(text.data(), text.size()); }

// What is shown of text[lo, hi) for a match at `at`: kShownPieceBytes from
// a little before it, or the last of them before `hi` when the match is near
// it, in whole characters where it is cut (`hi` is a cut unless it ends the
// line).
std::string_view ShownAround(std::string_view text, size_t lo, size_t hi, size_t at, bool hi_ends_line) {
  constexpr size_t kLead = 256;
  size_t start = at - std::min(at - lo, kLead);
  if (hi - start < kShownPieceBytes) start = hi - std::min(hi - lo, kShownPieceBytes);
  for (int skipped = 0; skipped < 3 && start < at && IsContinuation(text[start]); ++skipped) ++start;
  std::string_view shown = text.substr(start, std::min(kShownPieceBytes, hi - start));
  if (!hi_ends_line || start + shown.size() < hi) shown.remove_suffix(platform::text::IncompleteUtf8Tail(shown));
  return shown;
}

}  // namespace

platform::Result<std::unique_ptr<const LinePattern>> LinePattern::Compile(std::string_view pattern) {
  RE2::Options options;
  options.set_log_errors(false);
  std::unique_ptr<LinePattern> compiled(new LinePattern());
  compiled->re_ = std::make_unique<RE2>(Piece(pattern), options);
  if (!compiled->re_->ok()) return platform::Error(compiled->re_->error());
  compiled->finder_ = std::make_unique<CandidateFinder>(pattern, options);
  // Without a loop the program is a graph without cycles, in which a match
  // takes each instruction once at most and each instruction one byte.
  if (!MayRepeatWithoutBound(pattern)) compiled->longest_match_ = static_cast<size_t>(compiled->re_->ProgramSize());
  return std::unique_ptr<const LinePattern>(std::move(compiled));
}

LinePattern::~LinePattern() = default;

FileSearch SearchLines(const ReadFn& read, const LinePattern& pattern,
                       const std::function<void(const LineHit&)>& on_hit, const ScanSizes& sizes) {
  const RE2& re = pattern.re();
  const CandidateFinder& finder = pattern.finder();
  FileSearch result;
  bool binary = false;
  bool stop = false;  // a binary file's first match ends its search

  auto hit = [&](const LineHit& line_hit) {
    if (!binary) {
      on_hit(line_hit);
      return;
    }
    result.binary_match = true;
    stop = true;
  };
  auto match_line = [&](std::string_view line, uint64_t number) {
    if (line.size() < kMaxShownLine) {
      if (re.Match(Piece(line), 0, line.size(), RE2::UNANCHORED, nullptr, 0)) {
        hit(LineHit{.number = number, .text = line, .offset = 0, .length = line.size()});
      }
      return;
    }
    re2::StringPiece found;
    if (!re.Match(Piece(line), 0, line.size(), RE2::UNANCHORED, &found, 1)) return;
    const std::string_view shown =
        ShownAround(line, 0, line.size(), static_cast<size_t>(found.data() - line.data()), true);
    hit(LineHit{.number = number,
                .text = shown,
                .offset = static_cast<uint64_t>(shown.data() - line.data()),
                .length = line.size()});
  };

  // The pieces of a long line are matched until one matches; its shown part
  // waits for the line's end, which tells the line's length.
  const bool pieces_exact = pattern.longest_match() && *pattern.longest_match() <= sizes.overlap;
  std::string pending;
  uint64_t pending_offset = 0;
  bool pending_hit = false;

  LineHandlers on;
  on.head = [&](std::string_view first_bytes) {
    first_bytes = first_bytes.substr(0, kBinaryProbeBytes);
    binary = std::memchr(first_bytes.data(), '\0', first_bytes.size()) != nullptr;
  };
  // Most lines of most files never cost a regular-expression call of their
  // own: the finder points at the lines where a match may be.
  on.block = [&](std::string_view block, uint64_t number) {
    const bool search = finder.CanSearch(block);
    size_t pos = 0;
    while (pos < block.size() && !stop) {
      size_t line_start = pos;
      if (search) {
        const size_t candidate = finder.Find(block, pos);
        if (candidate >= block.size()) break;  // nothing, or an empty match after the last line
        const size_t prev_feed = candidate == 0 ? std::string_view::npos : block.rfind('\n', candidate - 1);
        line_start = prev_feed == std::string_view::npos ? 0 : prev_feed + 1;
        if (line_start < pos) line_start = pos;
        number += CountFeeds(block.substr(pos, line_start - pos));
      }
      const size_t feed = block.find('\n', line_start);
      match_line(DropCR(block.substr(line_start, feed - line_start)), ++number);
      pos = feed + 1;
    }
    return !stop;
  };
  on.last = [&](std::string_view line, uint64_t number) {
    match_line(line, number);
    return !stop;
  };
  on.piece = [&](const LinePiece& piece) {
    re2::StringPiece found;
    if (!re.Match(Piece(piece.text), piece.begin, piece.end, RE2::UNANCHORED, &found, 1)) return true;
    const std::string_view shown = ShownAround(piece.text, piece.begin, piece.end,
                                               static_cast<size_t>(found.data() - piece.text.data()), piece.last);
    pending.assign(shown);
    pending_offset = piece.offset + static_cast<uint64_t>(shown.data() - (piece.text.data() + piece.begin));
    pending_hit = true;
    return false;
  };
  on.long_end = [&](uint64_t number, uint64_t length) {
    if (pending_hit) {
      pending_hit = false;
      hit(LineHit{.number = number, .text = pending, .offset = pending_offset, .length = length});
    } else if (!pieces_exact && result.incomplete.empty()) {
      result.incomplete = "line " + std::to_string(number) + " is " + std::to_string(length) +
                          " bytes long and was searched in overlapping pieces of " + std::to_string(sizes.held) +
                          " bytes: a match longer than " + std::to_string(sizes.overlap) +
                          " bytes in it would not be found";
    }
    return !stop;
  };

  ScanSizes scan = sizes;
  scan.head = kBinaryProbeBytes;
  const platform::Status scanned = ScanLines(read, on, scan);
  if (!scanned.ok()) result.incomplete = "the search stopped: " + scanned.error().text();
  return result;
}

std::string FormatHit(std::string_view rel, const LineHit& hit) {
  const std::string number = std::to_string(hit.number);
  std::string note;
  if (hit.offset != 0 || hit.text.size() != hit.length) {
    note = "[line cut: only bytes " + std::to_string(hit.offset + 1) + " to " +
           std::to_string(hit.offset + hit.text.size()) + " of its " + std::to_string(hit.length) + " are shown] ";
  }
  std::string line;
  line.reserve(rel.size() + number.size() + note.size() + hit.text.size() + 2);
  line.append(rel).append(1, ':').append(number).append(1, ':').append(note).append(hit.text);
  return line;
}

std::string BinaryFileMatches(std::string_view rel) { return "Binary file " + std::string(rel) + " matches"; }

}  // namespace fennix::fileprovider
