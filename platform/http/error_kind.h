// -----------------------------------------------------------------------------
// File: error_kind.h
// -----------------------------------------------------------------------------
//
// The kinds of failure an HTTP exchange can end in. Every error the client
// returns carries, on its outer layer, the code of its kind, so callers can
// tell a time-out from a refused connection without reading texts:
//
//   auto r = client.Do(ctx, request);
//   if (!r.ok() && ErrorKind(r.error()) == "timeout") ...
//   if (!r.ok() && r.error().Is(kErrConnect)) ...
//
// The error texts read "<METHOD> \"<url>\": <cause>", with the URL's user
// name and password masked; the cause is the transport's own message (a
// libcurl text, "context canceled", "stopped after 10 redirects", ...).

#ifndef PLATFORM_HTTP_ERROR_KIND_H_
#define PLATFORM_HTTP_ERROR_KIND_H_

#include <string_view>

#include "platform/error.h"

namespace platform::http {

// The request ran into a time limit: the client's own limit per attempt, a
// context deadline, or a time-out inside the transport.
inline constexpr std::string_view kErrTimeout = platform::kTimeout;
// No connection to the server (or the proxy) could be set up: refused, name
// not resolved, TLS handshake failed.
inline constexpr std::string_view kErrConnect = "http_connect";
// Sending the request or receiving the response head failed.
inline constexpr std::string_view kErrRequest = "http_request";
// Reading the response body failed after the head had arrived (the stream
// broke off).
inline constexpr std::string_view kErrBody = "http_body";
// The response body could not be decoded (bad gzip data).
inline constexpr std::string_view kErrDecode = "http_decode";
// Anything else: a malformed URL, an unsupported scheme, an invalid header,
// too many redirects, a refused redirect, a cancelled context.
inline constexpr std::string_view kErrOther = "http_other";

// The kind of `error` as one of "timeout", "connect", "request", "body",
// "decode", "other": the first of these (in this order) whose code appears
// anywhere in the error's chain. An error that carries no kind code (one that
// did not come from this client) gives "other".
std::string_view ErrorKind(const Error& error);

}  // namespace platform::http

#endif  // PLATFORM_HTTP_ERROR_KIND_H_
