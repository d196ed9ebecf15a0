/*
 * Parses URLs into Url fields, and escapes, unescapes and strips credentials from URL text.
 * ParseUrl cuts parts off in a fixed order (fragment, scheme, query, then the "//" authority for
 * ParseAuthority) and the remainder is the path. The three credential helpers locate user
 * information alike, through UserInfoEnd after a "://".
 */
#include "platform/http/url.h"

#include <algorithm>
#include <string>

#include "platform/text/hex.h"
#include "platform/text/utf8.h"

namespace platform::http {
namespace {

using text::HexValue;

constexpr char kHex[] = "0123456789ABCDEF";

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUnreserved(char c) { return IsAlpha(c) || IsDigit(c) || c == '-' || c == '_' || c == '.' || c == '~'; }

void AppendEscaped(std::string* out, unsigned char c) {
  out->push_back('%');
  out->push_back(kHex[c >> 4]);
  out->push_back(kHex[c & 15]);
}

// The scheme of `rest` when it starts with one ("https:"), else "".
std::string_view SchemeOf(std::string_view rest) {
  // The scheme must end at a colon before any "/", "?" or "#" and start with a letter; "a/b:c" and
  // "1x:y" have none and stay path text.
  size_t colon = rest.find_first_of(":/?#");
  if (colon == std::string_view::npos || rest[colon] != ':' || colon == 0) return {};
  if (!IsAlpha(rest[0])) return {};
  for (char c : rest.substr(0, colon)) {
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return rest.substr(0, colon);
}

Status ParseAuthority(std::string_view authority, Url* url) {
  // The last "@" splits, so in "a@b@host" the user information is "a@b".
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    url->user_info = std::string(authority.substr(0, at));
    authority.remove_prefix(at + 1);
  }
  std::string_view port_part;
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return Error("missing ']' in host", kInvalidArgument);
    url->host = std::string(authority.substr(1, close - 1));
    port_part = authority.substr(close + 1);
    if (!port_part.empty() && port_part[0] != ':') {
      return Error("invalid port \"" + std::string(port_part) + "\" after host", kInvalidArgument);
    }
  } else {
    // Without brackets the last colon starts the port: "h:8080" gives host "h" and port "8080";
    // with no colon substr keeps the whole authority as host.
    size_t colon = authority.rfind(':');
    url->host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port_part = authority.substr(colon);
  }
  if (!port_part.empty()) {
    std::string_view digits = port_part.substr(1);
    // An empty port passes this check, so "h:" is accepted with port "".
    if (!std::all_of(digits.begin(), digits.end(), IsDigit)) {
      return Error("invalid port \"" + std::string(port_part) + "\" after host", kInvalidArgument);
    }
    url->port = std::string(digits);
  }
  return OkStatus();
}

// Where the user information of the authority that starts at text[start]
// ends (the position of its last "@"), or npos when it has none. The
// authority ends at any byte of `ends`.
size_t UserInfoEnd(std::string_view text, size_t start, std::string_view ends) {
  size_t end = text.find_first_of(ends, start);
  if (end == std::string_view::npos) end = text.size();
  const size_t at = text.substr(start, end - start).rfind('@');
  return at == std::string_view::npos ? at : start + at;
}

}  // namespace

std::string Url::HostPort() const {
  // A host with a colon gets its brackets back: host "::1", port "80" gives "[::1]:80".
  std::string out = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (!port.empty()) out += ":" + port;
  return out;
}

Result<Url> ParseUrl(std::string_view text) {
  if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
    return Error("invalid control character in URL", kInvalidArgument);
  }
  if (!text.empty() && text[0] == ':') return Error("missing protocol scheme", kInvalidArgument);
  Url url;
  std::string_view rest = text;
  // The fragment is cut first so a "?" inside it is not taken for the query.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (std::string_view scheme = SchemeOf(rest); !scheme.empty()) {
    url.scheme = text::AsciiLower(scheme);
    rest.remove_prefix(scheme.size() + 1);
  }
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    url.raw_query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (rest.substr(0, 2) == "//") {
    url.has_authority = true;
    rest.remove_prefix(2);
    size_t slash = rest.find('/');
    PLATFORM_RETURN_IF_ERROR(ParseAuthority(rest.substr(0, slash), &url));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  url.path = std::string(rest);
  return url;
}

std::string RedactUrl(std::string_view text, const UrlMask& mask) {
  // With url_syntax_ends set, "?", "#", "<" and ">" also end an authority; otherwise only "/",
  // whitespace and quotes do.
  const std::string_view ends = mask.url_syntax_ends ? "/?# \t\r\n\"'<>" : "/ \t\r\n\"'";
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (true) {
    size_t sep = text.find("://", pos);
    if (sep == std::string_view::npos) break;
    size_t start = sep + 3;
    // In a message, the URL also ends where the text around it goes on.
    size_t at = UserInfoEnd(text, start, ends);
    out.append(text.substr(pos, start - pos));
    if (at != std::string_view::npos) {
      out.append(mask.text);
      pos = at;  // keeps the "@"
    } else {
      pos = start;
    }
  }
  out.append(text.substr(pos));
  return out;
}

std::string WithoutUserInfo(std::string_view url) {
  const size_t sep = url.find("://");
  if (sep == std::string_view::npos) return std::string(url);
  const size_t start = sep + 3;
  const size_t at = UserInfoEnd(url, start, "/?#");
  if (at == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, start));
  out.append(url.substr(at + 1));
  return out;
}

std::vector<std::string> UserInfoCredentials(std::string_view url) {
  const size_t sep = url.find("://");
  if (sep == std::string_view::npos) return {};
  const size_t start = sep + 3;
  const size_t at = UserInfoEnd(url, start, "/?#");
  if (at == std::string_view::npos) return {};
  const std::string_view info = url.substr(start, at - start);
  const size_t colon = info.find(':');
  std::vector<std::string> out;
  // User and password are each returned, followed by their decoded form when it differs and is
  // non-empty: "a%40b:pw" gives "a%40b", "a@b", "pw". A bad escape yields only the raw part.
  for (std::string_view part : {info.substr(0, colon), colon == std::string_view::npos ? "" : info.substr(colon + 1)}) {
    if (part.empty()) continue;
    out.emplace_back(part);
    if (auto decoded = Unescape(part); decoded.ok() && *decoded != part && !decoded->empty()) {
      out.push_back(std::move(*decoded));
    }
  }
  return out;
}

std::string QueryEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    // Example: "a b&c" becomes "a+b%26c".
    if (IsUnreserved(c)) {
      out.push_back(c);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      AppendEscaped(&out, static_cast<unsigned char>(c));
    }
  }
  return out;
}

std::string PathEscape(std::string_view s) {
  static constexpr std::string_view kKept = "$&+:=@";
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    // Unlike QueryEscape, "/" and space are escaped here: "a/b c" gives "a%2Fb%20c".
    if (IsUnreserved(c) || kKept.find(c) != std::string_view::npos) {
      out.push_back(c);
    } else {
      AppendEscaped(&out, static_cast<unsigned char>(c));
    }
  }
  return out;
}

Result<std::string> Unescape(std::string_view s, bool plus_as_space) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      int hi = i + 1 < s.size() ? HexValue(s[i + 1]) : -1;
      int lo = i + 2 < s.size() ? HexValue(s[i + 2]) : -1;
      if (hi < 0 || lo < 0) {
        // The escape shown is clipped at the end of s, so a trailing "%4" is reported as "%4".
        return Error("invalid URL escape \"" + std::string(s.substr(i, 3)) + "\"", kInvalidArgument);
      }
      // Two hex digits make one byte: "%41" gives "A"; i then skips them.
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+' && plus_as_space) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace platform::http
