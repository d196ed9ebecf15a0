// -----------------------------------------------------------------------------
// File: gateway_answer.h
// -----------------------------------------------------------------------------
//
// The gateway's HTTP answer as codex reports it in an error message, read
// back so that the probe's row can say what the gateway answered. Codex
// 0.177.3 words it in one of four ways:
//   - "unexpected status 403 Forbidden: MESSAGE, url: URL" (the status, and
//     the gateway's message or body; of a JSON error body the row quotes
//     its message);
//   - "exceeded retry limit, last status: 429 Too Many Requests";
//   - for a 500, after retrying: "We’re currently experiencing high demand,
//     which may cause temporary errors.";
//   - for a 400, the gateway's JSON body alone: {"error": {"message": ...}}.
//
// Example:
//
//   std::optional<GatewayAnswer> answer = ReadGatewayAnswer(
//       "unexpected status 403 Forbidden: Not for this key, url: http://gw/v1/responses");
//   // answer->kind == kRefused, answer->status == 403,
//   // answer->summary == "gateway answered 403 Forbidden: Not for this key"

#ifndef LUMORA_DOCTOR_SRC_CHECKS_SPAWN_PROBE_GATEWAY_ANSWER_H_
#define LUMORA_DOCTOR_SRC_CHECKS_SPAWN_PROBE_GATEWAY_ANSWER_H_

#include <optional>
#include <string>
#include <string_view>

namespace lumora_doctor::checks::spawn_probe {

enum class GatewayAnswerKind {
  kRefused,      // any other status: the gateway turned the request down
  kRateLimited,  // 429
  kServerError,  // 5xx
};

struct GatewayAnswer {
  GatewayAnswerKind kind = GatewayAnswerKind::kRefused;
  // The HTTP status codex names ("unexpected status 403 ...", "last status:
  // 429 ..."); 0 for the two ways that name none.
  int status = 0;
  // "gateway answered 403 Forbidden: MESSAGE", "gateway answered 429 Too
  // Many Requests (codex exceeded its retry limit)", "gateway answered with
  // a server error (codex: We’re ...)", "gateway refused the request:
  // MESSAGE": what codex quotes as QuotedMessage shows it, without the URL
  // codex adds after the gateway's message.
  std::string summary;
};

// The answer `message` (one error message of codex, as ErrorMessage gives
// it) reports; nullopt when it reports none of the ways above.
std::optional<GatewayAnswer> ReadGatewayAnswer(std::string_view message);

}  // namespace lumora_doctor::checks::spawn_probe

#endif  // LUMORA_DOCTOR_SRC_CHECKS_SPAWN_PROBE_GATEWAY_ANSWER_H_
