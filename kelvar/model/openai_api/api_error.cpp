/*
 * Formats an API failure as one error text carrying kAPIErrorCode, with the URL's user information
 * masked.
 */
#include "kelvar/model/openai_api/api_error.h"

#include "platform/http/status.h"
#include "platform/http/url.h"
#include "platform/json/json.h"
#include "platform/text/quote.h"

namespace kelvar::model::openai_api {

platform::Error APIError(std::string_view method, std::string_view url, int status, std::string_view body) {
  std::string text(method);
  text += ' ';
  text += platform::text::Quote(platform::http::RedactUrl(url));
  text += ": ";
  text += std::to_string(status);
  text += ' ';
  text += platform::http::StatusText(status);
  text += ' ';
  // A missing "error" member yields "", leaving the trailing space in place; a 599 with a non-JSON
  // body ends in two spaces.
  text += platform::json::MemberValue(body, "error", platform::json::Match::kExact).value_or("");
  return platform::Error(std::move(text), kAPIErrorCode);
}

}  // namespace kelvar::model::openai_api
