/*
 * Defines the three built-in tables as function-local statics. Each is built on its first call and
 * returned by reference for the life of the process.
 */
#include "orvel-cli/global/presets.h"

namespace orvel::global {

// Deployment settings: the console of each environment serves the sign-in
// page; the API either sits under the console's "/api" or on a gateway host.
const PresetTable& FrontendBaseURLPresets() {
  // aws has prod, test and local. aliyun and gcp have only prod and test, so looking up "local" on
  // them finds nothing.
  static const PresetTable table = {
      {"aws",
       {{"prod", "https://console.orvel-aws.example"},
        {"test", "https://test-console.orvel-aws.example"},
        {"local", "https://local-console.orvel-aws.example"}}},
      {"aliyun",
       {{"prod", "https://console.orvel-aliyun.example"}, {"test", "https://test-console.orvel-aliyun.example"}}},
      {"gcp", {{"prod", "https://console.orvel-gcp.example"}, {"test", "https://test-console.orvel-gcp.example"}}},
  };
  return table;
}

const PresetTable& APIBaseURLPresets() {
  // The keys match the frontend table. aws serves its API under the console's "/api" everywhere.
  // aliyun and gcp prod use gateway hosts. aliyun test uses its console's "/api" and gcp test a
  // test gateway's "/api".
  static const PresetTable table = {
      {"aws",
       {{"prod", "https://console.orvel-aws.example/api"},
        {"test", "https://test-console.orvel-aws.example/api"},
        {"local", "https://local-console.orvel-aws.example/api"}}},
      {"aliyun",
       {{"prod", "https://gateway.orvel-aliyun.example"}, {"test", "https://test-console.orvel-aliyun.example/api"}}},
      {"gcp", {{"prod", "https://gateway.orvel-gcp.example"}, {"test", "https://test-gateway.orvel-gcp.example/api"}}},
  };
  return table;
}

const std::map<std::string, std::string>& CloudAliases() {
  // The canonical names map to themselves, so one lookup covers both kinds of input. Keys must
  // match exactly: "Quenra国服" gives "aliyun", while "Quenra海外" gives "gcp".
  static const std::map<std::string, std::string> aliases = {
      {"aws", "aws"},         {"aliyun", "aliyun"},     {"gcp", "gcp"},           {"Helvane", "aws"},
      {"Helvane互娱", "aws"}, {"Quenra", "gcp"},        {"Quenra海外", "gcp"},    {"Quenra外服", "gcp"},
      {"Quenra国际", "gcp"},  {"Quenra国服", "aliyun"}, {"Quenra国内", "aliyun"},
  };
  return aliases;
}

}  // namespace orvel::global
