/*
 * Maps user-given cloud names to canonical ones through the alias table of orvel::global, and
 * looks up environments in the preset tables by canonical cloud.
 */
#include "orvel-cli/config/cloud.h"

#include "platform/text/utf8.h"

namespace orvel::config {

std::string NormalizeCloud(std::string_view cloud) {
  std::string_view trimmed = platform::text::TrimSpace(cloud);
  if (trimmed.empty()) return "aws";
  std::string lower = platform::text::ToLower(trimmed);
  const auto& aliases = global::CloudAliases();
  if (auto it = aliases.find(lower); it != aliases.end()) return it->second;
  // The as-written lookup catches alias keys that do not match after lower-casing.
  if (auto it = aliases.find(std::string(trimmed)); it != aliases.end()) return it->second;
  return lower;
}

std::string PresetURL(const global::PresetTable& table, std::string_view cloud, std::string_view env) {
  std::string_view name = platform::text::TrimSpace(env);
  if (name.empty()) return "";
  auto by_cloud = table.find(NormalizeCloud(cloud));
  if (by_cloud == table.end()) return "";
  // The environment name is only trimmed, so "Prod" and "prod" are different keys.
  auto url = by_cloud->second.find(std::string(name));
  return url == by_cloud->second.end() ? "" : url->second;
}

Env MakeEnvFromPreset(std::string_view cloud, std::string_view env) {
  Env e;
  e.url = PresetURL(global::FrontendBaseURLPresets(), cloud, env);
  e.time_zone = 8;
  return e;
}

}  // namespace orvel::config
