/*
 * Turns flags and config.json into the context a command runs in. The Store is read or updated
 * through the active path. EnsureCloudEnv settles cloud and environment, filling the store in
 * memory. AuthConfigForEnv builds endpoints and headers from presets or the environment's URL.
 * Merchant and project are then picked from the store's selection or resolved against the
 * environment's cached records by id or by name. Every function works on the store or environment
 * the caller passes in.
 */
#include "orvel-cli/cli_context/context.h"

#include <vector>

#include "orvel-cli/config/cloud.h"
#include "orvel-cli/config/config_file.h"
#include "orvel-cli/errcode/errcode.h"
#include "orvel-cli/global/presets.h"
#include "orvel-cli/text/unicode.h"
#include "platform/text/quote.h"
#include "platform/text/utf8.h"

namespace orvel::cli_context {
namespace {

using platform::text::TrimSpace;

using platform::text::TrimTrailingSlashes;

// Matches `text` against the names of `records` (id -> record with .name):
// equal names under case folding first, else names containing it.
template <typename Map>
platform::Result<std::string> MatchName(const Map& records, const std::string& text, const std::string& ambiguous,
                                        const std::string& fuzzy_ambiguous, const std::string& none) {
  // Exact matches (after trimming names and folding case) are decided before substring matches.
  // Two exact matches are an error even if a substring pass could narrow them. "Shop" and "SHOP"
  // against "shop" is ambiguous, while "My Shop" and "Shop" give the id of "Shop".
  std::vector<std::string> equal;
  for (const auto& [id, record] : records) {
    if (text::EqualFold(TrimSpace(record.name), text)) equal.push_back(id);
  }
  if (equal.size() == 1) return equal.front();
  if (equal.size() > 1) return platform::Error(ambiguous);
  // Callers pass text already trimmed. Names that are empty after trimming are skipped below,
  // because an empty name would otherwise contain nothing and never match.
  const std::string lower = platform::text::ToLower(text);
  std::vector<std::string> containing;
  for (const auto& [id, record] : records) {
    std::string name = platform::text::ToLower(TrimSpace(record.name));
    if (!name.empty() && name.find(lower) != std::string::npos) containing.push_back(id);
  }
  // The returned id is the only match, so the map's iteration order does not affect the result.
  if (containing.size() == 1) return containing.front();
  if (containing.size() > 1) return platform::Error(fuzzy_ambiguous);
  return platform::Error(none);
}

}  // namespace

// The flag is returned trimmed, so " a.json " names "a.json".
std::string ActiveConfigPath(std::string_view config_flag) {
  std::string flag = std::string(TrimSpace(config_flag));
  return flag.empty() ? config::DefaultConfigPath() : flag;
}

platform::Result<config::Store> LoadCLIConfig(std::string_view config_flag) {
  return config::Load(ActiveConfigPath(config_flag));
}

platform::Result<config::Store> UpdateCLIConfig(std::string_view config_flag,
                                                const std::function<platform::Status(config::Store&)>& change) {
  return config::Update(ActiveConfigPath(config_flag), change);
}

// Normalize runs first so the store's current cloud and environment can be used as fallbacks below
// without further canonicalising.
CloudEnv EnsureCloudEnv(config::Store& store, std::string_view cloud, std::string_view env) {
  store.Normalize();
  CloudEnv out;
  out.cloud = std::string(TrimSpace(cloud));
  // Only an explicit cloud goes through NormalizeCloud (e.g. "Quenra国服" becomes "aliyun"). The
  // fallback is taken from the already normalised store.
  out.cloud = out.cloud.empty() ? store.current.cloud : config::NormalizeCloud(out.cloud);
  if (out.cloud.empty()) out.cloud = "aws";
  out.env_name = std::string(TrimSpace(env));
  if (out.env_name.empty()) out.env_name = store.current.env;
  if (out.env_name.empty()) out.env_name = "prod";

  // operator[] creates the cloud node when it is missing, so a new cloud is added to the store.
  config::CloudNode& node = store.clouds[out.cloud];
  auto found = node.envs.find(out.env_name);
  out.env = found != node.envs.end() ? found->second : config::MakeEnvFromPreset(out.cloud, out.env_name);
  // A preset frontend URL is applied on every call, overriding whatever URL the stored environment
  // had.
  if (std::string preset = config::PresetURL(global::FrontendBaseURLPresets(), out.cloud, out.env_name);
      !preset.empty()) {
    out.env.url = preset;
  }
  out.env.Normalize();
  // The normalised environment is written back. Current cloud and environment are only filled when
  // empty, so naming another cloud here does not switch the selection.
  node.envs[out.env_name] = out.env;
  if (store.current.cloud.empty()) store.current.cloud = out.cloud;
  if (store.current.env.empty()) store.current.env = out.env_name;
  return out;
}

EndpointPair DeriveAuthEndpointPair(std::string_view url) {
  std::string base = TrimTrailingSlashes(TrimSpace(url));
  if (base.empty()) return {};
  constexpr std::string_view kApi = "/api";
  if (base.size() >= kApi.size() && base.compare(base.size() - kApi.size(), kApi.size(), kApi) == 0) {
    return {base, base.substr(0, base.size() - kApi.size())};
  }
  return {base + "/api", base};
}

// Either preset alone is enough to return, leaving the other half empty for callers to derive. The
// environment's URL is only used when neither table has (cloud, env).
EndpointPair ResolveAuthEndpointPair(std::string_view cloud, std::string_view env_name, const config::Env* env) {
  EndpointPair pair{TrimTrailingSlashes(config::PresetURL(global::APIBaseURLPresets(), cloud, env_name)),
                    TrimTrailingSlashes(config::PresetURL(global::FrontendBaseURLPresets(), cloud, env_name))};
  if (!pair.api_base.empty() || !pair.frontend_base.empty()) return pair;
  if (env != nullptr && !TrimSpace(env->url).empty()) return DeriveAuthEndpointPair(env->EffectiveURL());
  return {};
}

platform::Result<orvel::auth::Config> AuthConfigForEnv(const config::Store& store, std::string_view cloud,
                                                       std::string_view env_name, const config::Env* env) {
  EndpointPair pair = ResolveAuthEndpointPair(cloud, env_name, env);
  if (pair.api_base.empty() && pair.frontend_base.empty()) {
    return platform::Error("无法解析 cloud=" + platform::text::Quote(cloud) +
                           " env=" + platform::text::Quote(env_name) + " 的认证地址，请在配置中设置 url");
  }
  if (pair.api_base.empty()) pair.api_base = DeriveAuthEndpointPair(pair.frontend_base).api_base;
  if (pair.frontend_base.empty()) pair.frontend_base = DeriveAuthEndpointPair(pair.api_base).frontend_base;

  orvel::auth::Config c;
  c.client_id = "orvel-cli";
  c.app_name = "orvel-cli";
  c.api_base_url = pair.api_base;
  c.frontend_base_url = pair.frontend_base;
  c.cloud_name = std::string(cloud);
  c.env_name = std::string(env_name);
  c.creds_key = c.cloud_name + ":" + c.env_name;
  if (env != nullptr) {
    // Extension headers override environment headers with the same exact key. The JSON defaults
    // are only added when no key of exactly that spelling exists.
    c.headers = env->headers;
    for (const auto& [k, v] : env->extension_headers) c.headers[k] = v;
    if (c.headers.count("Content-Type") == 0) c.headers["Content-Type"] = "application/json; charset=utf-8";
    if (c.headers.count("Accept") == 0) c.headers["Accept"] = "application/json";
    // merchant-id is only sent for a non-blank current merchant. The project comes from that
    // merchant's cached record and goes through SetProjectHeader, so any case variant of game-id
    // from the headers is replaced.
    std::string merchant = std::string(TrimSpace(env->current_merchant));
    if (!merchant.empty()) {
      c.headers["merchant-id"] = merchant;
      if (auto m = env->merchants.find(env->current_merchant); m != env->merchants.end()) {
        SetProjectHeader(c, TrimSpace(m->second.current_project));
      }
    }
  }
  // A zero or negative store time-out falls back to 200 seconds.
  const int seconds = store.request_timeout_seconds > 0 ? store.request_timeout_seconds : 200;
  c.request_timeout = std::chrono::seconds(seconds);
  return c;
}

void SetProjectHeader(orvel::auth::Config& config, std::string_view project_id) {
  if (project_id.empty()) return;
  // Removes every case-insensitive match before inserting, so "Game-Id" and "GAME-ID" from the
  // environment cannot be sent next to the lowercase one.
  std::erase_if(config.headers,
                [](const auto& header) { return platform::text::EqualFoldAscii(header.first, "game-id"); });
  config.headers["game-id"] = std::string(project_id);
}

std::string SessionApiBase(const config::Store& store, const std::string& creds_key) {
  // Splits at the first colon: the cloud part is canonicalised, and the rest, colons included, is
  // the environment name as stored. A key without a colon gives "".
  size_t colon = creds_key.find(':');
  if (colon == std::string::npos) return "";
  const std::string cloud = config::NormalizeCloud(creds_key.substr(0, colon));
  const std::string env_name = creds_key.substr(colon + 1);
  const config::Env* env = nullptr;
  if (auto node = store.clouds.find(cloud); node != store.clouds.end()) {
    if (auto e = node->second.envs.find(env_name); e != node->second.envs.end()) env = &e->second;
  }
  // A missing environment still resolves through the presets. Only a missing API base is derived
  // here; the frontend half is not needed.
  EndpointPair pair = ResolveAuthEndpointPair(cloud, env_name, env);
  if (pair.api_base.empty() && !pair.frontend_base.empty())
    pair.api_base = DeriveAuthEndpointPair(pair.frontend_base).api_base;
  return pair.api_base;
}

platform::Result<std::string> ResolveMerchantID(const config::Env* env, std::string_view text) {
  const std::string name = std::string(TrimSpace(text));
  if (name.empty()) return std::string();
  const std::string q = platform::text::Quote(name);
  if (env == nullptr) return platform::Error("merchant " + q + " 无法解析：当前 env 不存在");
  if (env->merchants.empty()) {
    return platform::Error("当前 env 下没有缓存 merchant，无法解析 merchant " + q +
                           "；请先执行 auth list_merchant 同步商户列表");
  }
  // Text of digits only is treated as an id and never matched against names, so "12" does not find
  // a merchant named "Store 12".
  if (text::IsDigitsOnly(name)) {
    if (env->merchants.count(name) != 0) return name;
    return errcode::MerchantNotFound(name);
  }
  return MatchName(
      env->merchants, name, "merchant 名称 " + q + " 匹配到多个商户，请改用 merchant id",
      "merchant " + q + " 模糊匹配到多个商户，请改用精确 merchant id",
      "merchant " + q +
          " 不存在于当前 env 缓存中，请先执行 auth list_merchant 确认 merchant id；建议优先传 merchant id");
}

platform::Result<std::string> ResolveProjectID(const config::Env* env, std::string_view merchant_id,
                                               std::string_view text) {
  const std::string name = std::string(TrimSpace(text));
  if (name.empty()) return std::string();
  const std::string q = platform::text::Quote(name);
  if (env == nullptr) return platform::Error("project " + q + " 无法解析：当前 env 不存在");
  const std::string merchant = std::string(TrimSpace(merchant_id));
  // The merchant must be non-blank and cached before the project text is looked at, so those
  // errors come first even for a valid project id.
  if (merchant.empty()) {
    return errcode::Make(errcode::kCfgMerchantNotSelected,
                         "当前 env 尚未选择 merchant，请执行 auth switch --merchant 选择 merchant");
  }
  auto record = env->merchants.find(merchant);
  if (record == env->merchants.end()) return errcode::MerchantNotFound(merchant);
  const auto& projects = record->second.projects;
  if (projects.empty()) {
    return platform::Error("当前 merchant 下没有缓存项目，无法解析 project " + q +
                           "；请先执行 auth list_project 同步项目列表");
  }
  if (text::IsDigitsOnly(name)) {
    if (projects.count(name) != 0) return name;
    return errcode::ProjectNotFound(name);
  }
  return MatchName(
      projects, name, "project 名称 " + q + " 匹配到多个项目，请改用 project id",
      "project " + q + " 模糊匹配到多个项目，请改用精确 project id",
      "project " + q +
          " 不存在于当前 merchant 缓存中，请先执行 auth list_project 确认 project id；建议优先传 project id");
}

std::string SelectedMerchantID(const config::Store& store, const config::Env& env) {
  std::string merchant = platform::text::Trimmed(store.current.merchant);
  // The store's selection wins over the environment's own current merchant.
  return merchant.empty() ? platform::text::Trimmed(env.current_merchant) : merchant;
}

platform::Result<std::string> SelectedProjectID(const config::Store& store, const config::Env& env,
                                                std::string_view merchant_id, std::string_view project_flag) {
  // Only the flag is checked against the cache. The store's and the record's current projects are
  // returned as they are.
  if (!TrimSpace(project_flag).empty()) return ResolveProjectID(&env, merchant_id, project_flag);
  std::string project = platform::text::Trimmed(store.current.project);
  if (!project.empty()) return project;
  auto merchant = env.merchants.find(std::string(TrimSpace(merchant_id)));
  return merchant == env.merchants.end() ? std::string() : platform::text::Trimmed(merchant->second.current_project);
}

platform::Result<DataScope> RequireDataScope(const config::Store& store, const config::Env& env,
                                             std::string_view project_flag) {
  DataScope scope;
  scope.merchant_id = SelectedMerchantID(store, env);
  if (scope.merchant_id.empty()) {
    return errcode::Make(errcode::kCfgMerchantNotSelected,
                         "当前 env 尚未选择 merchant，请执行 auth switch --merchant 选择 merchant");
  }
  // Checks run in order: a merchant selected, that merchant cached, then the project.
  if (env.merchants.count(scope.merchant_id) == 0) return errcode::MerchantNotFound(scope.merchant_id);
  auto project = SelectedProjectID(store, env, scope.merchant_id, project_flag);
  if (!project.ok()) return project.error();
  if (project->empty()) {
    const platform::Error coded = errcode::Make(
        errcode::kCfgProjectNotSelected, "当前 merchant 尚未选择 project，请执行 auth switch --project 选择 project");
    // coded.text() already carries the "[CFG_PROJECT_NOT_SELECTED]" prefix. The hint is appended
    // and the code passed again so callers still see kCfgProjectNotSelected.
    return platform::Error(coded.text() + "；可执行 auth list_project 查看项目，或用 --project <id|名称> 临时指定",
                           errcode::kCfgProjectNotSelected);
  }
  scope.project_id = std::move(*project);
  return scope;
}

}  // namespace orvel::cli_context
