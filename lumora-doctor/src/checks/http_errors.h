// -----------------------------------------------------------------------------
// File: http_errors.h
// -----------------------------------------------------------------------------
//
// How the network checks describe a failed HTTP exchange: the chain of the
// error's messages and the kind of failure.
//
// Example:
//
//   auto response = client.Do(ctx, request);
//   if (!response.ok()) {
//     detail = "failed (inner_kind=" + HttpErrorKind(response.error()) + ")";
//     error = ErrorChainText(response.error());   // "POST \"u\" | connection refused"
//   }

#ifndef LUMORA_DOCTOR_SRC_CHECKS_HTTP_ERRORS_H_
#define LUMORA_DOCTOR_SRC_CHECKS_HTTP_ERRORS_H_

#include <string>

#include "platform/error.h"

namespace lumora_doctor::checks {

// The error's own message, then the message of each underlying cause,
// outermost first, joined with " | " (empty messages left out).
std::string ErrorChainText(const platform::Error& error);

// One of "timeout", "connect", "request", "body", "decode", "other": the first
// that applies in this order.
std::string HttpErrorKind(const platform::Error& error);

}  // namespace lumora_doctor::checks

#endif  // LUMORA_DOCTOR_SRC_CHECKS_HTTP_ERRORS_H_
