// -----------------------------------------------------------------------------
// File: escape_reader.h
// -----------------------------------------------------------------------------
//
// Reads a text one byte at a time as the characters its escapes stand for, so
// that a matcher can look for a value however the text wrote it. Each symbol
// read carries the span of text that wrote it. The readings, innermost last:
//   - percent-encoding, up to kPercentDepth deep ("%2F", "%252F"), under all
//     the rest ("%5C%2F" is the JSON escape "\/");
//   - JSON escapes at any depth of nesting up to kBackslashRun backslashes
//     before the letter ("\/", "\\\/", "\u002f", two escaped surrogates
//     beyond the basic plane): the character's UTF-8 bytes; a run of
//     backslashes that starts no escape is one backslash;
//   - HTML character references ("&#47;", "&#x2F;", "&sol;"), their '&'
//     as it is or JSON-escaped ("\u0026#47;", as a JSON writer that keeps
//     its strings safe in HTML writes one): the character's UTF-8 bytes.
// Everything else is read as it is. An escape of a surrogate that is not
// half of a pair reads as kOpaque, which no value holds.
//
// Each reading is taken where it starts; a text may also be read another way
// (a value that holds "%41" as it is), which is why matchers look at the bytes
// as they are too.
//
// Example:
//
//   EscapeReader reader;
//   std::vector<EscapeReader::Symbol> symbols;
//   for (size_t i = 0; i < text.size(); ++i) reader.Push(text[i], i, &symbols);
//   reader.End(&symbols);   // "a%2Fb" reads 'a' [0,1), '/' [1,4), 'b' [4,5)

#ifndef PLATFORM_TEXT_ESCAPE_READER_H_
#define PLATFORM_TEXT_ESCAPE_READER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::text {

class EscapeReader {
 public:
  // A byte a text stands for, and the bytes [start, end) that wrote it. The
  // bytes of a character an escape wrote share its span.
  struct Symbol {
    uint32_t value;  // a byte, or kOpaque
    uint64_t start;
    uint64_t end;
  };
  static constexpr uint32_t kOpaque = 0x100;

  // The deepest percent-encoding read ("%252525" at 3).
  static constexpr int kPercentDepth = 3;
  // The longest run of backslashes read as one escape (JSON nested four deep).
  static constexpr size_t kBackslashRun = 15;
  // The most bytes one percent-decoded byte spans.
  static constexpr size_t kPercentBytes = 3 + 2 * (kPercentDepth - 1);
  // The most percent-decoded bytes one escape spans: two escaped surrogates.
  static constexpr size_t kEscapeBytes = 2 * (kBackslashRun + 5);

  // The character the short JSON escape "\<letter>" stands for (the letter
  // itself for '"' and '/'; b f n r t their control characters), or -1 for
  // any other letter. The backslash itself is read with the run before it.
  static int ShortEscapeOf(uint32_t letter);

  // Reads the byte at `pos` (positions go up by one per call); appends the
  // symbols it completes.
  void Push(char byte, uint64_t pos, std::vector<Symbol>* out);
  // The text ended: appends what is left and starts over.
  void End(std::vector<Symbol>* out);

  // Pushes the bytes at the front of `data` (the first at `pos`) that only
  // repeat what the reader waits on: more percent signs after a lone one,
  // more backslashes after a run too deep to be one escape. Each such byte
  // would be read as itself, a '%' or a '\\' of the text; the caller that
  // needs no symbol for them skips them this way. Returns how many.
  size_t SkipRepeats(const unsigned char* data, size_t n, uint64_t pos);

  // Whether every byte pushed has been read into a symbol.
  bool idle() const { return !percent_ && pending_.empty(); }
  // The first byte not yet read into a symbol; only while !idle().
  uint64_t PendingStart() const { return pending_.empty() ? percent_start_ : pending_.front().start; }

 private:
  void PushDecoded(uint32_t byte, uint64_t start, uint64_t end, std::vector<Symbol>* out);
  void FlushPercent(std::vector<Symbol>* out);
  // Reads the front of pending_; false when it needs more bytes to decide.
  bool ReadPending(bool at_end, std::vector<Symbol>* out);
  // Each returns the symbols it used, or kMore, or kReread when it replaced
  // them with one to be read again (escape_reader.cpp).
  size_t ReadBackslashes(bool at_end, std::vector<Symbol>* out);
  size_t ReadReference(bool at_end, std::vector<Symbol>* out);
  void EmitCharacter(char32_t c, size_t used, std::vector<Symbol>* out);

  // A percent escape being read: its start, how many "%XX" it decoded so far
  // (each a '%' that may start another), and a first hex digit seen.
  bool percent_ = false;
  uint64_t percent_start_ = 0;
  uint64_t percent_decoded_end_ = 0;
  int percent_depth_ = 0;
  bool percent_digit_ = false;
  char percent_first_ = 0;
  uint64_t percent_first_pos_ = 0;

  // A short queue: an escape being read never holds more than
  // kEscapeBytes + 1 bytes, and a fixed ring costs no shifting.
  class Pending {
   public:
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    const Symbol& front() const { return ring_[head_]; }
    const Symbol& operator[](size_t i) const { return ring_[(head_ + i) % kCapacity]; }
    void push_back(const Symbol& s) { ring_[(head_ + size_++) % kCapacity] = s; }
    void pop_front(size_t n) {
      head_ = (head_ + n) % kCapacity;
      size_ -= n;
    }
    // Replaces the first `n` (at least one) with `s`.
    void Collapse(size_t n, const Symbol& s) {
      pop_front(n - 1);
      ring_[head_] = s;
    }

   private:
    static constexpr size_t kCapacity = 64;
    static_assert(kCapacity > kEscapeBytes + 1);
    Symbol ring_[kCapacity] = {};  // NOLINT(modernize-avoid-c-arrays): a fixed ring
    size_t head_ = 0;
    size_t size_ = 0;
  };

  // Percent-decoded bytes that may still be part of an escape.
  Pending pending_;
};

}  // namespace platform::text

#endif  // PLATFORM_TEXT_ESCAPE_READER_H_
