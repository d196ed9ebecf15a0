#include "orvel-cli/auth/token_source.h"

#include <nlohmann/json.hpp>

#include "orvel-cli/auth/debug_dump.h"
#include "orvel-cli/auth/envelope.h"
#include "orvel-cli/auth/exchange.h"
#include "orvel-cli/auth/output_secrets.h"
#include "orvel-cli/auth/secret_mask.h"
#include "orvel-cli/errcode/errcode.h"
#include "platform/json/json.h"
#include "platform/text/utf8.h"

namespace orvel::auth {
namespace {

using platform::Result;
using platform::cancel::Context;

// A token with less validity than this is renewed before it is used.
constexpr auto kRenewBefore = std::chrono::seconds(3600);

constexpr std::string_view kGrantRefused = "orvel.grant_refused";

platform::Error TokenExpired() {
  return errcode::Make(errcode::kAuthTokenExpired, "token 已过期，请执行 auth login 重新登录");
}

// Whether a token answer refuses the grant that was sent (see IsGrantRefused).
bool RefusesGrant(int status, std::string_view body) {
  if (status == 400 || status == 401 || status == 403) return true;
  if (status < 200 || status > 299) return false;
  auto data = TakeData(std::string(body));
  return !data.ok() && errcode::HasCode(data.error(), errcode::kAuthTokenExpired);
}

}  // namespace

bool IsGrantRefused(const platform::Error& error) { return error.Is(kGrantRefused); }

TokenSource::TokenSource(std::string creds_key, std::string api_base_url, FileStore store, platform::http::Client http)
    : creds_key_(std::move(creds_key)),
      api_base_url_(std::move(api_base_url)),
      store_(std::move(store)),
      http_(std::move(http)),
      clock_([] { return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()); }) {}

Result<Credentials> TokenSource::Load() const {
  auto creds = store_.Load(creds_key_);
  if (creds.ok()) Hold(*creds);
  return creds;
}

Result<CredentialsMap> TokenSource::LoadAll() const {
  auto all = store_.ReadAll();
  if (!all.ok() && IsCredentialsNotFound(all.error())) return CredentialsMap{};
  if (all.ok()) {
    for (const auto& [key, creds] : *all) Hold(creds);
  }
  return all;
}

void TokenSource::Hold(const Credentials& creds) const {
  for (std::string_view token : SessionTokens(creds)) held_.Add(token);
}

bool TokenSource::Expired(const Credentials& creds) const {
  const auto now = Now();
  return creds.access_token_expiry.Before(now) || creds.access_token_expiry.when() == now;
}

SessionState TokenSource::StateOf(const Credentials& creds) const {
  if (creds.refresh_refused) return SessionState::kRenewalRefused;
  if (Expired(creds) && creds.refresh_token.empty()) return SessionState::kExpired;
  return SessionState::kUsable;
}

Result<Credentials> TokenSource::EnsureValidToken(const Context& ctx) {
  auto creds = Load();
  if (!creds.ok()) return creds.error();
  if (creds->access_token.empty()) return ErrCredentialsNotFound();
  switch (StateOf(*creds)) {
    case SessionState::kRenewalRefused: return ErrRenewalRefused();
    case SessionState::kExpired: return TokenExpired();
    case SessionState::kUsable: break;
  }
  if (!Expired(*creds) && (creds->access_token_expiry.when() - Now() >= kRenewBefore || creds->refresh_token.empty())) {
    return creds;
  }
  return RefreshStoredCredentials(ctx, *creds);
}

Result<Credentials> TokenSource::RefreshStoredCredentials(const Context& ctx, const Credentials& stored) {
  if (stored.refresh_token.empty()) return TokenExpired();
  if (stored.refresh_refused) return ErrRenewalRefused();
  // Another command may hold the lock across its own renewal's request; a
  // stop signal ends this wait at once.
  auto lock = store_.Lock(ctx);
  if (!lock.ok()) return platform::Wrap("保存续期凭证失败", lock.error());
  // Refresh tokens are single-use. When another command renewed this session
  // while we waited for the lock, the entry on disk is the session now: use
  // it while it is valid, else renew with its refresh token, never with the
  // spent one read before.
  // A session signed out meanwhile stays signed out: renewing it would
  // write it back.
  auto latest = Load();
  if (!latest.ok()) return latest.error();
  if (latest->access_token.empty()) return ErrCredentialsNotFound();
  const bool renewed_meanwhile =
      latest->refresh_token != stored.refresh_token || latest->access_token != stored.access_token;
  if (renewed_meanwhile && !Expired(*latest) && !latest->refresh_refused) return latest;
  Credentials base = std::move(*latest);
  if (base.refresh_token.empty()) return TokenExpired();
  // Refused while we waited: the platform would only refuse it again.
  if (base.refresh_refused) return ErrRenewalRefused();
  // Nothing is sent yet: a stop that came meanwhile costs nothing.
  if (auto stopped = ctx.Err()) return *stopped;
  auto fresh = SendRenewal(base.refresh_token);
  if (!fresh.ok()) {
    if (IsGrantRefused(fresh.error())) MarkRenewalRefused(*lock, base.refresh_token);
    return platform::Error("[" + std::string(errcode::kAuthRefreshFailed) + "] token 续期失败: " + fresh.error().text(),
                           errcode::kAuthRefreshFailed);
  }
  Credentials renewed = RenewedSession(base, std::move(*fresh));
  if (auto saved = store_.SaveLocked(*lock, creds_key_, renewed); !saved.ok()) {
    return platform::Wrap("保存续期凭证失败", saved.error());
  }
  // The renewal is kept; the command still stops as it was asked to.
  if (auto stopped = ctx.Err()) return *stopped;
  return renewed;
}

void TokenSource::MarkRenewalRefused(const FileLock& lock, const std::string& refresh_token) {
  // Only the entry the refused token belongs to: one signed out or renewed
  // by another command meanwhile is left as it is.
  auto entry = store_.Load(creds_key_);
  if (!entry.ok() || entry->refresh_token != refresh_token || entry->refresh_refused) return;
  entry->refresh_refused = true;
  (void)store_.SaveLocked(lock, creds_key_, *entry);
}

Result<Credentials> TokenSource::RefreshStoredCredentialsFromDisk(const Context& ctx) {
  auto creds = Load();
  if (!creds.ok()) return creds.error();
  return RefreshStoredCredentials(ctx, *creds);
}

Result<Credentials> TokenSource::SendRenewal(const std::string& refresh_token) const {
  nlohmann::json body = {{"grant_type", "refresh_token"}, {"refresh_token", refresh_token}};
  return DoTokenRequest(MakeJSONPost(platform::text::TrimTrailingSlashes(api_base_url_) + "/orvel_cli/auth/refresh",
                                     platform::json::Write(body)),
                        refresh_token);
}

Result<Credentials> TokenSource::DoTokenRequest(platform::http::Request request, std::string_view sent_secret) const {
  // Bounded even when neither the request nor the client sets a limit: no
  // context ends this wait.
  constexpr auto kNone = platform::http::Clock::duration::zero();
  if (request.timeout <= kNone && http_.options().timeout <= kNone) request.timeout = kDefaultExchangeLimit;
  // Once sent, only the answer holds the session the platform made of the
  // grant: no context of a caller ends the wait for it.
  auto response = Exchange(http_, platform::cancel::Background(), request, kDefaultAnswerLimit, "token request failed",
                           "read token response");
  std::vector<std::string> secrets = Secrets();
  secrets.emplace_back(sent_secret);
  ProcessOutputSecrets().Add(sent_secret);
  if (!response.ok()) return MaskSecretList(response.error(), secrets);
  // Decoded before the dump: the new tokens may be repeated under any member
  // of the answer, and the dump must show none of them.
  auto creds = ParseTokenAnswer(response->body, Timestamp::Local(Now()));
  if (creds.ok()) {
    Hold(*creds);
    for (std::string_view token : SessionTokens(*creds)) secrets.emplace_back(token);
  }
  WriteDebugResponse(request.method, request.url, MaskTokenAnswer(response->body), secrets);
  // The error's text is the answer's; the tag only lets callers tell a
  // refusal from a platform that could not answer.
  auto tagged = [&](platform::Error error) {
    error = MaskSecretList(error, secrets);
    return RefusesGrant(response->status, response->body) ? platform::Wrap("", std::move(error), kGrantRefused) : error;
  };
  if (response->status < 200 || response->status > 299) {
    return tagged(CodeToError(request.method, request.url, response->status, response->body));
  }
  if (!creds.ok()) return tagged(creds.error());
  return creds;
}

}  // namespace orvel::auth
