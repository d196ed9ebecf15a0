/*
 * Runs the device sign-in. StartDeviceLogin posts the code challenge, state and redirect URI and
 * decodes the platform's answer into a DeviceStartResponse. PollDeviceLogin then calls
 * PollDeviceLoginOnce with that login_id until the status is approved, expired or denied, or the
 * context ends. All answers are decoded by DecodeData, which maps keys of the `data` object onto
 * struct members.
 */
#include "orvel-cli/auth/device_login.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "orvel-cli/errcode/errcode.h"
#include "platform/http/url.h"
#include "platform/json/json.h"
#include "platform/text/utf8.h"

namespace orvel::auth {
namespace {

using platform::Result;
using platform::json::ObjectReader;

// The longest poll interval taken from the platform, in its units (seconds).
constexpr int64_t kMaxPollInterval = 3600;

// Parses `raw`, requires a `data` object, and reads each listed key into the member it points to.
// The first parse or Get error is returned instead of a partly filled struct.
template <typename T>
Result<T> DecodeData(const std::string& raw, std::initializer_list<std::pair<const char*, std::string T::*>> texts,
                     std::initializer_list<std::pair<const char*, int64_t T::*>> numbers) {
  auto doc = platform::json::Parse(raw);
  if (!doc.ok()) return doc.error();
  auto r = ObjectReader::Make(*doc, "data");
  if (!r.ok()) return r.error();
  T out;
  for (auto [key, member] : texts) PLATFORM_RETURN_IF_ERROR(r->Get(key, &(out.*member)));
  for (auto [key, member] : numbers) PLATFORM_RETURN_IF_ERROR(r->Get(key, &(out.*member)));
  return out;
}

}  // namespace

Result<DeviceStartResponse> StartDeviceLogin(const AuthorizedClient& client, const platform::cancel::Context& ctx,
                                             const std::string& redirect_uri, const std::string& state,
                                             const std::string& challenge) {
  nlohmann::json body = {{"client_name", client.config().client_id},
                         {"code_challenge", challenge},
                         {"code_challenge_method", "S256"},
                         {"redirect_uri", redirect_uri},
                         {"state", state}};
  auto raw =
      client.DoJSON(ctx, MakeJSONPost(client.ApiURL("/orvel_cli/auth/device/start"), platform::json::Write(body)));
  if (!raw.ok()) return raw.error();
  using D = DeviceStartResponse;
  auto start = DecodeData<D>(
      *raw, {{"login_id", &D::login_id}, {"user_code", &D::user_code}, {"verification_uri", &D::verification_uri}},
      {{"expires_in", &D::expires_in}, {"interval", &D::interval}});
  if (!start.ok()) return start.error();
  // Refused here because every poll sends login_id as its query key.
  if (start->login_id.empty()) {
    return errcode::Make(errcode::kAuthLoginFailed, "device login response did not include login_id");
  }
  return start;
}

Result<DevicePollResponse> PollDeviceLoginOnce(const AuthorizedClient& client, const platform::cancel::Context& ctx,
                                               const std::string& login_id) {
  platform::http::Request req;
  // login_id is query-escaped so that any character it holds stays inside its own parameter.
  req.url = client.ApiURL("/orvel_cli/auth/device/poll?login_id=" + platform::http::QueryEscape(login_id) + "&wait=25");
  req.headers.Set("Accept", "application/json");
  // The code is a secret from the moment it is read, before any dump.
  auto raw = client.DoJSON(ctx, req, kDefaultAnswerLimit, {"code"});
  if (!raw.ok()) return raw.error();
  using P = DevicePollResponse;
  return DecodeData<P>(*raw,
                       {{"status", &P::status},
                        {"code", &P::code},
                        {"state", &P::state},
                        {"redirect_uri", &P::redirect_uri},
                        {"redirect_url", &P::redirect_url},
                        {"error", &P::error}},
                       {{"expires_in", &P::expires_in}, {"interval", &P::interval}});
}

CallbackResult PollDeviceLogin(const AuthorizedClient& client, const platform::cancel::Context& ctx,
                               const DeviceStartResponse& start, std::chrono::nanoseconds second) {
  // The platform's interval is clamped before it is multiplied: a huge one
  // would overflow the duration.
  auto scaled = [second](int64_t units) { return std::min<int64_t>(units, kMaxPollInterval) * second; };
  // With second = 1s, an interval of 5 gives 5s and 10000 is clamped to 3600s. Zero or a negative
  // interval gives 2s.
  std::chrono::nanoseconds interval = start.interval > 0 ? scaled(start.interval) : 2 * second;
  std::chrono::nanoseconds wait{0};  // the first poll goes out at once
  DevicePollResponse last;
  while (true) {
    // wait is zero on the first pass only. A cancelled or expired context ends the loop with the
    // context's error text.
    if (auto slept = ctx.Sleep(wait); !slept.ok()) return CallbackResult{.err = slept.error().text()};
    wait = interval;
    auto poll = PollDeviceLoginOnce(client, ctx, start.login_id);
    // A failed request or decode is retried after the current interval and is never returned.
    if (!poll.ok()) continue;
    std::string status = platform::text::ToLower(platform::text::TrimSpace(poll->status));
    if (status == "approved") return CallbackResult{poll->code, poll->state, "", "device_poll"};
    // Kept so that the final error can come from the last answer that was not approved.
    last = std::move(*poll);
    if (status == "expired" || status == "denied") break;
    // A positive interval in a poll answer replaces the current wait and all later ones, clamped
    // the same way.
    if (last.interval > 0) wait = interval = scaled(last.interval);
  }
  // Uses the status as received, untrimmed. With no error text, status "expired" gives "device
  // login expired".
  return CallbackResult{.err = last.error.empty() ? "device login " + last.status : last.error};
}

}  // namespace orvel::auth
