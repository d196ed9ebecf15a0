#include "lumora-doctor/src/checks/spawn_probe/gateway_answer.h"

#include <charconv>

#include <nlohmann/json.hpp>

#include "lumora-doctor/src/checks/spawn_probe/codex_output.h"
#include "platform/json/json.h"

namespace lumora_doctor::checks::spawn_probe {
namespace {

constexpr std::string_view kUnexpectedStatus = "unexpected status ";
constexpr std::string_view kRetryLimit = "exceeded retry limit, last status: ";
constexpr std::string_view kHighDemand = "currently experiencing high demand";
constexpr std::string_view kUrl = ", url: ";

// The HTTP status at the start of `text` ("429 Too Many Requests"); 0 when
// it does not start with three digits and a blank.
int StatusAt(std::string_view text) {
  int status = 0;
  if (text.size() < 3 || (text.size() > 3 && text[3] != ' ')) return 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + 3, status);
  return ec == std::errc() && end == text.data() + 3 && status >= 100 ? status : 0;
}

GatewayAnswerKind KindOf(int status) {
  if (status == 429) return GatewayAnswerKind::kRateLimited;
  if (status >= 500) return GatewayAnswerKind::kServerError;
  return GatewayAnswerKind::kRefused;
}

// `text` without the ", url: URL" codex puts at its end; the URL is the
// probe's own, and stays in the excerpt.
std::string_view WithoutUrl(std::string_view text) {
  size_t at = text.rfind(kUrl);
  if (at == std::string_view::npos || text.find(' ', at + kUrl.size()) != std::string_view::npos) return text;
  return text.substr(0, at);
}

// The message of a gateway's JSON error body ({"error": {"message": M}} or
// {"error": M}); nullopt for any other text.
std::optional<std::string> JsonErrorMessage(std::string_view text) {
  if (!text.starts_with('{')) return std::nullopt;
  platform::Result<nlohmann::json> body = platform::json::Parse(text);
  if (!body.ok() || !body->is_object()) return std::nullopt;
  auto error = body->find("error");
  if (error == body->end()) return std::nullopt;
  if (error->is_string()) return error->get<std::string>();
  if (!error->is_object()) return std::nullopt;
  auto message = error->find("message");
  if (message == error->end() || !message->is_string()) return std::nullopt;
  return message->get<std::string>();
}

// "STATUS REASON: BODY" with a JSON error body's message in its place;
// `answer` itself for any other body.
std::string WithMessageOfBody(std::string_view answer) {
  size_t colon = answer.find(": ");
  if (colon == std::string_view::npos) return std::string(answer);
  std::optional<std::string> message = JsonErrorMessage(answer.substr(colon + 2));
  return message ? std::string(answer.substr(0, colon + 2)) + *message : std::string(answer);
}

}  // namespace

std::optional<GatewayAnswer> ReadGatewayAnswer(std::string_view message) {
  if (message.starts_with(kUnexpectedStatus)) {
    std::string_view answer = message.substr(kUnexpectedStatus.size());
    int status = StatusAt(answer);
    if (status == 0) return std::nullopt;
    return GatewayAnswer{KindOf(status), status,
                         "gateway answered " + QuotedMessage(WithMessageOfBody(WithoutUrl(answer)))};
  }
  if (message.starts_with(kRetryLimit)) {
    std::string_view answer = message.substr(kRetryLimit.size());
    int status = StatusAt(answer);
    if (status == 0) return std::nullopt;
    return GatewayAnswer{KindOf(status), status,
                         "gateway answered " + QuotedMessage(answer) + " (codex exceeded its retry limit)"};
  }
  if (message.find(kHighDemand) != std::string_view::npos) {
    return GatewayAnswer{GatewayAnswerKind::kServerError, 0,
                         "gateway answered with a server error (codex: " + QuotedMessage(message) + ")"};
  }
  if (std::optional<std::string> refusal = JsonErrorMessage(message)) {
    return GatewayAnswer{GatewayAnswerKind::kRefused, 0, "gateway refused the request: " + QuotedMessage(*refusal)};
  }
  return std::nullopt;
}

}  // namespace lumora_doctor::checks::spawn_probe
