// -----------------------------------------------------------------------------
// File: codex_env.h
// -----------------------------------------------------------------------------
//
// The environment of the codex spawn probe: the doctor's own (UTF-8
// variables only), the codex provider env of config.json on top, the
// variables of a parent agent session removed, the gateway and key set for
// every provider codex may use, and the proxies switched off (present, empty).
//
// Example:
//
//   auto env = BuildCodexEnv(host::ProcessEnvironment(), ProviderEnv("codex"), base, token);
//   // env["OPENAI_BASE_URL"] == base, env["LUMORA_API_KEY"] == token, env["https_proxy"] == ""

#ifndef LUMORA_DOCTOR_SRC_CHECKS_SPAWN_PROBE_CODEX_ENV_H_
#define LUMORA_DOCTOR_SRC_CHECKS_SPAWN_PROBE_CODEX_ENV_H_

#include <map>
#include <string>

namespace lumora_doctor::checks::spawn_probe {

using EnvMap = std::map<std::string, std::string>;

// `base` is the gateway base without trailing "/" (and without "/v1").
EnvMap BuildCodexEnv(EnvMap process_env, const EnvMap& provider_env, const std::string& base, const std::string& token);

}  // namespace lumora_doctor::checks::spawn_probe

#endif  // LUMORA_DOCTOR_SRC_CHECKS_SPAWN_PROBE_CODEX_ENV_H_
