// -----------------------------------------------------------------------------
// File: gateway.h
// -----------------------------------------------------------------------------
//
// The required check `auth_gateway_reachable`: does the model gateway answer
// a minimal chat-completions request (model "gpt-5.5-ops", max_tokens 1, one
// "ping" message) sent with the stored token.
//
// Example:
//
//   CheckResult r = CheckGateway(*auth, std::chrono::seconds(15));
//
// Blocks the calling thread for at most `limit`; safe to call from any thread.

#ifndef LUMORA_DOCTOR_SRC_CHECKS_GATEWAY_H_
#define LUMORA_DOCTOR_SRC_CHECKS_GATEWAY_H_

#include <chrono>
#include <string_view>

#include "lumora-doctor/src/host/auth.h"
#include "lumora-doctor/src/report/check_result.h"

namespace lumora_doctor::checks {

// The model of the probe request (the repair agent's model as well).
inline constexpr std::string_view kProbeModel = "gpt-5.5-ops";

// The detail of a check that refuses to send a token which is no valid header
// value (a line break in it could forge further headers).
inline constexpr std::string_view kUnsendableTokenDetail =
    "auth.json token is not a valid HTTP header value (it contains a line break or control character); not sent";
inline constexpr std::string_view kResignInHint = "Re-sign-in via Lumora desktop to regenerate auth.json";

// POSTs the probe to GatewayBase(base_url) + "/v1/chat/completions" with the
// header "authorization: Bearer TOKEN". Pass on 2xx ("POST URL -> 200 OK");
// fail on any other status (error: the first 200 characters of the body, hint
// by status) or on a transport failure (detail names the failure kind, hint
// names TLS when the error looks like an untrusted certificate chain). Never
// fails itself.
report::CheckResult CheckGateway(const host::LoadedAuth& auth, std::chrono::milliseconds limit);

}  // namespace lumora_doctor::checks

#endif  // LUMORA_DOCTOR_SRC_CHECKS_GATEWAY_H_
