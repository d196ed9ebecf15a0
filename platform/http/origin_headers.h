// -----------------------------------------------------------------------------
// File: origin_headers.h
// -----------------------------------------------------------------------------
//
// Which request headers may follow a redirect to another origin (another
// scheme, host or port than the first URL's). A credential is meant for the
// server it was given for: an Authorization, a cookie or an API key in a
// custom header (X-Api-Key, Private-Token, ...) must never reach a server
// that merely answered with a Location. No list of credential headers can be
// complete, so the rule is the other way round: only the headers of content
// negotiation, caching and ranges go along, since they never carry one.
//
// Example:
//
//   KeptAcrossOrigins("Accept");         // true
//   KeptAcrossOrigins("authorization");  // false
//   KeptAcrossOrigins("X-Api-Key");      // false
//
// Stateless and thread-safe.

#ifndef PLATFORM_HTTP_ORIGIN_HEADERS_H_
#define PLATFORM_HTTP_ORIGIN_HEADERS_H_

#include <string_view>

namespace platform::http {

// Whether the request header `name` (any ASCII case) may be sent to an origin
// other than the first: Accept, Accept-Charset, Accept-Encoding,
// Accept-Language, Cache-Control, Content-Language, Content-Type, If-Match,
// If-Modified-Since, If-None-Match, If-Range, If-Unmodified-Since, Pragma,
// Range and User-Agent. Any other is false.
bool KeptAcrossOrigins(std::string_view name);

}  // namespace platform::http

#endif  // PLATFORM_HTTP_ORIGIN_HEADERS_H_
