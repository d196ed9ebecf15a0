// -----------------------------------------------------------------------------
// File: environment.h
// -----------------------------------------------------------------------------
//
// The doctor's reads of its own process environment and of the account
// database. Every call reads afresh: nothing is cached, so a test (or a repair
// between two diagnostics runs) that changes the environment is seen at once.
//
// Example:
//
//   std::optional<std::string> registry = ReadEnvText("BUN_CONFIG_REGISTRY");
//   if (auto home = UserHomeDir()) bunfig = *home + "/.bunfig.toml";

#ifndef LUMORA_DOCTOR_SRC_HOST_ENVIRONMENT_H_
#define LUMORA_DOCTOR_SRC_HOST_ENVIRONMENT_H_

#include <map>
#include <optional>
#include <string>

namespace lumora_doctor::host {

// The value of environment variable `name` when it is set and valid UTF-8;
// nullopt otherwise. An empty value is returned as the empty text.
std::optional<std::string> ReadEnvText(const char* name);

// The user's home directory: HOME when it is set and not empty, else the
// account database's entry when that is not empty, else nullopt.
std::optional<std::string> UserHomeDir();

// Every variable of the process environment whose name and value are both
// valid UTF-8, by name.
std::map<std::string, std::string> ProcessEnvironment();

}  // namespace lumora_doctor::host

#endif  // LUMORA_DOCTOR_SRC_HOST_ENVIRONMENT_H_
