// -----------------------------------------------------------------------------
// File: presets.h
// -----------------------------------------------------------------------------
//
// The built-in tables of orvel-cli: the frontend and API base URLs of every
// cloud and environment the platform is deployed to, and the names users may
// give for a cloud. The tables are constant for the life of the process.
//
// Example:
//
//   const auto& api = global::APIBaseURLPresets();
//   auto cloud = api.find("aws");           // cloud -> env -> base URL
//   global::CloudAliases().at("Quenra国服");  // "aliyun"

#ifndef ORVEL_CLI_GLOBAL_PRESETS_H_
#define ORVEL_CLI_GLOBAL_PRESETS_H_

#include <map>
#include <string>

namespace orvel::global {

// Cloud name -> environment name -> base URL (no trailing "/").
using PresetTable = std::map<std::string, std::map<std::string, std::string>>;

// Frontend base URL (the console, which hosts the sign-in page) per cloud
// (aws, aliyun, gcp) and environment.
const PresetTable& FrontendBaseURLPresets();

// API base URL per cloud and environment; same keys as the frontend table.
const PresetTable& APIBaseURLPresets();

// Accepted cloud name -> canonical cloud name. Keys are matched as written
// (after the caller trims and, for ASCII names, lower-cases them).
const std::map<std::string, std::string>& CloudAliases();

}  // namespace orvel::global

#endif  // ORVEL_CLI_GLOBAL_PRESETS_H_
