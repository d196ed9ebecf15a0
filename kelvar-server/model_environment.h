// -----------------------------------------------------------------------------
// File: model_environment.h
// -----------------------------------------------------------------------------
//
// The model API settings a host may hand the server in its environment
// (OPENAI_API_KEY, OPENAI_BASE_URL, OPENAI_ORG_ID, OPENAI_PROJECT_ID), taken
// once at start. The model client uses them when initialize leaves the key or
// the base URL blank, as it always did; but the commands the agent runs are
// our children and could read our environment through /proc, so the key
// leaves the process environment (its bytes overwritten where the kernel
// placed them) and the base URL stays only without its credentials.
//
// Example (main, before any thread starts):
//
//   ModelEnvironment model_env = TakeModelEnvironment();
//   Server server(out, [model_env](const InitializeParams& p) { return BuildAgent(p, model_env); });
//
// TakeModelEnvironment changes the process environment: call it once, while
// no other thread runs. A ModelEnvironment is an immutable value.

#ifndef KELVAR_SERVER_MODEL_ENVIRONMENT_H_
#define KELVAR_SERVER_MODEL_ENVIRONMENT_H_

#include <map>
#include <string>
#include <string_view>

#include "kelvar/model/openai_api/client.h"

namespace kelvar_server {

struct ModelEnvironment {
  // The variables that were set (even to ""), by name.
  std::map<std::string, std::string, std::less<>> values{};

  // These values in the form the model client looks them up; a name not
  // among them is not set.
  kelvar::model::openai_api::EnvLookup Lookup() const;
};

// Takes the four variables from the process environment. Afterwards
// OPENAI_API_KEY is gone from it, and OPENAI_BASE_URL, when it carries user
// information (https://user:password@host/...), is there without it; the old
// values are overwritten in place first, since removing a variable leaves its
// bytes readable in /proc/<pid>/environ. The organisation and project ids are
// no secrets and stay.
ModelEnvironment TakeModelEnvironment();

}  // namespace kelvar_server

#endif  // KELVAR_SERVER_MODEL_ENVIRONMENT_H_
