#include "orvel-cli/auth/exchange.h"

#include "orvel-cli/errcode/errcode.h"

namespace orvel::auth {

platform::http::Request MakeJSONPost(std::string url, std::string body) {
  platform::http::Request req;
  req.method = "POST";
  req.url = std::move(url);
  req.body = std::move(body);
  req.headers.Set("Content-Type", "application/json");
  req.headers.Set("Accept", "application/json");
  return req;
}

platform::Result<platform::http::Response> Exchange(const platform::http::Client& http,
                                                    const platform::cancel::Context& ctx,
                                                    const platform::http::Request& request, size_t limit,
                                                    std::string_view failure) {
  auto response = http.Do(ctx, request, limit);
  if (!response.ok()) return errcode::Make(errcode::kNetTimeout, failure, response.error());
  return response;
}

}  // namespace orvel::auth
