// -----------------------------------------------------------------------------
// File: loopback_message.h
// -----------------------------------------------------------------------------
//
// The two messages of the loopback listener (loopback_listener.h): the head
// of a request as it is parsed off the wire, and the answer as it is put on
// it. Only what a one-request-per-connection HTTP/1.1 server needs: no
// request bodies, no keep-alive, no chunked answers.
//
// Example:
//
//   auto request = ParseRequestHead("GET /cb?code=a+b&state=s HTTP/1.1\r\nHost: x");
//   request->path;              // "/cb"
//   request->Query("code");     // "a b"
//   std::string wire = FormatResponse({.status = 404}, /*with_body=*/true);
//   // "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"
//
// Pure functions and plain values; safe from any thread.

#ifndef PLATFORM_HTTP_LOOPBACK_MESSAGE_H_
#define PLATFORM_HTTP_LOOPBACK_MESSAGE_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/headers.h"
#include "platform/result.h"

namespace platform::http {

struct LoopbackRequest {
  std::string method{};     // "GET"
  std::string target{};     // as sent: "/oauth/callback?code=x"
  std::string path{};       // the target before "?", percent-decoded
  std::string raw_query{};  // between "?" and "#", as sent
  // Every key=value pair of the query in order, both sides decoded ("+" is a
  // blank; a "%" not followed by two hex digits stays as it is). A pair
  // without "=" has an empty value; empty pairs ("a&&b") are skipped.
  std::vector<std::pair<std::string, std::string>> query{};
  Headers headers{};

  // The first value of `key` in the query, or "" when it is absent.
  std::string Query(std::string_view key) const;
};

struct LoopbackResponse {
  int status = 200;
  // Sent after the Connection and Content-Length fields, which the listener
  // writes itself (a handler's own values of these two are dropped).
  Headers headers{};
  std::string body{};
};

// Parses a request head: the request line and the header lines, separated by
// CRLF, without the blank line that ends the head. The method must be one of
// GET, HEAD, POST, PUT, PATCH, DELETE and OPTIONS; the version HTTP/1.0 or
// HTTP/1.1; every header line "name: value" with a token name and no control
// character but the tab. Blanks between the three parts of the request line
// may repeat. Error (kInvalidArgument): "malformed request head: <what>",
// which the listener answers with 400.
Result<LoopbackRequest> ParseRequestHead(std::string_view head);

// The bytes of `response` on the wire: "HTTP/1.1 <code> <reason>", then
// "Connection: close", "Content-Length: <body size>", the response's own
// headers and, when `with_body` (false answers a HEAD), the body.
std::string FormatResponse(const LoopbackResponse& response, bool with_body);

}  // namespace platform::http

#endif  // PLATFORM_HTTP_LOOPBACK_MESSAGE_H_
