/*
 * Tells whether a request header may go along on a redirect to another origin, by looking its name
 * up in an allow-list.
 */
#include "platform/http/origin_headers.h"

#include "platform/text/utf8.h"

namespace platform::http {

bool KeptAcrossOrigins(std::string_view name) {
  static constexpr std::string_view kKept[] = {
      "Accept",       "Accept-Charset", "Accept-Encoding",   "Accept-Language", "Cache-Control", "Content-Language",
      "Content-Type", "If-Match",       "If-Modified-Since", "If-None-Match",   "If-Range",      "If-Unmodified-Since",
      "Pragma",       "Range",          "User-Agent"};
  // Case is ignored, so "range" passes; any unlisted name, empty included, is false.
  for (std::string_view kept : kKept) {
    if (text::EqualFoldAscii(name, kept)) return true;
  }
  return false;
}

}  // namespace platform::http
