// -----------------------------------------------------------------------------
// File: device_login.h
// -----------------------------------------------------------------------------
//
// The device route of a sign-in, for when a proxy keeps the browser from
// reaching the loopback callback: the platform is told about the sign-in
// (StartDeviceLogin), shows the user a code, and the CLI polls until the
// platform reports it approved, expired or denied (PollDeviceLogin).
//
// Example:
//
//   auto start = StartDeviceLogin(client, ctx, redirect_uri, state, challenge);
//   CallbackResult r = PollDeviceLogin(client, poll_ctx, *start, std::chrono::seconds(1));
//
// Both run their requests through AuthorizedClient::DoJSON (no token, no configured
// headers; answers are dumped under --debug) and never touch auth.json.

#ifndef ORVEL_CLI_AUTH_DEVICE_LOGIN_H_
#define ORVEL_CLI_AUTH_DEVICE_LOGIN_H_

#include <chrono>
#include <cstdint>
#include <string>

#include "orvel-cli/auth/authorized_client.h"
#include "orvel-cli/auth/callback_server.h"
#include "platform/cancel/context.h"
#include "platform/result.h"

namespace orvel::auth {

struct DeviceStartResponse {
  std::string login_id{};
  std::string user_code{};
  int64_t expires_in = 0;  // seconds
  int64_t interval = 0;    // seconds between polls
  std::string verification_uri{};
};

struct DevicePollResponse {
  std::string status{};
  std::string code{};
  std::string state{};
  std::string redirect_uri{};
  std::string redirect_url{};
  std::string error{};
  int64_t expires_in = 0;
  int64_t interval = 0;
};

// POST /orvel_cli/auth/device/start. Errors: DoJSON's, the decoder's, and
// [AUTH_LOGIN_FAILED] "device login response did not include login_id".
platform::Result<DeviceStartResponse> StartDeviceLogin(const AuthorizedClient& client,
                                                       const platform::cancel::Context& ctx,
                                                       const std::string& redirect_uri, const std::string& state,
                                                       const std::string& challenge);

// GET /orvel_cli/auth/device/poll?login_id=..&wait=25.
platform::Result<DevicePollResponse> PollDeviceLoginOnce(const AuthorizedClient& client,
                                                         const platform::cancel::Context& ctx,
                                                         const std::string& login_id);

// Polls at once and then every `interval` (the platform's, counted in
// `second`, at most 3600; 2 when it gives none) until the platform answers approved
// (code and state, source "device_poll"), expired or denied (an error
// text), or `ctx` ends (the context's error text). Failed polls are retried.
CallbackResult PollDeviceLogin(const AuthorizedClient& client, const platform::cancel::Context& ctx,
                               const DeviceStartResponse& start,
                               std::chrono::nanoseconds second = std::chrono::seconds(1));

}  // namespace orvel::auth

#endif  // ORVEL_CLI_AUTH_DEVICE_LOGIN_H_
