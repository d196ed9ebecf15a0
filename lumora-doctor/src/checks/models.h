// -----------------------------------------------------------------------------
// File: models.h
// -----------------------------------------------------------------------------
//
// The gateway's model list and the choice of the model the codex spawn probe
// asks for: the first id containing "codex", else the first containing
// "gpt", else the first id (case ignored, the gateway's order kept).
//
// Example:
//
//   auto models = ListGatewayModels(auth.base_url, auth.auth.token, 10s);
//   if (!models.ok()) skip(models.error().message());   // "GET https://gw/llm/v1/models"
//   std::string model = PickModel(*models);
//
// ListGatewayModels blocks for at most `limit` and may run on any thread.

#ifndef LUMORA_DOCTOR_SRC_CHECKS_MODELS_H_
#define LUMORA_DOCTOR_SRC_CHECKS_MODELS_H_

#include <chrono>
#include <string>
#include <vector>

#include "platform/result.h"

namespace lumora_doctor::checks {

// GETs GatewayBase(base_url) + "/v1/models" with "Authorization: Bearer TOKEN"
// and "x-api-key: TOKEN". The ids of `data`, in order, never empty. The error
// text is one line: "GET URL" (no answer; the transport error is its cause),
// "URL -> STATUS PHRASE: BODY" (a non-2xx answer, the first 200 characters of
// the body), "parse /v1/models response: BODY" (the parser's message is its
// cause) or "gateway returned no models". A token that is no valid header
// value is not sent: "GET URL" with the cause "token is not a valid header
// value".
platform::Result<std::vector<std::string>> ListGatewayModels(const std::string& base_url, const std::string& token,
                                                             std::chrono::milliseconds limit);

// The model to probe; `models` must not be empty.
std::string PickModel(const std::vector<std::string>& models);

}  // namespace lumora_doctor::checks

#endif  // LUMORA_DOCTOR_SRC_CHECKS_MODELS_H_
