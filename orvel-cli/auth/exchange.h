// -----------------------------------------------------------------------------
// File: exchange.h
// -----------------------------------------------------------------------------
//
// One exchange with the data platform, as every request of orvel-cli makes
// it: send, read the answer up to a cap, and turn a transport failure into
// the coded error the user sees. Token requests, authorised requests and
// revocations all go through here, so they fail the same way.
//
// Example:
//
//   auto response = Exchange(http, ctx, MakeJSONPost(url, body), kDefaultAnswerLimit, "request failed",
//                            "read response");
//   if (!response.ok()) return response.error();   // [NET_TIMEOUT] request failed: <cause>
//                                                   // read response: <cause>
//
// Pure functions over a thread-safe client; thread-safe.

#ifndef ORVEL_CLI_AUTH_EXCHANGE_H_
#define ORVEL_CLI_AUTH_EXCHANGE_H_

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/cancel/context.h"
#include "platform/http/client.h"
#include "platform/result.h"

namespace orvel::auth {

// Answers are read into memory up to this many bytes unless a caller says
// otherwise.
inline constexpr size_t kDefaultAnswerLimit = 1 << 20;

// How long an exchange may take when nothing else sets its limit (a client
// made without one): no request waits for ever on a platform that never
// answers.
inline constexpr std::chrono::seconds kDefaultExchangeLimit{60};

// A POST of `body` (JSON) with Content-Type and Accept "application/json" and
// nothing else: the form of the sign-in, renewal and revocation requests.
platform::http::Request MakeJSONPost(std::string url, std::string body);

// [NET_API_ERROR] "响应体超过限制: <limit> bytes": an answer longer than a
// caller's cap, said as such rather than left to fail as cut JSON.
platform::Error AnswerTooLarge(size_t limit);

// Sends `request` and reads at most `limit` bytes of the body; a longer body
// fails with AnswerTooLarge. A failure before the answer's head arrives gives
// [NET_TIMEOUT] `failure` with the failure as cause; a body that breaks off
// while it is read gives "`read_failure`: <cause>". Status codes are not
// errors.
platform::Result<platform::http::Response> Exchange(const platform::http::Client& http,
                                                    const platform::cancel::Context& ctx,
                                                    const platform::http::Request& request, size_t limit,
                                                    std::string_view failure, std::string_view read_failure);

}  // namespace orvel::auth

#endif  // ORVEL_CLI_AUTH_EXCHANGE_H_
