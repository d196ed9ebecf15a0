/*
 * Puts a header map onto an HTTP request and picks the client a tool uses.
 */
#include "kelvar/tool/http_setup.h"

#include <utility>
#include <vector>

#include "platform/http/headers.h"
#include "platform/text/utf8.h"

namespace kelvar::tool {

platform::Status ApplyHeaders(platform::http::Request* request, const std::map<std::string, std::string>& headers) {
  // Every entry is validated into this list before any is set, so a refused entry leaves the
  // request's headers untouched. The values stay views into the map's strings.
  std::vector<std::pair<std::string, std::string_view>> fields;
  for (const auto& [key, value] : headers) {
    std::string_view name = platform::text::TrimSpace(key);
    std::string_view text = platform::text::TrimSpace(value);
    if (name.empty() || text.empty()) continue;
    PLATFORM_RETURN_IF_ERROR(platform::http::ValidateHeader(name, text));
    fields.emplace_back(platform::http::CanonicalHeaderKey(name), text);
  }
  for (const auto& [name, value] : fields) request->headers.Set(name, value);
  return platform::OkStatus();
}

platform::http::Client BuildHTTPClient(const std::optional<platform::http::Client>& client,
                                       platform::http::Clock::duration timeout) {
  // A given client is copied as it is, and `timeout` is then ignored.
  if (client) return *client;
  platform::http::ClientOptions options;
  options.timeout = timeout;
  return platform::http::Client(std::move(options));
}

}  // namespace kelvar::tool
