#include "orvel-cli/config/store.h"

#include "orvel-cli/config/cloud.h"
#include "orvel-cli/errcode/errcode.h"
#include "orvel-cli/global/presets.h"
#include "platform/text/utf8.h"

namespace orvel::config {
namespace {

using platform::text::TrimSpace;

constexpr int kDefaultTimeZone = 8;
constexpr int kDefaultRequestTimeoutSeconds = 200;

bool IsBlank(std::string_view s) { return TrimSpace(s).empty(); }

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

void Merchant::Normalize() {
  if (IsBlank(current_project) && !projects.empty()) current_project = projects.begin()->first;
}

void Env::Normalize() {
  if (time_zone == 0) time_zone = kDefaultTimeZone;
  if (!IsBlank(url)) url = platform::text::TrimTrailingSlashes(TrimSpace(url));
  if (IsBlank(current_merchant) && !merchants.empty()) current_merchant = merchants.begin()->first;
  for (auto& [id, merchant] : merchants) merchant.Normalize();
}

std::string Env::EnvHost() const {
  std::string_view host = TrimSpace(url);
  for (std::string_view scheme : {"https://", "http://"}) {
    if (host.substr(0, scheme.size()) == scheme) {
      host.remove_prefix(scheme.size());
      break;
    }
  }
  host = host.substr(0, host.find('/'));
  // User information ("user:password@") is a credential, never part of the
  // host we show.
  if (size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  return std::string(host);
}

std::string Env::EffectiveURL() const {
  std::string base = platform::text::TrimTrailingSlashes(TrimSpace(url));
  if (base.empty()) base = PresetURL(global::FrontendBaseURLPresets(), "aws", "prod");
  for (std::string_view ending : {"/data_analytics/mcp", "/data_analytics/mcp_support"}) {
    if (EndsWith(base, ending)) {
      base.resize(base.size() - ending.size());
      break;
    }
  }
  return base;
}

void Store::Normalize() {
  if (request_timeout_seconds <= 0) request_timeout_seconds = kDefaultRequestTimeoutSeconds;
  if (!clouds.empty()) {
    std::map<std::string, CloudNode> rekeyed;
    for (auto& [key, node] : clouds) {  // ascending key order
      std::string canonical = NormalizeCloud(key);
      CloudNode& target = rekeyed[canonical];
      for (auto& [name, env] : node.envs) {
        env.Normalize();
        if (target.envs.count(name) != 0 && key != canonical) continue;
        target.envs[name] = env;
      }
    }
    clouds = std::move(rekeyed);
  }
  SyncCurrent();
  if (clouds.count(current.cloud) == 0 && !clouds.empty()) current.cloud = clouds.begin()->first;
}

void Store::SyncCurrent() {
  current.cloud = IsBlank(current.cloud) ? "aws" : NormalizeCloud(current.cloud);
  if (IsBlank(current.env)) current.env = "prod";

  auto cloud = clouds.find(current.cloud);
  if (cloud == clouds.end()) return;
  auto& envs = cloud->second.envs;
  if (envs.empty()) return;
  if (envs.count(current.env) == 0) current.env = envs.begin()->first;
  Env& env = envs[current.env];

  std::string merchant_id;
  if (!IsBlank(current.merchant)) {
    merchant_id = std::string(TrimSpace(current.merchant));
  } else {
    merchant_id = std::string(TrimSpace(env.current_merchant));
    current.merchant = merchant_id;
  }
  // The environment's merchant changed under the selection: its project no
  // longer applies.
  std::string env_merchant = std::string(TrimSpace(env.current_merchant));
  if (!env_merchant.empty() && env_merchant != merchant_id) current.project.clear();

  if (merchant_id.empty()) {
    current.project.clear();
  } else if (auto merchant = env.merchants.find(merchant_id); merchant != env.merchants.end()) {
    std::string project_id;
    if (!IsBlank(current.project)) {
      project_id = std::string(TrimSpace(current.project));
    } else {
      project_id = std::string(TrimSpace(merchant->second.current_project));
      current.project = project_id;
    }
    merchant->second.current_project = project_id;
  }
  env.current_merchant = merchant_id;
}

platform::Result<CloudEnvLookup> Store::CloudEnv(std::string_view cloud, std::string_view env) {
  Normalize();
  std::string cloud_name = NormalizeCloud(cloud);
  std::string env_name = std::string(TrimSpace(env));
  if (env_name.empty()) env_name = current.env;
  auto node = clouds.find(cloud_name);
  if (node == clouds.end()) return errcode::CloudNotFound(cloud_name);
  auto found = node->second.envs.find(env_name);
  if (found == node->second.envs.end()) return errcode::EnvNotFound(env_name);
  CloudEnvLookup result{node->second, found->second};
  result.env.Normalize();
  return result;
}

platform::Status Store::SwitchTo(std::string_view cloud, std::string_view env, std::string_view merchant,
                                 std::string_view project) {
  Normalize();
  std::string cloud_name = NormalizeCloud(cloud);
  std::string env_name = std::string(TrimSpace(env));
  const bool env_given = !env_name.empty();
  if (!env_given) env_name = current.env;
  std::string merchant_id = std::string(TrimSpace(merchant));
  std::string project_id = std::string(TrimSpace(project));

  auto node = clouds.find(cloud_name);
  if (node == clouds.end()) return errcode::CloudNotFound(cloud_name);
  auto& envs = node->second.envs;
  if (envs.count(env_name) == 0) {
    if (!env_given) return errcode::EnvNotFound(env_name);
    envs[env_name] = MakeEnvFromPreset(cloud_name, env_name);
  }

  Env e = envs[env_name];
  e.Normalize();
  if (!merchant_id.empty()) {
    if (e.merchants.count(merchant_id) == 0) return errcode::MerchantNotFound(merchant_id);
    e.current_merchant = merchant_id;
  }
  if (e.current_merchant.empty() && !e.merchants.empty()) e.current_merchant = e.merchants.begin()->first;

  std::string selected_project = current.project;
  if (!e.current_merchant.empty()) {
    selected_project.clear();
    if (auto record = e.merchants.find(e.current_merchant); record != e.merchants.end()) {
      Merchant m = record->second;
      m.Normalize();
      if (!project_id.empty()) {
        if (m.projects.count(project_id) == 0) return errcode::ProjectNotFound(project_id);
        m.current_project = project_id;
      }
      if (m.current_project.empty() && !m.projects.empty()) m.current_project = m.projects.begin()->first;
      selected_project = m.current_project;
      record->second = std::move(m);
    }
  }
  envs[env_name] = e;
  current = Current{cloud_name, env_name, e.current_merchant, selected_project};
  return platform::OkStatus();
}

Store MakeStore() {
  Store store;
  store.current.cloud = "aws";
  store.current.env = "prod";
  store.clouds["aws"].envs["prod"] = MakeEnvFromPreset("aws", "prod");
  store.request_timeout_seconds = kDefaultRequestTimeoutSeconds;
  return store;
}

}  // namespace orvel::config
