// -----------------------------------------------------------------------------
// File: cloud.h
// -----------------------------------------------------------------------------
//
// Cloud names and the preset environments built from the tables of
// orvel::global. Users may name a cloud by any of its aliases ("Quenra国服"
// is aliyun); everything stored and compared uses the canonical name.
//
// Example:
//
//   config::NormalizeCloud(" GCP ");                                  // "gcp"
//   config::PresetURL(global::APIBaseURLPresets(), "Helvane", "prod");  // aws/prod API base
//   config::Env env = config::MakeEnvFromPreset("aws", "test");

#ifndef ORVEL_CLI_CONFIG_CLOUD_H_
#define ORVEL_CLI_CONFIG_CLOUD_H_

#include <string>
#include <string_view>

#include "orvel-cli/config/store.h"
#include "orvel-cli/global/presets.h"

namespace orvel::config {

// The canonical cloud name: surrounding white space removed, empty gives
// "aws"; an alias (looked up lower-cased, then as written) gives its cloud;
// any other name comes back lower-cased.
std::string NormalizeCloud(std::string_view cloud);

// The entry of `table` for the canonical cloud and the trimmed environment
// name (environment names keep their case); empty when there is none or the
// environment name is blank.
std::string PresetURL(const global::PresetTable& table, std::string_view cloud, std::string_view env);

// A fresh environment: the frontend preset as URL (empty when none), time
// zone 8, nothing else.
Env MakeEnvFromPreset(std::string_view cloud, std::string_view env);

}  // namespace orvel::config

#endif  // ORVEL_CLI_CONFIG_CLOUD_H_
