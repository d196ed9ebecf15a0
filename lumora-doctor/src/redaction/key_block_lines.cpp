#include "lumora-doctor/src/redaction/key_block_lines.h"

#include <re2/re2.h>

#include "lumora-doctor/src/redaction/key_armour.h"

namespace lumora_doctor::redaction {
namespace {

constexpr std::string_view kMask = "<redacted>";

// The armour lines, compiled once for the process (race-free).
struct ArmourLines {
  RE2 pem_begin{"(" + std::string(kPrivateKeyBegin) + ")"};
  RE2 pem_end{"(" + std::string(kPrivateKeyEnd) + ")"};
  // The count ends its line, as the whole-text rule has it.
  RE2 putty_begin{"(" + std::string(kPuttyPrivateBegin) + ")$"};
  RE2 putty_end{"(" + std::string(kPuttyPrivateEnd) + ")"};
};

const ArmourLines& Armour() {
  static const ArmourLines lines;
  return lines;
}

struct Span {
  size_t begin;
  size_t end;
};

// Where `armour` first matches in `line`.
std::optional<Span> Find(const RE2& armour, std::string_view line) {
  re2::StringPiece match;
  if (!RE2::PartialMatch(line, armour, &match)) return std::nullopt;
  const size_t at = static_cast<size_t>(match.data() - line.data());
  return Span{at, at + match.size()};
}

}  // namespace

std::optional<std::string> KeyBlockLines::Next(std::string_view line) {
  if (block_ == Block::kNone) {
    if (std::optional<Span> begin = Find(Armour().pem_begin, line)) {
      // A block that ends on its first line is the line rules' to mask.
      if (!Find(Armour().pem_end, line.substr(begin->end))) {
        block_ = Block::kPem;
        body_shown_ = begin->end < line.size();  // the line rules mask the rest of this line
      }
    } else if (Find(Armour().putty_begin, line)) {
      block_ = Block::kPutty;
      body_shown_ = false;
    }
    return std::string(line);
  }
  const std::optional<Span> end = Find(block_ == Block::kPem ? Armour().pem_end : Armour().putty_end, line);
  // A PuTTY body ends with the line before "Private-MAC:"; a PEM end line
  // may carry the last piece of the body before its armour.
  if (end && (block_ == Block::kPem || end->begin == 0)) {
    block_ = Block::kNone;
    if (end->begin == 0) return std::string(line);
    return (body_shown_ ? "" : std::string(kMask)) + std::string(line.substr(end->begin));
  }
  if (body_shown_) return std::nullopt;
  body_shown_ = true;
  return std::string(kMask);
}

}  // namespace lumora_doctor::redaction
