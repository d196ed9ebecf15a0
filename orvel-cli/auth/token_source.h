// -----------------------------------------------------------------------------
// File: token_source.h
// -----------------------------------------------------------------------------
//
// Where an authorised request gets its bearer token: one entry of auth.json
// (named by the credentials key, "aws:prod"), read anew for every request and
// renewed with its refresh token when less than an hour of validity is left.
// A renewal re-reads and saves the entry under the lock of auth.json. The
// token requests of sign-in (code exchange) go through here as well.
//
// Example:
//
//   TokenSource tokens("aws:prod", "https://h/api", FileStore(path), http);
//   auto creds = tokens.EnsureValidToken(ctx);   // renewed when due
//   if (!creds.ok()) return creds.error();       // ErrCredentialsNotFound(), coded errors
//   request.headers.Set("Authorization", "Bearer " + creds->access_token);
//
// Errors are the coded errors of orvel::errcode, the file errors of
// FileStore and ErrCredentialsNotFound() (see credentials.h).
//
// Threads: one task at a time, except DoTokenRequest, which reads no member
// that changes. Separate processes serialise renewals through the lock file,
// which a renewal holds from before its request until its answer is saved.

#ifndef ORVEL_CLI_AUTH_TOKEN_SOURCE_H_
#define ORVEL_CLI_AUTH_TOKEN_SOURCE_H_

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "orvel-cli/auth/credentials.h"
#include "orvel-cli/auth/file_store.h"
#include "orvel-cli/auth/secret_mask.h"
#include "platform/cancel/context.h"
#include "platform/http/client.h"
#include "platform/result.h"

namespace orvel::auth {

// What a stored session is good for without a new sign-in, judged from
// auth.json alone: nothing is sent, so a token the platform revoked before
// its expiry still looks usable until a request is refused.
enum class SessionState {
  kUsable,          // valid, or renewable with its refresh token
  kExpired,         // the access token has expired and no refresh token is there to renew it
  kRenewalRefused,  // the platform refused its refresh token at the last renewal
};

// Whether `error` of DoTokenRequest is the platform refusing the grant it was
// sent (a refresh token, a code): HTTP 400, 401 or 403, or an answer whose
// envelope code refuses the token (401, 40001, 570001). A transport failure,
// a 5xx answer or a rate limit says nothing about the grant.
bool IsGrantRefused(const platform::Error& error);

class TokenSource {
 public:
  using Clock = std::function<Timestamp::Time()>;

  // `api_base_url` receives the renewals; `http` is shared with the caller.
  TokenSource(std::string creds_key, std::string api_base_url, FileStore store, platform::http::Client http);

  const std::string& creds_key() const { return creds_key_; }
  const FileStore& store() const { return store_; }
  FileStore& store() { return store_; }
  // Replaces the wall clock (tests of expiry rules).
  void set_clock(Clock clock) { clock_ = std::move(clock); }
  Timestamp::Time Now() const { return clock_(); }

  // The stored entry, whatever its expiry: ErrCredentialsNotFound() or a
  // file error. store().path() names the file in either case.
  platform::Result<Credentials> Load() const;
  // The whole map of auth.json; an empty map when there is no file.
  platform::Result<CredentialsMap> LoadAll() const;

  // Every token value this source has read from auth.json or received in a
  // token answer so far: what its client masks in errors and dumps.
  std::vector<std::string> Secrets() const { return held_.List(); }

  // What `creds` are good for, as auth.json shows it (expiry judged by this
  // source's clock). A refused renewal wins over any expiry: only a new
  // sign-in helps, and nothing is sent for it.
  SessionState StateOf(const Credentials& creds) const;

  // Usable credentials: the stored ones when at least an hour is left (or
  // they are still valid and cannot be renewed), else renewed ones. An entry
  // without an access token gives ErrCredentialsNotFound(); one whose
  // renewal the platform refused, ErrRenewalRefused() (nothing is sent).
  platform::Result<Credentials> EnsureValidToken(const platform::cancel::Context& ctx);
  // Renews `stored` with its refresh token and saves the result under the
  // lock of auth.json: the answer over the entry renewed (RenewedSession),
  // so a platform that keeps its refresh tokens sends none and the stored
  // one goes on working. Under the lock the entry is read again: when another
  // command renewed it meanwhile, its result is used while still valid, else
  // renewed with its own refresh token (refresh tokens are single-use); when
  // it was signed out meanwhile, nothing is renewed (ErrCredentialsNotFound()
  // or the file's error). When the platform refuses the refresh token
  // (IsGrantRefused), the entry is marked so (Credentials::refresh_refused)
  // if it still holds that token; a refresh token so marked is never sent
  // again (ErrRenewalRefused()). A transport failure, a 5xx answer or a rate
  // limit leaves the entry as it was, to be renewed by the next command.
  //
  // `ctx` ends the wait for the lock at once, and a renewal not yet sent.
  // Once sent, the renewal is waited for within its own time limit whatever
  // becomes of `ctx`, and its answer saved, since the platform may already
  // have spent the refresh token; then, when `ctx` has ended meanwhile, its
  // error ("context canceled") is returned: commands waiting for the lock
  // find the renewed session, and the stopped command still stops.
  // Errors: [AUTH_TOKEN_EXPIRED] without a refresh token; [AUTH_REFRESH_FAILED]
  // "token 续期失败: <cause>" (a flat text: codes inside the cause are not
  // found); "保存续期凭证失败: <cause>"; ErrRenewalRefused(); ctx's error.
  platform::Result<Credentials> RefreshStoredCredentials(const platform::cancel::Context& ctx,
                                                         const Credentials& stored);
  // Loads the entry and renews it whatever its expiry.
  platform::Result<Credentials> RefreshStoredCredentialsFromDisk(const platform::cancel::Context& ctx);

  // Sends a prepared token request (code exchange, renewal) and decodes the
  // token answer. The platform acts on such a request as it reads it (the
  // exchange spends the one-time code, a renewal may spend the refresh
  // token), so once sent only its answer holds the session: it is waited for
  // within its time limit (the request's, else the client's, else
  // kDefaultExchangeLimit of exchange.h) and no caller's context ends it.
  // Callers that may be stopped check their context before they send and
  // after they have stored the answer.
  // `sent_secret` (the code of an exchange), the tokens held and the tokens
  // of the answer are masked in errors and dumps. Errors: [NET_TIMEOUT]
  // "token request failed", "read token response: <cause>" (the body broke
  // off), HTTP errors, ParseTokenAnswer's errors. Those by which the platform
  // refuses the grant it was sent pass IsGrantRefused.
  platform::Result<Credentials> DoTokenRequest(platform::http::Request request,
                                               std::string_view sent_secret = {}) const;

 private:
  // The expiry has passed (the zero time always has).
  bool Expired(const Credentials& creds) const;
  void Hold(const Credentials& creds) const;
  // The renewal request with `refresh_token` (DoTokenRequest: run to its end).
  platform::Result<Credentials> SendRenewal(const std::string& refresh_token) const;

  // Marks the entry refused when it still holds `refresh_token`; a failure
  // to write the mark is not reported: the refused renewal is.
  void MarkRenewalRefused(const FileLock& lock, const std::string& refresh_token);

  std::string creds_key_;
  std::string api_base_url_;
  FileStore store_;
  platform::http::Client http_;
  Clock clock_;
  mutable HeldSecrets held_;
};

}  // namespace orvel::auth

#endif  // ORVEL_CLI_AUTH_TOKEN_SOURCE_H_
