#include "kelvar/middleware/http_tool/request_tool.h"

#include <utility>

#include "kelvar/tool/func_definition.h"
#include "kelvar/tool/http_setup.h"
#include "kelvar/tool/result.h"
#include "platform/http/headers.h"
#include "platform/http/url.h"
#include "platform/json/json.h"
#include "platform/text/secret_stream.h"
#include "platform/text/utf8.h"

namespace kelvar::middleware::http_tool {
namespace {

using platform::Error;
using platform::Result;
using platform::Status;
using platform::text::TrimSpace;
using HeaderMap = std::map<std::string, std::string>;

// The tool's fixed error prefix, kept whatever name the tool is offered under.
constexpr std::string_view kPrefix = "http_request: ";

// The response headers shown to the model, in this order.
constexpr std::string_view kShownHeaders[] = {"Content-Type", "Content-Length", "Location", "X-Request-Id",
                                              "X-Total-Count"};

// `value` with every number turned into a double, as the body is promised
// to carry numbers (shortest form, 1e+21 and up in exponent form).
nlohmann::json NumbersAsDoubles(const nlohmann::json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_array() || value.is_object()) {
    nlohmann::json out = value;
    for (auto& item : out) item = NumbersAsDoubles(item);
    return out;
  }
  return value;
}

// Refuses, before ApplyHeaders sees them, the entries it would refuse, with a
// text that names neither the header nor its value: either may carry a
// secret the model was given.
Status CheckHeaders(const HeaderMap& headers) {
  for (const auto& [key, value] : headers) {
    std::string_view name = TrimSpace(key);
    std::string_view text = TrimSpace(value);
    if (name.empty() || text.empty()) continue;
    if (!platform::http::ValidateHeader(name, "").ok()) return Error("invalid header field name");
    if (!platform::http::ValidateHeader(name, text).ok()) return Error("invalid header field value");
  }
  return platform::OkStatus();
}

Status ApplyLayer(platform::http::Request* request, const HeaderMap& headers) {
  PLATFORM_RETURN_IF_ERROR(CheckHeaders(headers));
  return tool::ApplyHeaders(request, headers);
}

struct Scope {
  Config config;
  platform::http::Client client;
};

// The request of one call, or the error text after the prefix.
Result<platform::http::Request> BuildRequest(const Scope& scope, const platform::cancel::Context& ctx,
                                             const tool::Request& call, const RequestArgs& args) {
  const Config& cfg = scope.config;
  std::string method = platform::text::AsciiUpper(TrimSpace(args.method));
  if (method.empty()) method = "GET";
  if (!AllowedValue(method, cfg.allowed_methods)) return Error("method not allowed: " + method);
  std::string url(TrimSpace(args.url));
  if (url.empty()) return Error("url is required");
  auto parsed = platform::http::ParseUrl(url);
  if (!parsed.ok()) return platform::Wrap("invalid url", parsed.error());
  if (!cfg.allowed_hosts.empty() && !AllowedHost(parsed->host, cfg.allowed_hosts)) {
    return Error("host not allowed: " + parsed->host);
  }
  Body body = BuildBody(args);
  platform::http::Request request{.method = method, .url = std::move(url), .body = std::move(body.data)};
  PLATFORM_RETURN_IF_ERROR(ApplyLayer(&request, cfg.default_headers));
  if (cfg.header_provider) PLATFORM_RETURN_IF_ERROR(ApplyLayer(&request, cfg.header_provider(ctx, call)));
  PLATFORM_RETURN_IF_ERROR(ApplyLayer(&request, args.headers));
  if (!body.content_type.empty() && !request.headers.Has("Content-Type")) {
    request.headers.Set("Content-Type", body.content_type);
  }
  return request;
}

core::ToolResult Invoke(const Scope& scope, const platform::cancel::Context& ctx, const tool::Request& call,
                        const RequestArgs& args) {
  core::ToolResult result = tool::MakeResult(&call, scope.config.tool_name);
  auto request = BuildRequest(scope, ctx, call, args);
  if (!request.ok()) {
    result.error = std::string(kPrefix) + request.error().text();
    return result;
  }
  // Three bytes more than may be kept tell whether a character straddles
  // the cut, so that it is left out whole.
  const auto max_body = static_cast<size_t>(scope.config.max_response_body_bytes);
  auto response = scope.client.Do(ctx, *request, max_body + 3);
  if (!response.ok()) {
    result.error = std::string(kPrefix) + response.error().text();
    return result;
  }
  if (response->body.size() > max_body) {
    response->body.resize(platform::text::TruncateBytes(response->body, max_body).size());
    response->truncated = true;
  }
  result.result = FormatResponse(*response, response->body, response->truncated, scope.config);
  result.metadata = {{"status_code", response->status}, {"status", response->status_text}};
  return result;
}

}  // namespace

tool::DefinitionPtr MakeTool(const Config& cfg, platform::http::Client client) {
  auto scope = std::make_shared<const Scope>(Scope{.config = cfg, .client = std::move(client)});
  return tool::DefinitionOrDie<RequestArgs>(
      cfg.tool_name, cfg.description,
      [scope](const platform::cancel::Context& ctx, const tool::Request& call,
              const RequestArgs& args) -> Result<core::ToolResult> { return Invoke(*scope, ctx, call, args); });
}

Body BuildBody(const RequestArgs& args) {
  if (!args.json.is_null()) return {platform::json::Write(NumbersAsDoubles(args.json)), "application/json"};
  return {args.body, ""};
}

bool AllowedValue(std::string_view value, const std::vector<std::string>& list) {
  for (const std::string& entry : list) {
    if (platform::text::EqualFoldAscii(TrimSpace(entry), value)) return true;
  }
  return false;
}

bool AllowedHost(std::string_view host, const std::vector<std::string>& list) {
  for (const std::string& raw : list) {
    std::string_view entry = TrimSpace(raw);
    if (entry.empty()) continue;
    if (platform::text::ToLower(host) == platform::text::ToLower(entry)) return true;
    if (host.size() > entry.size() && host.ends_with(entry) && host[host.size() - entry.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

std::string StatusLine(const platform::http::ResponseHead& head) {
  if (!head.status_text.empty()) return head.status_text;
  std::string line = std::to_string(head.status);
  if (!head.reason.empty()) line += " " + head.reason;
  return line;
}

std::string FormatResponse(const platform::http::ResponseHead& head, std::string_view body, bool truncated,
                           const Config& cfg) {
  // The status text already starts with the code.
  std::string out = "HTTP " + StatusLine(head) + "\n";
  std::string header_lines;
  for (std::string_view name : kShownHeaders) {
    const std::string* value = head.headers.Find(name);
    std::string_view trimmed = value == nullptr ? std::string_view() : TrimSpace(*value);
    if (!trimmed.empty()) header_lines += std::string(name) + ": " + std::string(trimmed) + "\n";
  }
  if (!header_lines.empty()) out += "Headers:\n" + header_lines;
  // The mask comes before the preview's cut. Where reading stopped, what may
  // still start a secret is left out with the rest of the body.
  std::string masked;
  if (cfg.output_secrets != nullptr && !cfg.output_secrets->empty()) {
    platform::text::SecretStream stream(*cfg.output_secrets);
    masked = stream.Feed(body);
    if (!truncated) masked += stream.Finish();
    body = masked;
  }
  std::string text(body);
  if (text.size() > static_cast<size_t>(cfg.max_inline_response_body_len)) {
    text = std::string(platform::text::TruncateBytes(body, static_cast<size_t>(cfg.max_large_response_preview))) +
           "\n...[truncated]";
    truncated = true;
  }
  if (!text.empty()) {
    out += "Body:\n" + text;
    if (text.back() != '\n') out += '\n';
  }
  if (truncated) out += "(response body truncated)\n";
  return std::string(TrimSpace(out));
}

}  // namespace kelvar::middleware::http_tool
