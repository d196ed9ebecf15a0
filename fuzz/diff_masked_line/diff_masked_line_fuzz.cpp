// A line in pieces masked the way the server masks it (MaskedLine) against
// the same line joined and masked whole: the texts must be the same, wherever
// the pieces are cut and whatever bytes meet at a cut.
//
// Input: one byte for the number of values (one or two) and, per value, one
// byte for its size (6 to 13) and its alphabet (a key's characters, or the
// escape marks and JSON punctuation), then its characters; one
// byte choosing the filler of long pieces; then the text, each byte below
// 0x80 mapped onto a small alphabet of JSON and escape pieces, each from 0x80
// to 0xBF the next character of a value in an encoding of its own, each from
// 0xE0 to 0xEF a whole value in one encoding, 0xFE and 0xFF cutting the
// line, 0xFD placing the filler, and the rest as they are.
// After 0xFF the next piece is long (a window of a text of its own, with the
// filler where 0xFD stands, else in its middle, so that the bytes at both of
// its cuts are the input's); after 0xFE it is short, copied after the piece
// before it, which stays a piece of its own only when that one is long, as
// the line's own rules have it.

#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "kelvar-server/masked_output.h"
#include "kelvar-server/out_line.h"
#include "platform/text/known_secrets.h"

namespace {

using kelvar_server::OutLine;
using kelvar_server::TextWindow;

constexpr size_t kMinSize = 6;
constexpr char kHex[] = "0123456789ABCDEF";
// A key's characters, and the bytes that escape or end a JSON string.
constexpr std::string_view kValueAlphabets[] = {"abAB01-_+/=", "ab\\%&\"\n/,:"};
constexpr std::string_view kTextAlphabet = "ab/+_-=\\%&#;xunrt02F5C\r\n \t\"{}[],:*";
constexpr std::string_view kFillers = "a \"\\x";

// The byte `c` as it is (0-2), as "%XX" (3), "%25XX" (4), "\u00XX" (5),
// "&#xXX;" (6) or a JSON short escape where it has one, else as it is (7).
std::string Encoded(char c, unsigned kind) {
  const auto b = static_cast<unsigned char>(c);
  const std::string hex{kHex[b >> 4], kHex[b & 15]};
  switch (kind) {
    case 3: return "%" + hex;
    case 4: return "%25" + hex;
    case 5: return "\\u00" + hex;
    case 6: return "&#x" + hex + ";";
    case 7: return c == '"' || c == '/' || c == '\\' ? std::string("\\") + c : c == '\n' ? "\\n" : std::string(1, c);
    default: return std::string(1, c);
  }
}

struct Piece {
  std::string text;
  bool long_piece;
  size_t filler_at = std::string::npos;
};

void AddPiece(const Piece& piece, char filler, OutLine* line) {
  if (!piece.long_piece) {
    line->Append(piece.text);
    return;
  }
  const size_t at = piece.filler_at != std::string::npos ? piece.filler_at : piece.text.size() / 2;
  std::string text = "<" + piece.text.substr(0, at);
  text.append(OutLine::kCopiedPiece + 1, filler);
  text += piece.text.substr(at);
  const size_t count = text.size() - 1;
  text += ">";
  line->Adopt(TextWindow{std::move(text), 1, count});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in = fuzz::Text(data, size);
  if (in.empty()) return 0;
  const size_t count = 1 + static_cast<unsigned char>(in[0]) % 2;
  in.remove_prefix(1);
  std::vector<std::string> values;
  for (size_t v = 0; v < count; ++v) {
    if (in.empty()) return 0;
    const auto head = static_cast<unsigned char>(in[0]);
    const size_t n = kMinSize + head % 8;
    const std::string_view alphabet = kValueAlphabets[head >> 7];
    if (in.size() < 1 + n) return 0;
    std::string value;
    for (size_t i = 1; i <= n; ++i) value += alphabet[static_cast<unsigned char>(in[i]) % alphabet.size()];
    values.push_back(value);
    in.remove_prefix(1 + n);
  }
  if (in.empty()) return 0;
  const char filler = kFillers[static_cast<unsigned char>(in[0]) % kFillers.size()];
  in.remove_prefix(1);

  std::vector<Piece> pieces{Piece{"", true}};
  std::vector<size_t> cursor(values.size(), 0);
  for (const char c : in) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0xFE) {
      pieces.push_back(Piece{"", b == 0xFF});
    } else if (b == 0xFD) {
      pieces.back().filler_at = pieces.back().text.size();
    } else if (b < 0x80) {
      pieces.back().text += kTextAlphabet[b % kTextAlphabet.size()];
    } else if (b >= 0xE0 && b < 0xF0) {
      for (const char v : values[((b >> 3) & 1) % values.size()]) pieces.back().text += Encoded(v, b & 7);
    } else if (b < 0xC0) {
      // The next character of a value, so that values meet the cuts whole,
      // cut short and started over.
      const size_t v = ((b - 0x80) >> 5) % values.size();
      if (((b >> 3) & 3) == 3) cursor[v] = 0;
      pieces.back().text += Encoded(values[v][cursor[v]], b & 7);
      cursor[v] = (cursor[v] + 1) % values[v].size();
    } else {
      pieces.back().text += c;
    }
  }

  platform::text::KnownSecrets secrets("***", kMinSize);
  for (const std::string& v : values) secrets.Add(v);
  OutLine line;
  for (const Piece& piece : pieces) AddPiece(piece, filler, &line);
  const std::string joined = line.Joined();
  FUZZ_CHECK(kelvar_server::MaskedLine(secrets, line).Joined() == secrets.Mask(joined));
  return 0;
}
