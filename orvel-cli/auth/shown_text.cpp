#include "orvel-cli/auth/shown_text.h"

#include <algorithm>

#include "orvel-cli/auth/output_secrets.h"
#include "platform/json/json.h"
#include "platform/json/raw_index.h"
#include "platform/text/visible_text.h"

namespace orvel::auth {
namespace {

using platform::text::KnownSecrets;

std::string Masked(std::string_view text, const KnownSecrets& secrets) {
  return secrets.empty() ? std::string(text) : secrets.Mask(text);
}

void AppendEscape(std::string* out, unsigned code) {
  static constexpr char kHex[] = "0123456789abcdef";
  out->append("\\u");
  for (int shift = 12; shift >= 0; shift -= 4) out->push_back(kHex[(code >> shift) & 0xF]);
}

// The code point of a raw character the JSON writer leaves as it is but a
// terminal obeys (DEL, C1, a bidirectional mark or override) starting at
// `p[i]`, with its length in bytes; 0 when there is none.
size_t UnsafeCharacter(std::string_view p, size_t i, unsigned* code) {
  const auto byte = [&](size_t k) { return k < p.size() ? static_cast<unsigned char>(p[k]) : 0u; };
  const unsigned b0 = byte(i);
  if (b0 == 0x7F) {
    *code = 0x7F;
    return 1;
  }
  if (b0 == 0xC2 && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F) {
    *code = byte(i + 1);
    return 2;
  }
  if (b0 == 0xD8 && byte(i + 1) == 0x9C) {  // U+061C, the Arabic letter mark
    *code = 0x061C;
    return 2;
  }
  if (b0 != 0xE2) return 0;
  const unsigned c = 0x2000 | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
  if ((byte(i + 1) & 0xC0) != 0x80 || (byte(i + 2) & 0xC0) != 0x80) return 0;
  const bool bidi = c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
  if (!bidi) return 0;
  *code = c;
  return 3;
}

// Appends the string literal `literal` (quotes included) with the
// characters above escaped.
void AppendLiteral(std::string* out, std::string_view literal) {
  size_t run = 0;
  for (size_t i = 0; i < literal.size();) {
    unsigned code = 0;
    const size_t len = static_cast<unsigned char>(literal[i]) >= 0x7F ? UnsafeCharacter(literal, i, &code) : 0;
    if (len == 0) {
      ++i;
      continue;
    }
    out->append(literal.substr(run, i - run));
    AppendEscape(out, code);
    i += len;
    run = i;
  }
  out->append(literal.substr(run));
}

// Whether the body of a JSON string holds an escape that hides a form of a
// token from the mask of the escaped text: a line break ("\n", "\r",
// "\u000a", "\u000d"), since a break laid into a token is a form of it only
// while it is a break, or an ampersand ("\u0026", as JSON writers escape it),
// since it starts each HTML reference of a token's characters. The mask finds
// every JSON escape of a token's own characters, but not an escape of the
// text of another form: such a string is masked decoded.
bool HidesAForm(std::string_view body) {
  for (size_t i = body.find('\\'); i != std::string_view::npos && i + 1 < body.size(); i = body.find('\\', i + 2)) {
    const char e = body[i + 1];
    if (e == 'n' || e == 'r') return true;
    if (e == 'u' && i + 6 <= body.size()) {
      const std::string_view hex = body.substr(i + 2, 4);
      const char last = static_cast<char>(hex[3] | 0x20);
      if (hex.substr(0, 3) == "000" && (last == 'a' || last == 'd')) return true;
      if (hex.substr(0, 3) == "002" && hex[3] == '6') return true;
    }
  }
  return false;
}

// Whether `literal` holds a character UnsafeCharacter escapes: all of them
// start with one of four bytes.
bool HoldsUnsafe(std::string_view literal) {
  return std::any_of(literal.begin(), literal.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == 0x7F || b == 0xC2 || b == 0xD8 || b == 0xE2;
  });
}

// The end of the string literal that starts with the quote at `quote`: just
// after its closing quote, or the end of `json`.
size_t LiteralEnd(std::string_view json, size_t quote) {
  for (size_t close = json.find('"', quote + 1); close != std::string_view::npos; close = json.find('"', close + 1)) {
    size_t backslashes = 0;
    while (json[close - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return close + 1;
  }
  return json.size();
}

// Every string literal of `json` that HidesAForm masked as
// decoded text (and written again when the mask changed it); with
// `escape_unsafe`, UnsafeCharacter escaped. Text that needs neither is
// copied in whole runs.
std::string RewriteStrings(std::string_view json, const KnownSecrets& secrets, bool escape_unsafe) {
  std::string out;
  out.reserve(json.size());
  std::string decoded;
  std::string quoted;
  size_t copied = 0;  // json before this is in out
  for (size_t quote = json.find('"'); quote != std::string_view::npos; quote = json.find('"', quote)) {
    const size_t end = LiteralEnd(json, quote);
    std::string_view literal = json.substr(quote, end - quote);
    const std::string_view body = literal.substr(1, literal.size() >= 2 ? literal.size() - 2 : 0);
    bool changed = false;
    if (!secrets.empty() && HidesAForm(body)) {
      decoded.clear();
      platform::json::AppendUnescaped(&decoded, body);
      const std::string masked = secrets.Mask(decoded);
      if (masked != decoded) {
        quoted.clear();
        platform::json::AppendQuoted(&quoted, masked, /*escape_html=*/true);
        literal = quoted;
        changed = true;
      }
    }
    if (changed || (escape_unsafe && HoldsUnsafe(literal))) {
      out.append(json.substr(copied, quote - copied));
      if (escape_unsafe) {
        AppendLiteral(&out, literal);
      } else {
        out.append(literal);
      }
      copied = end;
    }
    quote = end;
  }
  out.append(json.substr(copied));
  return out;
}

}  // namespace

std::string MaskedRaw(std::string_view text) { return Masked(text, *ProcessOutputSecrets().Current()); }

std::string ShownText(std::string_view text) { return platform::text::MakeVisible(MaskedRaw(text)); }

std::string ShownLines(std::string_view text) { return platform::text::MakeVisibleKeepingLines(MaskedRaw(text)); }

std::string ShownJSON(std::string_view json) { return ShownJSON(json, *ProcessOutputSecrets().Current()); }

std::string ShownJSON(std::string_view json, const KnownSecrets& secrets) {
  return RewriteStrings(json, secrets, /*escape_unsafe=*/true);
}

std::string MaskedJSON(std::string_view json) {
  return RewriteStrings(json, *ProcessOutputSecrets().Current(), /*escape_unsafe=*/false);
}

std::string MaskThenCut(std::string_view text, size_t max_bytes) {
  return MaskThenCut(text, max_bytes, *ProcessOutputSecrets().Current());
}

std::string MaskThenCut(std::string_view text, size_t max_bytes, const KnownSecrets& secrets) {
  std::string out = Masked(text, secrets);
  if (out.size() <= max_bytes) return out;
  size_t cut = max_bytes;
  while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
  out.resize(cut);
  return out;
}

}  // namespace orvel::auth
