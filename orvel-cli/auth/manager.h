// -----------------------------------------------------------------------------
// File: manager.h
// -----------------------------------------------------------------------------
//
// The authorised client of the data platform. A Manager is built for one
// cloud and environment (its credentials key, "aws:prod"); every request
// loads that entry of auth.json anew, renews the token when less than an hour
// of validity is left, sends the bearer token and the configured headers,
// reads the platform's envelope, and retries once after a forced renewal when
// the platform refuses the token. It also lists merchants, platforms and
// projects, signs out and revokes sessions.
//
// Example:
//
//   auto manager = MakeManager(config);            // [INP_MISSING] without API base or client id
//   if (!manager.ok()) return manager.error();
//   auto data = manager->PostData(ctx, "/orvel_cli/dashboard/list", &payload, 1 << 20);
//   if (!data.ok()) return data.error();          // coded errors of errcode.h
//   // *data is the raw JSON text of the envelope's `data`
//
// Errors are the coded errors of orvel::errcode, the file errors of
// FileStore and ErrCredentialsNotFound() (see credentials.h).
//
// Threads: a Manager is used by one task at a time, except that the device
// poll of sign-in calls DoJSON from its own thread while the main task waits;
// DoJSON touches no file and no member that changes.

#ifndef ORVEL_CLI_AUTH_MANAGER_H_
#define ORVEL_CLI_AUTH_MANAGER_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "orvel-cli/auth/credentials.h"
#include "orvel-cli/auth/file_store.h"
#include "platform/cancel/context.h"
#include "platform/http/client.h"
#include "platform/result.h"

namespace orvel::auth {

// Answers are read into memory up to this many bytes unless a caller says
// otherwise.
inline constexpr size_t kDefaultAnswerLimit = 1 << 20;

struct Config {
  std::string api_base_url{};
  std::string frontend_base_url{};
  std::string client_id{};  // "orvel-cli"
  std::vector<std::string> scopes{};  // kept for the record; unused
  std::string audience{};             // kept for the record; unused
  std::string app_name{};             // "orvel-cli": names the ~/.<app> folder
  std::string env_name{};
  std::string cloud_name{};
  std::string creds_key{};  // "cloud:env"
  std::map<std::string, std::string> headers{};  // added to every authorised request
  std::chrono::nanoseconds request_timeout{0};   // per exchange; <= 0 means 60 s
};

struct MerchantInfo {
  std::string id{};
  std::string name{};
};

struct PlatformInfo {
  std::string id{};
  std::string name{};
  std::string merchant_id{};
};

using ProjectInfo = PlatformInfo;

struct SyncedContext {
  std::vector<MerchantInfo> merchants;                          // in the platform's order
  std::map<std::string, std::vector<ProjectInfo>> projects;     // by merchant id
};

// The API base URL of another stored session, given its credentials key; ""
// when unknown. Used so that every session's tokens go only to its own host.
using SessionApiBase = std::function<std::string(const std::string& creds_key)>;

// A POST of `body` (JSON) with Content-Type and Accept "application/json" and
// nothing else: the form of the sign-in, renewal and revocation requests.
platform::http::Request MakeJSONPost(std::string url, std::string body);

// ~/.<app_name>/auth.json. Error: "resolve user home directory: <cause>".
platform::Result<std::string> CredentialsPath(std::string_view app_name);

class Manager;

// Checks and completes `config` (see Config) and makes a Manager; nothing is
// read or sent. Errors: [INP_MISSING] "API base URL 未配置，请在配置中设置",
// [INP_MISSING] "client ID 未配置，请联系管理员", CredentialsPath's error.
platform::Result<Manager> MakeManager(Config config);

class Manager {
 public:
  using Clock = std::function<std::chrono::sys_time<std::chrono::nanoseconds>()>;

  const Config& config() const { return config_; }
  // CredsKey, else "cloud:env", else the environment name.
  std::string CredsKey() const;
  // The API base without trailing "/" followed by `path`.
  std::string ApiURL(std::string_view path) const;
  const FileStore& store() const { return store_; }
  FileStore& store() { return store_; }
  // Replaces the wall clock (tests of expiry rules).
  void set_clock(Clock clock) { clock_ = std::move(clock); }

  // The stored entry, whatever its expiry: ErrCredentialsNotFound() or a
  // file error. store().path() names the file in either case.
  platform::Result<Credentials> Load() const;

  // Usable credentials: the stored ones when at least an hour is left (or
  // they are still valid and cannot be renewed), else renewed ones.
  platform::Result<Credentials> EnsureValidToken(const platform::cancel::Context& ctx);
  // Renews `stored` with its refresh token and saves the result under the
  // lock of auth.json. When another command renewed the entry meanwhile, its
  // result is used instead. Errors: [AUTH_TOKEN_EXPIRED] without a refresh
  // token; [AUTH_REFRESH_FAILED] "token 续期失败: <cause>" (a flat text: codes
  // inside the cause are not found); "保存续期凭证失败: <cause>".
  platform::Result<Credentials> RefreshStoredCredentials(const platform::cancel::Context& ctx,
                                                         const Credentials& stored);
  platform::Result<Credentials> RefreshStoredCredentialsFromDisk(const platform::cancel::Context& ctx);

  // POSTs `payload` (nullptr: an empty body) to `path` and returns the raw
  // `data` of the answer; at most `limit` bytes are read (< 1: 1 MiB); a
  // longer answer is cut and then fails to parse. One retry after a forced
  // renewal when the platform refuses the token.
  platform::Result<std::string> PostData(const platform::cancel::Context& ctx, std::string_view path,
                                         const nlohmann::ordered_json* payload, size_t limit);
  // GETs `path` and returns the raw `data`; same single retry.
  platform::Result<std::string> AuthorizedGet(const platform::cancel::Context& ctx, std::string_view path);

  platform::Result<std::vector<MerchantInfo>> ListMerchants(const platform::cancel::Context& ctx);
  // Empty merchant ids of the items are filled with `merchant_id`.
  platform::Result<std::vector<PlatformInfo>> ListPlatforms(const platform::cancel::Context& ctx,
                                                            const std::string& merchant_id);
  platform::Result<std::vector<ProjectInfo>> ListProjects(const platform::cancel::Context& ctx,
                                                          const std::string& merchant_id);
  // The merchants and, for each, its projects; the first error ends it.
  platform::Result<SyncedContext> SyncContext(const platform::cancel::Context& ctx);

  // Revokes the stored session at the platform (a failure is only logged)
  // and removes its entry. ErrCredentialsNotFound() when auth.json does not
  // exist.
  platform::Status Logout(const platform::cancel::Context& ctx);
  // Ends `creds`' session at the platform whose API base is `api_base`.
  platform::Status RevokeSession(const platform::cancel::Context& ctx, const Credentials& creds,
                                 std::string_view api_base) const;
  // Revokes every session of `old` (the map read before a sign-in) that has
  // a refresh token, except the new one itself; each goes to the API base of
  // its own key (this Manager's for its own key, `api_base_for` for others;
  // a session whose host is unknown is not sent anywhere). Failures are
  // logged and skipped.
  void CleanupPreviousSessions(const platform::cancel::Context& ctx, const CredentialsMap& old,
                               const Credentials& fresh, const SessionApiBase& api_base_for) const;
  // The whole map of auth.json; an empty map when there is no file.
  platform::Result<CredentialsMap> LoadAllExistingCredentials() const;

  // Sends a prepared token request (code exchange, renewal) and decodes the
  // token answer. Errors: [NET_TIMEOUT] "token request failed", HTTP errors,
  // ParseTokenAnswer's errors.
  platform::Result<Credentials> DoTokenRequest(const platform::cancel::Context& ctx,
                                               const platform::http::Request& request) const;
  // Sends a prepared request and returns the raw `data` of the envelope
  // (at most 1 MiB read). Errors: [NET_TIMEOUT] "request failed", HTTP and
  // envelope errors.
  platform::Result<std::string> DoJSON(const platform::cancel::Context& ctx,
                                       const platform::http::Request& request) const;

 private:
  friend platform::Result<Manager> MakeManager(Config config);
  Manager(Config config, std::string auth_path);

  platform::Result<platform::http::Request> MakeAuthorizedRequest(const platform::cancel::Context& ctx,
                                                                 std::string method, std::string url,
                                                                 const std::string* body);
  platform::Result<std::string> PostDataOnce(const platform::cancel::Context& ctx, const std::string& url,
                                             const std::string& body, size_t limit);
  platform::Result<platform::http::Response> Send(const platform::cancel::Context& ctx,
                                                  const platform::http::Request& request, size_t limit,
                                                  std::string_view failure) const;
  platform::Result<Credentials> RefreshAccessToken(const platform::cancel::Context& ctx,
                                                   const std::string& refresh_token) const;
  template <typename T>
  platform::Result<std::vector<T>> ListScoped(const platform::cancel::Context& ctx, std::string_view path,
                                              const std::string& merchant_id, bool drop_game_id);
  std::chrono::sys_time<std::chrono::nanoseconds> Now() const { return clock_(); }

  Config config_;
  FileStore store_;
  platform::http::Client http_;
  Clock clock_;
};

}  // namespace orvel::auth

#endif  // ORVEL_CLI_AUTH_MANAGER_H_
