// -----------------------------------------------------------------------------
// File: request_tool.h
// -----------------------------------------------------------------------------
//
// The http_request tool: one HTTP request per call, answered with one text
// of the status line, a few chosen response headers and the body (a preview
// when it is long). HTTP error statuses are answers, not failures; every
// failure is the result's error text beginning "http_request: ", whatever
// name the tool is registered under.
//
// What a request may do: http and https only (also on redirects, at most 10),
// the configured methods, the allowed hosts (also on redirects) when a list
// is set; headers with CR, LF or NUL or names that are not tokens are refused
// before anything is sent, and no header name or value is ever shown in an
// error. A redirect to another origin takes along only the headers that
// never carry credentials (platform/http/origin_headers.h, the rule of every
// client): a key the model was given for one server never reaches another.
// At most max_response_body_bytes of an answer are read; the rest is never
// read, so an endless answer costs no more memory than that. The body is cut, on reading and for a preview, between
// characters, never inside one.
//
// Example:
//
//   registry.Replace(MakeTool(WithDefaults(cfg), client));
//   // the model calls http_request {"url":"https://example.com/"} and reads
//   // "HTTP 200 OK\nHeaders:\nContent-Type: text/html\nBody:\n<html>..."
//
// The definition is immutable and may be invoked from several tool tasks at
// once; they share the client, which allows that.

#ifndef KELVAR_MIDDLEWARE_HTTP_TOOL_REQUEST_TOOL_H_
#define KELVAR_MIDDLEWARE_HTTP_TOOL_REQUEST_TOOL_H_

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "kelvar/middleware/http_tool/config.h"
#include "kelvar/tool/args.h"
#include "kelvar/tool/definition.h"
#include "platform/http/client.h"
#include "platform/result.h"

namespace kelvar::middleware::http_tool {

struct RequestArgs {
  std::string method;
  std::string url;
  std::map<std::string, std::string> headers;
  std::string body;
  nlohmann::json json;  // null when absent

  static auto Fields() {
    using tool::Field;
    return tool::Fields(
        Field("Method", &RequestArgs::method, {.json = "method", .description = "HTTP method. Defaults to GET."}),
        Field("URL", &RequestArgs::url, {.json = "url", .description = "Target URL.", .required = true}),
        Field("Headers", &RequestArgs::headers, {.json = "headers", .description = "Optional request headers."}),
        Field("Body", &RequestArgs::body, {.json = "body", .description = "Optional raw request body."}),
        Field("JSON", &RequestArgs::json,
              {.json = "json",
               .description = "Optional JSON request body. When provided, Content-Type defaults to "
                              "application/json."}));
  }
};

// The tool under cfg.tool_name and cfg.description (defaults applied),
// sending through `client`.
tool::DefinitionPtr MakeTool(const Config& cfg, platform::http::Client client);

// The body to send and its content type: the json argument (unless null)
// written compactly with sorted keys and numbers as doubles, typed
// "application/json"; else the raw body, untyped; else nothing.
struct Body {
  std::string data;
  std::string content_type;
};
Body BuildBody(const RequestArgs& args);

// Whether `value` equals some trimmed entry of `list`, ignoring case.
bool AllowedValue(std::string_view value, const std::vector<std::string>& list);

// Whether `host` passes some non-blank trimmed entry of `list`: it equals the
// entry ignoring case, or ends with "." and the entry exactly.
bool AllowedHost(std::string_view host, const std::vector<std::string>& list);

// The status of the answer's first line: the status text, which the status
// line gave as the code and the reason phrase ("200 OK", or "200" when the
// server sent no phrase); for a head without one, the code and the reason.
std::string StatusLine(const platform::http::ResponseHead& head);

// The answer's text: "HTTP " and StatusLine ("HTTP 200 OK", or "HTTP 200"
// when the server sent no reason phrase), the chosen headers, the
// body or its preview (its first max_large_response_preview bytes of whole
// characters), the truncation note; trimmed. `truncated` tells that the body
// was cut while reading.
std::string FormatResponse(const platform::http::ResponseHead& head, std::string_view body, bool truncated,
                           const Config& cfg);

}  // namespace kelvar::middleware::http_tool

#endif  // KELVAR_MIDDLEWARE_HTTP_TOOL_REQUEST_TOOL_H_
