/*
 * Turns a raw request head into a LoopbackRequest and a LoopbackResponse into wire bytes.
 * ParseRequestHead splits the head at CRLF and passes the first line to ParseRequestLine, which
 * checks the method and version and decodes the path and query. It then validates each remaining
 * line and adds it as a header, and the first failure ends parsing with a kInvalidArgument error.
 * FormatResponse writes the two framing fields itself and skips a handler's own copies of them.
 */
#include "platform/http/loopback_message.h"

#include <algorithm>
#include <array>

#include "platform/http/headers.h"
#include "platform/http/status.h"
#include "platform/text/percent.h"
#include "platform/text/quote.h"
#include "platform/text/utf8.h"

namespace platform::http {

using text::DecodePercent;
using text::EqualFoldAscii;
namespace {

// Compared exactly, so a lower-case "get" or CONNECT is refused.
constexpr std::array<std::string_view, 7> kMethods = {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"};

Error Malformed(std::string_view what) {
  return Error("malformed request head: " + std::string(what), kInvalidArgument);
}

// `text` cut at every `separator`.
std::vector<std::string_view> Split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> parts;
  while (true) {
    size_t at = text.find(separator);
    // When no separator is left, substr(0, npos) takes the rest, so every call returns at least
    // one part, and an empty text gives one empty part.
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + separator.size());
  }
}

// Method, target and version; blanks between them may repeat.
Status ParseRequestLine(std::string_view line, LoopbackRequest& request) {
  // The whole line is checked before splitting, so a control byte anywhere in it, the target
  // included, is refused here.
  if (!IsHeaderValue(line)) return Malformed("control character in request line");
  std::vector<std::string_view> parts;
  for (std::string_view part : Split(line, " ")) {
    // Dropping empty parts is what lets blanks repeat: "HEAD  /p   HTTP/1.0" splits into six parts
    // and keeps three.
    if (!part.empty()) parts.push_back(part);
  }
  if (parts.size() != 3) return Malformed("request line " + text::Quote(line));
  if (std::find(kMethods.begin(), kMethods.end(), parts[0]) == kMethods.end()) {
    return Malformed("method " + text::Quote(parts[0]));
  }
  if (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0") return Malformed("version " + text::Quote(parts[2]));
  request.method = std::string(parts[0]);
  request.target = std::string(parts[1]);
  std::string_view target = parts[1];
  // The fragment is cut before the query is looked for, so "/p?state=s#frag" gives path "/p" and
  // raw_query "state=s".
  target = target.substr(0, target.find('#'));
  size_t question = target.find('?');
  // False keeps "+" as itself in the path; the query parts below pass true, so there "+" becomes a
  // blank.
  request.path = DecodePercent(target.substr(0, question), false);
  if (question != std::string_view::npos) request.raw_query = std::string(target.substr(question + 1));
  for (std::string_view pair : Split(request.raw_query, "&")) {
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    std::string_view value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    request.query.emplace_back(DecodePercent(pair.substr(0, eq), true), DecodePercent(value, true));
  }
  return OkStatus();
}

}  // namespace

std::string LoopbackRequest::Query(std::string_view key) const {
  for (const auto& [k, v] : query) {
    if (k == key) return v;
  }
  return "";
}

Result<LoopbackRequest> ParseRequestHead(std::string_view head) {
  // Split never returns an empty vector, so lines[0] exists even for an empty head, which then
  // fails in ParseRequestLine.
  std::vector<std::string_view> lines = Split(head, "\r\n");
  LoopbackRequest request;
  PLATFORM_RETURN_IF_ERROR(ParseRequestLine(lines[0], request));
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    size_t colon = line.find(':');
    // A folded continuation such as " folded" has no colon and is refused here.
    if (colon == std::string_view::npos) return Malformed("header line without colon");
    std::string_view name = line.substr(0, colon);
    // Only the first colon splits, so "host:  x:1 " gives the value "x:1" after trimming.
    std::string_view value = TrimOws(line.substr(colon + 1));
    if (!ValidateHeader(name, value).ok()) return Malformed("header " + text::Quote(name));
    request.headers.Add(name, value);
  }
  return request;
}

std::string FormatResponse(const LoopbackResponse& response, bool with_body) {
  std::string out = "HTTP/1.1 " + StatusLine(response.status) + "\r\n";
  out += "Connection: close\r\n";
  out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  for (const Header& h : response.headers) {
    // Matched case-insensitively, so a handler's "content-length: 99" cannot contradict the real
    // body size written above.
    if (EqualFoldAscii(h.name, "Connection") || EqualFoldAscii(h.name, "Content-Length")) continue;
    out += h.name + ": " + h.value + "\r\n";
  }
  out += "\r\n";
  if (with_body) out += response.body;
  return out;
}

}  // namespace platform::http
