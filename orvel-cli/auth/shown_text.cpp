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

// Whether the body of a JSON string holds an escaped line break ("\n",
// "\r", "\u000a", "\u000d"). The mask finds every JSON escape of a token's
// own characters in the escaped text, but a break laid into a token is a
// form of it only while it is a break: such a string is masked decoded.
bool HoldsEscapedBreak(std::string_view body) {
  for (size_t i = body.find('\\'); i != std::string_view::npos && i + 1 < body.size(); i = body.find('\\', i + 2)) {
    const char e = body[i + 1];
    if (e == 'n' || e == 'r') return true;
    if (e == 'u' && i + 6 <= body.size()) {
      const std::string_view hex = body.substr(i + 2, 4);
      if (hex.substr(0, 3) == "000" && (hex[3] == 'a' || hex[3] == 'A' || hex[3] == 'd' || hex[3] == 'D')) return true;
    }
  }
  return false;
}

// Every string literal of `json` that holds an escaped break masked as
// decoded text (and written again when the mask changed it); with
// `escape_unsafe`, UnsafeCharacter escaped.
std::string RewriteStrings(std::string_view json, const KnownSecrets& secrets, bool escape_unsafe) {
  std::string out;
  out.reserve(json.size());
  std::string decoded;
  std::string quoted;
  size_t i = 0;
  while (i < json.size()) {
    const size_t quote = json.find('"', i);
    if (quote == std::string_view::npos) break;
    out.append(json.substr(i, quote - i));
    size_t end = quote + 1;
    while (end < json.size() && json[end] != '"') end += json[end] == '\\' ? 2 : 1;
    end = std::min(end + 1, json.size());
    std::string_view literal = json.substr(quote, end - quote);
    if (!secrets.empty() && literal.size() >= 2 && HoldsEscapedBreak(literal.substr(1, literal.size() - 2))) {
      decoded.clear();
      platform::json::AppendUnescaped(&decoded, literal.substr(1, literal.size() - 2));
      std::string masked = secrets.Mask(decoded);
      if (masked != decoded) {
        quoted.clear();
        platform::json::AppendQuoted(&quoted, masked, /*escape_html=*/true);
        literal = quoted;
      }
    }
    if (escape_unsafe) {
      AppendLiteral(&out, literal);
    } else {
      out.append(literal);
    }
    i = end;
  }
  out.append(json.substr(std::min(i, json.size())));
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
