// -----------------------------------------------------------------------------
// File: codex_env.h
// -----------------------------------------------------------------------------
//
// The environment of the codex spawn probe: the doctor's own (UTF-8
// variables only), the codex provider env of config.json on top, the
// variables of a parent agent session removed, the gateway and key set for
// every provider codex may use, and the proxies switched off (present, empty).
// That is what codex would see when the product starts it, and what the
// root-cause analysis looks at. The probe's own child gets only the part of
// it that codex needs (ProbeChildEnv): the gateway the probe talks to must
// not learn the rest.
//
// Example:
//
//   auto env = BuildCodexEnv(host::ProcessEnvironment(), ProviderEnv("codex"), base, token);
//   // env["OPENAI_BASE_URL"] == base, env["LUMORA_API_KEY"] == token, env["https_proxy"] == ""
//   auto child = ProbeChildEnv(env, ProviderEnv("codex"));

#ifndef LUMORA_DOCTOR_SRC_CHECKS_SPAWN_PROBE_CODEX_ENV_H_
#define LUMORA_DOCTOR_SRC_CHECKS_SPAWN_PROBE_CODEX_ENV_H_

#include <map>
#include <string>

namespace lumora_doctor::checks::spawn_probe {

using EnvMap = std::map<std::string, std::string>;

// `base` is the gateway base without trailing "/" (and without "/v1").
EnvMap BuildCodexEnv(EnvMap process_env, const EnvMap& provider_env, const std::string& base, const std::string& token);

// The variables of `probe_env` (BuildCodexEnv's result) that the probe's
// child gets: of the doctor's own only those a program needs to start and
// reach a server (HOME, USER, LOGNAME, PATH, TMPDIR, LANG, LC_ALL, LC_CTYPE,
// SSL_CERT_FILE, SSL_CERT_DIR, NODE_EXTRA_CA_CERTS), every variable the
// provider env names, and the gateway, key and proxy variables.
EnvMap ProbeChildEnv(const EnvMap& probe_env, const EnvMap& provider_env);

}  // namespace lumora_doctor::checks::spawn_probe

#endif  // LUMORA_DOCTOR_SRC_CHECKS_SPAWN_PROBE_CODEX_ENV_H_
