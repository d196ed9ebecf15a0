// -----------------------------------------------------------------------------
// File: store.h
// -----------------------------------------------------------------------------
//
// The configuration records of orvel-cli (what config.json holds) and the
// repairs applied to them on every load and save: which cloud and
// environment the user works against, the merchants and projects known in
// each environment, the current selection, the request time-out and the
// signed-in user.
//
// Records are plain values; maps hold records by value, so an operation that
// changes an environment, merchant or project writes the record back into its
// map. Map keys are ids and names (the id inside a record repeats its key).
//
// Example:
//
//   config::Store store = config::MakeStore();
//   auto found = store.CloudEnv("", "");        // current cloud and env
//   if (!found.ok()) return found.error();      // [CFG_ENV_NOT_FOUND] ...
//   PLATFORM_RETURN_IF_ERROR(store.SwitchTo("aws", "prod", "4", "34"));
//
// Not thread-safe: a store belongs to the one task of a command.

#ifndef ORVEL_CLI_CONFIG_STORE_H_
#define ORVEL_CLI_CONFIG_STORE_H_

#include <map>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace orvel::config {

struct Project {
  std::string id{};
  std::string name{};
};

struct Merchant {
  std::string id{};
  std::string name{};
  std::string current_project{};              // a project id
  std::map<std::string, Project> projects{};  // by project id

  // A blank current project becomes the smallest project id (byte order).
  void Normalize();
};

struct Env {
  std::string url{};                                       // frontend base URL
  int time_zone = 0;                                       // hours; 0 means 8
  std::map<std::string, std::string> headers{};            // extra HTTP headers
  std::map<std::string, std::string> extension_headers{};  // applied after `headers`
  std::string current_merchant{};                          // a merchant id
  std::map<std::string, Merchant> merchants{};             // by merchant id

  // Time zone 0 becomes 8; the URL loses surrounding white space and trailing
  // "/"; a blank current merchant becomes the smallest merchant id; every
  // merchant is normalised.
  void Normalize();

  // The host of `url` (a port stays, user information goes):
  // "http://u:pw@h:8080/x" gives "h:8080".
  std::string EnvHost() const;

  // The base URL endpoints are derived from: `url` without white space and
  // trailing "/", else the aws/prod frontend preset; a "/data_analytics/mcp"
  // or "/data_analytics/mcp_support" ending is cut off.
  std::string EffectiveURL() const;
};

struct CloudNode {
  std::map<std::string, Env> envs{};  // by environment name
};

struct Current {
  std::string cloud{};
  std::string env{};
  std::string merchant{};  // id
  std::string project{};   // id
};

struct User {
  std::string id{};
  std::string name{};
};

struct CloudEnvLookup {
  CloudNode cloud;  // a copy of the cloud record
  Env env;          // a normalised copy of the environment record
};

struct Store {
  Current current;
  std::map<std::string, CloudNode> clouds{};  // by canonical cloud name
  int request_timeout_seconds = 0;            // <= 0 means 200
  User user;

  // Repairs the whole store: time-out default, clouds re-keyed by canonical
  // name (a cloud stored under its canonical name wins over its aliases,
  // otherwise the first alias in byte order), environments normalised, the
  // current selection synchronised, and a current cloud that no longer exists
  // replaced by an existing one.
  void Normalize();

  // Brings the current selection and the current environment's records in
  // line: blanks become aws/prod, an empty current merchant or project is
  // taken from the environment or merchant record and the other way round.
  void SyncCurrent();

  // The cloud (canonicalised; empty means aws) and environment (trimmed;
  // empty means the current one). Normalises the store first. Fails with
  // CloudNotFound or EnvNotFound (orvel::errcode).
  platform::Result<CloudEnvLookup> CloudEnv(std::string_view cloud, std::string_view env);

  // Makes cloud, environment, merchant and project current (each may be
  // empty). A named environment that does not exist is created from the
  // presets; a blank one must exist. A given merchant or project must be
  // known (MerchantNotFound, ProjectNotFound); without one the record's
  // current one, else the smallest id, is taken.
  platform::Status SwitchTo(std::string_view cloud, std::string_view env, std::string_view merchant,
                            std::string_view project);
};

// The store of a new installation: aws/prod with its preset URL, time-out
// 200 s, nothing selected.
Store MakeStore();

}  // namespace orvel::config

#endif  // ORVEL_CLI_CONFIG_STORE_H_
