/*
 * Builds product-home paths from the environment on every call, with JoinPath doing each join.
 */
#include "lumora-doctor/src/host/product_home.h"

#include "lumora-doctor/src/host/environment.h"

namespace lumora_doctor::host {

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  // An absolute name replaces dir altogether, as a path join does.
  if (!name.empty() && name.front() == '/') return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string LumoraHome() {
  std::optional<std::string> configured = ReadEnvText("LUMORA_HOME");
  if (configured.has_value() && !configured->empty()) return *configured;
  // With no home known, the result is the relative path "./.lumora".
  return JoinPath(UserHomeDir().value_or("."), ".lumora");
}

std::string ProductHomeFile(const std::string& name) { return JoinPath(LumoraHome(), name); }

std::string AuthJsonPath() { return ProductHomeFile("auth.json"); }

}  // namespace lumora_doctor::host
