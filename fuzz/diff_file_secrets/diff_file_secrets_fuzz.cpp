// A credential file's secrets masked in a whole text (FileSecrets::Mask)
// against the same text fed line by line to FileSecrets::Lines, the way the
// approved-command relay feeds a command's output: the values masked
// everywhere first by a SecretStream over the pieces the input cuts, then
// the lines, then Finish, joined with the line breaks the text had.
//
// Mask itself is built on Lines, so that comparison alone only checks the
// caller's half (the stream, the split into lines). What holding lines back
// must keep is checked against references that hold nothing back:
//   - a body's runs: every stretch of 16 characters of the anywhere-masked
//     text, within a line or across a line break but not past an empty line,
//     that stands in the body's characters (blanks and line breaks aside),
//     found by searching the body itself rather than its hashes; a line
//     showing a public key keeps them;
//   - the words: the same values and the key's short lines, with no run of
//     16 to find, each line pushed alone and finished at once (a line on
//     which both a word and a run are masked is left to the comparison with
//     Mask: the two masks may merge);
//   - Held after line k: the lines given so far and Held are a fresh
//     stream's lines 0..k, finished;
//   - GiveUp after line k, the one exception to "as Mask masks them": lines
//     0..k are masked as far as they tell (a fresh stream's lines 0..k,
//     finished), the lines after k as the whole text masks them;
//   - Finish makes the stream new: the same lines fed again give the same.
//
// Input:
//   byte 0: the body's lines (0 to 3), the values (0 to 2), whether the
//           body's lines end in "\r\n";
//   byte 1: k, the line after which Held and GiveUp are checked;
//   per body line: one byte for its size (0 to 39), then its characters
//           from a small alphabet, so that the text's pieces of it recur;
//   per value: one byte for its kind (letters only, digits only, short,
//           long), size and the file line it stands in, then its characters;
//   the text: each byte below 0x40 a character from the text's alphabet;
//           0x40-0x4F the next 1 to 16 characters of the body from a cursor;
//           0x50-0x5F the cursor moved to a sixteenth of the body;
//           0x60-0x67 a value as it is, or split by "\n" or "\r\n";
//           0x68-0x6F a word of the files' lines or a key's armour;
//           0x70-0x77 a line break ("\n", "\r\n", a lone "\r") or blanks;
//           0x78-0x7F the alphabet again;
//           0x80-0xBF the next 1 to 16 characters of the body, then a line
//           break or an empty line, as a key folded at any width shows;
//           0xFF a cut of the stream's pieces; the rest as it is.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "lumora-doctor/src/redaction/file_secrets.h"
#include "lumora-doctor/src/redaction/public_key_line.h"
#include "platform/text/secret_stream.h"

namespace {

using lumora_doctor::redaction::FileSecrets;
using lumora_doctor::redaction::IsPublicKeyLine;
using lumora_doctor::redaction::kFileSecretMask;
using lumora_doctor::redaction::kMinBodyRun;

constexpr std::string_view kBodyAlphabet = "AaBb01+/";
constexpr std::string_view kTextAlphabet = "AaBb01+/=xyz-_:.*@#,;'\"";
// Letters, digits, then short and long values with marks, blanks and quotes
// (a value is trimmed, and one quoted in its file is what the quotes hold).
constexpr std::string_view kValueAlphabets[] = {"abcdAB", "0123", "ab01:-_* \"", "aAbB01-_+/=:%&\\' "};
constexpr std::string_view kValueLines[] = {"db:5432:*:app:", "password = ", "", "app postgres "};
constexpr std::string_view kWords[] = {
    "app",
    "password",
    "5432",
    "postgres",
    "-----BEGIN OPENSSH PRIVATE KEY-----",
    "-----END OPENSSH PRIVATE KEY-----",
    "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAI",
    "<redacted>",
};
constexpr std::string_view kBreaksAndBlanks[] = {"\n", "\r\n", "\r", " ", "\t", "\f", "\v", "  "};
constexpr std::string_view kBreaksAfterBody[] = {"\n", "\r\n", "\r", "\n\n"};

class Input {
 public:
  explicit Input(std::string_view in) : in_(in) {}
  bool empty() const { return in_.empty(); }
  unsigned char Byte() {
    const auto b = static_cast<unsigned char>(in_.front());
    in_.remove_prefix(1);
    return b;
  }
  std::string_view Rest() const { return in_; }
  bool Has(size_t n) const { return in_.size() >= n; }

 private:
  std::string_view in_;
};

struct Drawn {
  std::vector<std::string> body_lines;
  std::string body;
  std::vector<FileSecrets::Value> values;
  size_t k = 0;
  std::string text;
  std::vector<size_t> cuts;
};

bool DrawSecrets(Input& in, Drawn& d) {
  if (!in.Has(2)) return false;
  const unsigned char head = in.Byte();
  d.k = in.Byte();
  const size_t body_lines = head & 3;
  const size_t values = ((head >> 2) & 3) % 3;
  const std::string_view body_break = (head & 0x10) != 0 ? "\r\n" : "\n";
  for (size_t l = 0; l < body_lines; ++l) {
    if (in.empty()) return false;
    const size_t n = in.Byte() % 40;
    if (!in.Has(n)) return false;
    std::string line;
    for (size_t i = 0; i < n; ++i) line += kBodyAlphabet[in.Byte() % kBodyAlphabet.size()];
    d.body += line;
    d.body += body_break;
    d.body_lines.push_back(std::move(line));
  }
  for (size_t v = 0; v < values; ++v) {
    if (in.empty()) return false;
    const unsigned char kind = in.Byte();
    const std::string_view alphabet = kValueAlphabets[kind & 3];
    // Words shorter than a body's run; short ones of any kind; long ones.
    const size_t n = (kind & 3) == 3   ? 8 + (kind >> 2) % 13
                     : (kind & 3) == 2 ? 1 + (kind >> 2) % 7
                                       : 1 + (kind >> 2) % 15;
    if (!in.Has(n)) return false;
    std::string value;
    for (size_t i = 0; i < n; ++i) value += alphabet[in.Byte() % alphabet.size()];
    d.values.push_back({value, std::string(kValueLines[(kind >> 6) & 3]) + value});
  }
  return true;
}

void DrawText(Input& in, Drawn& d) {
  std::string chars;  // the body's characters, blanks and line breaks aside
  for (const std::string& line : d.body_lines) chars += line;
  size_t cursor = 0;
  for (const char c : in.Rest()) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0xFF) {
      d.cuts.push_back(d.text.size());
    } else if (b < 0x40 || (b >= 0x78 && b < 0x80)) {
      d.text += kTextAlphabet[b % kTextAlphabet.size()];
    } else if (b < 0x50 || (b >= 0x80 && b < 0xC0)) {
      for (size_t i = 0; !chars.empty() && i <= (b & 15u); ++i) {
        d.text += chars[cursor];
        cursor = (cursor + 1) % chars.size();
      }
      if (b >= 0x80) d.text += kBreaksAfterBody[(b >> 4) & 3];
    } else if (b < 0x60) {
      cursor = (b & 15u) * chars.size() / 16;
    } else if (b < 0x68) {
      if (d.values.empty()) continue;
      const std::string& value = d.values[((b >> 2) & 1) % d.values.size()].value;
      const size_t half = value.size() / 2;
      const unsigned split = b & 3;
      d.text += split < 2 ? value : value.substr(0, half) + (split == 2 ? "\n" : "\r\n") + value.substr(half);
    } else if (b < 0x70) {
      d.text += kWords[b & 7];
    } else if (b < 0x78) {
      d.text += kBreaksAndBlanks[b & 7];
    } else {
      d.text += c;
    }
  }
}

// `text`'s lines, each without its line break, and those breaks ("" after
// the last line): as the relay and Mask cut them.
void SplitLines(std::string_view text, std::vector<std::string>& lines, std::vector<std::string>& breaks) {
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') {
      line += text[i];
      continue;
    }
    const bool crlf = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
    lines.push_back(std::move(line));
    line.clear();
    breaks.emplace_back(crlf ? "\r\n" : text.substr(i, 1));
    if (crlf) ++i;
  }
  lines.push_back(std::move(line));
  breaks.emplace_back();
}

void Append(std::vector<std::string>& to, std::vector<std::string> from) {
  for (std::string& s : from) to.push_back(std::move(s));
}

// A fresh stream's lines 0..k, finished.
std::vector<std::string> PrefixFinished(const FileSecrets& secrets, const std::vector<std::string>& lines, size_t k) {
  FileSecrets::Lines stream(secrets);
  std::vector<std::string> out;
  for (size_t i = 0; i <= k; ++i) Append(out, stream.Push(lines[i]));
  Append(out, stream.Finish());
  return out;
}

// Which characters of each line a run of the body covers, by the header's
// rule, found in the body's characters themselves.
std::vector<std::vector<bool>> BodyRuns(const std::vector<std::string>& lines, std::string_view body_chars) {
  std::vector<std::vector<bool>> marks;
  for (const std::string& line : lines) marks.emplace_back(line.size(), false);
  size_t first = 0;
  while (first < lines.size()) {
    size_t last = first;  // the lines up to the next empty one
    std::string chars;
    std::vector<std::pair<size_t, size_t>> at;  // line and character of each of chars
    while (last < lines.size() && !lines[last].empty()) {
      for (size_t i = 0; i < lines[last].size(); ++i) at.emplace_back(last, i);
      chars += lines[last++];
    }
    for (size_t p = 0; p + kMinBodyRun <= chars.size(); ++p) {
      if (body_chars.find(std::string_view(chars).substr(p, kMinBodyRun)) == std::string_view::npos) continue;
      for (size_t q = p; q < p + kMinBodyRun; ++q) marks[at[q].first][at[q].second] = true;
    }
    first = last + 1;
  }
  return marks;
}

std::string MaskMarked(std::string_view line, const std::vector<bool>& marks) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (!marks[i]) {
      out += line[i];
    } else if (i == 0 || !marks[i - 1]) {
      out += kFileSecretMask;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(fuzz::Text(data, size));
  Drawn d;
  if (!DrawSecrets(in, d)) return 0;
  DrawText(in, d);

  FileSecrets secrets;
  secrets.AddValues(d.values);
  if (!d.body.empty()) secrets.AddKeyBody(d.body);
  const std::string whole = secrets.Mask(d.text);

  // The values masked everywhere, as a stream over the pieces.
  std::string masked;
  {
    platform::text::SecretStream stream(secrets.anywhere());
    size_t from = 0;
    for (const size_t cut : d.cuts) {
      masked += stream.Feed(std::string_view(d.text).substr(from, cut - from));
      from = cut;
    }
    masked += stream.Feed(std::string_view(d.text).substr(from));
    masked += stream.Finish();
  }
  FUZZ_CHECK(masked == secrets.anywhere().Mask(d.text));

  std::vector<std::string> lines;
  std::vector<std::string> breaks;
  SplitLines(masked, lines, breaks);
  const size_t k = d.k % lines.size();

  // Line by line, with Held looked at after line k.
  FileSecrets::Lines stream(secrets);
  std::vector<std::string> out;
  for (size_t i = 0; i < lines.size(); ++i) {
    Append(out, stream.Push(lines[i]));
    if (i != k) continue;
    std::vector<std::string> held = out;
    Append(held, stream.Held());
    FUZZ_CHECK(held == PrefixFinished(secrets, lines, k));
  }
  Append(out, stream.Finish());
  FUZZ_CHECK(out.size() == lines.size());
  std::string joined;
  for (size_t i = 0; i < out.size(); ++i) joined += out[i] + breaks[i];
  FUZZ_CHECK(joined == whole);

  // Finished, the stream takes the text anew.
  std::vector<std::string> again;
  for (const std::string& line : lines) Append(again, stream.Push(line));
  Append(again, stream.Finish());
  FUZZ_CHECK(again == out);

  // Given up after line k.
  FileSecrets::Lines given_up(secrets);
  std::vector<std::string> early;
  for (size_t i = 0; i <= k; ++i) Append(early, given_up.Push(lines[i]));
  Append(early, given_up.GiveUp());
  FUZZ_CHECK(early == PrefixFinished(secrets, lines, k));
  std::vector<std::string> late;
  for (size_t i = k + 1; i < lines.size(); ++i) Append(late, given_up.Push(lines[i]));
  Append(late, given_up.Finish());
  FUZZ_CHECK(std::equal(late.begin(), late.end(), out.begin() + static_cast<std::ptrdiff_t>(k + 1), out.end()));

  // Against the references that hold nothing back.
  FileSecrets words;
  words.AddValues(d.values);
  for (const std::string& line : d.body_lines) {
    if (!line.empty() && line.size() < kMinBodyRun) words.AddKeyBody(line);
  }
  std::string body_chars;
  for (const std::string& line : d.body_lines) body_chars += line;
  const std::vector<std::vector<bool>> runs = BodyRuns(lines, body_chars);
  FileSecrets::Lines word_lines(words);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::vector<std::string> word_out = word_lines.Push(lines[i]);
    Append(word_out, word_lines.Finish());
    FUZZ_CHECK(word_out.size() == 1);
    const bool has_run = std::find(runs[i].begin(), runs[i].end(), true) != runs[i].end();
    if (!has_run || IsPublicKeyLine(lines[i])) {
      FUZZ_CHECK(out[i] == word_out[0]);
    } else if (word_out[0] == lines[i]) {
      FUZZ_CHECK(out[i] == MaskMarked(lines[i], runs[i]));
    }
  }
  return 0;
}
