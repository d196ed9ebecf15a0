/*
 * Maps between file extensions and media types, and parses media types. A table sorted by
 * extension serves lookups in both directions. A small parser accepts a token, an optional
 * "/token", and optional "; name=value" parameters, and returns only the lower-cased bare type, so
 * parameters and letter case do not affect lookups. ExtensionFromMediaType checks a few exact
 * aliases before the table. All functions are pure and read only constexpr data.
 */
#include "kelvar/model/openai_api/media_type.h"

#include <array>
#include <utility>

#include "platform/text/utf8.h"

namespace kelvar::model::openai_api {
namespace {

// Both members view string literals, so the table needs no allocation and can be constexpr.
struct Entry {
  std::string_view ext;
  std::string_view type;
};

// The extensions the system knows, with their media types.
constexpr std::array<Entry, 53> kTable = {{
    {".aac", "audio/aac"},
    {".avi", "video/x-msvideo"},
    {".avif", "image/avif"},
    {".bmp", "image/bmp"},
    {".css", "text/css"},
    {".csv", "text/csv"},
    {".doc", "application/msword"},
    {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {".flac", "audio/flac"},
    {".gif", "image/gif"},
    {".heic", "image/heic"},
    {".htm", "text/html"},
    {".html", "text/html"},
    {".ico", "image/x-icon"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".js", "text/javascript"},
    {".json", "application/json"},
    {".m4a", "audio/mp4"},
    {".m4v", "video/x-m4v"},
    {".md", "text/markdown"},
    {".mjs", "text/javascript"},
    {".mkv", "video/x-matroska"},
    {".mov", "video/quicktime"},
    {".mp3", "audio/mpeg"},
    {".mp4", "video/mp4"},
    {".mpeg", "video/mpeg"},
    {".mpg", "video/mpeg"},
    {".oga", "audio/ogg"},
    {".ogg", "audio/ogg"},
    {".ogv", "video/ogg"},
    {".opus", "audio/opus"},
    {".pdf", "application/pdf"},
    {".png", "image/png"},
    {".ppt", "application/vnd.ms-powerpoint"},
    {".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {".rtf", "application/rtf"},
    {".svg", "image/svg+xml"},
    {".tar", "application/x-tar"},
    {".tif", "image/tiff"},
    {".tiff", "image/tiff"},
    {".tsv", "text/tab-separated-values"},
    {".txt", "text/plain"},
    {".wasm", "application/wasm"},
    {".wav", "audio/wav"},
    {".weba", "audio/webm"},
    {".webm", "video/webm"},
    {".webp", "image/webp"},
    {".xls", "application/vnd.ms-excel"},
    {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {".xml", "text/xml"},
    {".yaml", "application/yaml"},
    {".zip", "application/zip"},
}};

// A strict "<" also rejects duplicate extensions, so the static_assert breaks the build if an
// entry is added out of order or twice.
constexpr bool SortedByExtension() {
  for (size_t i = 1; i < kTable.size(); ++i) {
    if (!(kTable[i - 1].ext < kTable[i].ext)) return false;
  }
  return true;
}
static_assert(SortedByExtension(), "ExtensionFromMediaType relies on the order");

// A token character is printable ASCII above the space and not one of the separators. '/' is a
// separator, so the type and subtype are read as two tokens.
bool IsTokenChar(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u >= 0x7f) return false;
  return std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

// Splits a leading token off `*s`.
std::string_view ConsumeToken(std::string_view* s) {
  // May return an empty token; every caller treats empty as a parse failure.
  size_t n = 0;
  while (n < s->size() && IsTokenChar((*s)[n])) ++n;
  std::string_view token = s->substr(0, n);
  s->remove_prefix(n);
  return token;
}

// Only spaces and tabs count as blanks here.
void SkipBlanks(std::string_view* s) {
  while (!s->empty() && (s->front() == ' ' || s->front() == '\t')) s->remove_prefix(1);
}

// A quoted string at the start of `*s`; false when it is not closed.
bool ConsumeQuoted(std::string_view* s) {
  // The precondition is that (*s)[0] is the opening quote, so the scan starts at 1. A backslash
  // skips the next character, so \" does not close the string. When it is unclosed, `*s` is left
  // untouched.
  for (size_t i = 1; i < s->size(); ++i) {
    if ((*s)[i] == '\\') {
      ++i;
    } else if ((*s)[i] == '"') {
      s->remove_prefix(i + 1);
      return true;
    }
  }
  return false;
}

// "; name=value" parameters, each value a token or a quoted string.
bool ValidParameters(std::string_view s) {
  // Each pass consumes one "; name=value", with blanks allowed around ';' and '='. Anything that
  // does not start with ';' fails, so "; charset" fails because the '=' is missing.
  while (true) {
    SkipBlanks(&s);
    if (s.empty()) return true;
    if (s.front() != ';') return false;
    s.remove_prefix(1);
    SkipBlanks(&s);
    if (s.empty()) return true;  // a trailing ";" is tolerated
    if (ConsumeToken(&s).empty()) return false;
    SkipBlanks(&s);
    if (s.empty() || s.front() != '=') return false;
    s.remove_prefix(1);
    SkipBlanks(&s);
    if (!s.empty() && s.front() == '"') {
      if (!ConsumeQuoted(&s)) return false;
    } else if (ConsumeToken(&s).empty()) {
      return false;
    }
  }
}

}  // namespace

// The bare type is the text before the first ';', trimmed. It must be a token or token/token with
// nothing after it. For " text/html ; charset=\"utf-8\"", the bare "text/html" is returned once
// the parameters have been checked.
std::optional<std::string> ParseMediaType(std::string_view text) {
  const size_t semi = text.find(';');
  std::string_view bare = platform::text::TrimSpace(text.substr(0, semi));
  std::string_view rest = bare;
  if (ConsumeToken(&rest).empty()) return std::nullopt;
  if (!rest.empty()) {
    if (rest.front() != '/') return std::nullopt;
    rest.remove_prefix(1);
    if (ConsumeToken(&rest).empty() || !rest.empty()) return std::nullopt;
  }
  // Parameters are checked only when a ';' is present; they are never part of the result.
  if (semi != std::string_view::npos && !ValidParameters(text.substr(semi))) return std::nullopt;
  return platform::text::AsciiLower(bare);
}

// Empty input stays empty. Text that does not parse is returned as it is, not lower-cased ("a b"
// stays "a b").
std::string NormalizedContentType(std::string_view text) {
  if (text.empty()) return {};
  if (auto bare = ParseMediaType(text)) return std::move(*bare);
  return std::string(text);
}

// A linear scan that expects the leading dot; lowering first makes ".JPG" find "image/jpeg".
std::string TypeByExtension(std::string_view ext) {
  const std::string lower = platform::text::AsciiLower(ext);
  for (const Entry& e : kTable) {
    if (e.ext == lower) return std::string(e.type);
  }
  return {};
}

// The aliases are compared against the whole lowered text. Anything else is parsed so that
// parameters drop away before the table scan, and text that does not parse has no extension.
std::string ExtensionFromMediaType(std::string_view media_type) {
  const std::string lower = platform::text::AsciiLower(media_type);
  if (lower == "audio/mp3" || lower == "audio/mpeg") return ".mp3";
  if (lower == "audio/wav" || lower == "audio/wave" || lower == "audio/x-wav") return ".wav";
  if (lower == "video/mp4") return ".mp4";
  auto bare = ParseMediaType(lower);
  if (!bare) return {};
  // The table is sorted by extension, so the first match is the smallest.
  for (const Entry& e : kTable) {
    if (e.type == *bare) return std::string(e.ext);
  }
  return {};
}

// Only the last path element is searched, so a dot in a directory is never taken. The extension
// keeps its dot and is lowered: "/tmp/photo.Png" gives ".png".
std::string ExtensionOfName(std::string_view name) {
  const size_t slash = name.rfind('/');
  std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return {};
  return platform::text::AsciiLower(base.substr(dot));
}

// Gives "" when the name has no extension or one the table does not list.
std::string MediaTypeFromName(std::string_view name) { return TypeByExtension(ExtensionOfName(name)); }

}  // namespace kelvar::model::openai_api
