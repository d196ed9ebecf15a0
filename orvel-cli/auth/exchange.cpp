#include "orvel-cli/auth/exchange.h"

#include <limits>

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

platform::Error AnswerTooLarge(size_t limit) {
  return errcode::Make(errcode::kNetApiError, "响应体超过限制: " + std::to_string(limit) + " bytes");
}

platform::Result<platform::http::Response> Exchange(const platform::http::Client& http,
                                                    const platform::cancel::Context& ctx,
                                                    const platform::http::Request& request, size_t limit,
                                                    std::string_view failure, std::string_view read_failure) {
  auto stream = http.Open(ctx, request);
  if (!stream.ok()) return errcode::Make(errcode::kNetTimeout, failure, stream.error());
  platform::http::Response response;
  static_cast<platform::http::ResponseHead&>(response) = (*stream)->head();
  // The head arrived, so a failure from here on is a broken answer, not an
  // unreachable platform.
  // One byte past the cap tells a cut answer from one that fits exactly.
  const size_t read_cap = limit < std::numeric_limits<size_t>::max() ? limit + 1 : limit;
  auto body = (*stream)->ReadAll(read_cap);
  (*stream)->Close();
  if (!body.ok()) return platform::Wrap(read_failure, body.error());
  if (body->size() > limit) return AnswerTooLarge(limit);
  response.body = std::move(*body);
  return response;
}

}  // namespace orvel::auth
