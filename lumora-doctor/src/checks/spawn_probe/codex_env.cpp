/*
 * Builds the codex probe's environment in two steps. BuildCodexEnv layers the provider env over
 * the process env, drops a parent agent session's variables, then forces the gateway base, the
 * keys and empty proxies. ProbeChildEnv copies from that result only the listed names and the
 * names the provider env gives. Both functions share the gateway, key and proxy lists.
 */
#include "lumora-doctor/src/checks/spawn_probe/codex_env.h"

namespace lumora_doctor::checks::spawn_probe {
namespace {

// What a program needs to start, find its files and trust a corporate
// certificate authority; anything more the user gives codex through the
// provider env.
constexpr const char* kNeededByAnyProgram[] = {"HOME",
                                               "USER",
                                               "LOGNAME",
                                               "PATH",
                                               "TMPDIR",
                                               "LANG",
                                               "LC_ALL",
                                               "LC_CTYPE",
                                               "SSL_CERT_FILE",
                                               "SSL_CERT_DIR",
                                               "NODE_EXTRA_CA_CERTS"};

constexpr const char* kGatewayBases[] = {"OPENAI_BASE_URL", "ANTHROPIC_BASE_URL"};
constexpr const char* kGatewayKeys[] = {"OPENAI_API_KEY", "ANTHROPIC_API_KEY", "LUMORA_API_KEY"};
constexpr const char* kProxies[] = {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"};

}  // namespace

EnvMap BuildCodexEnv(EnvMap process_env, const EnvMap& provider_env, const std::string& base,
                     const std::string& token) {
  EnvMap env = std::move(process_env);
  // Provider values replace process values of the same name.
  for (const auto& [name, value] : provider_env) env[name] = value;
  for (const char* name : {"CLAUDECODE", "CLAUDE_CODE_ENTRYPOINT", "CLAUDE_CODE_SSE_PORT", "CLAUDE_AGENT_SDK_VERSION",
                           "CLAUDE_CODE_ENABLE_SDK_FILE_CHECKPOINTING"}) {
    env.erase(name);
  }
  // These are written after the provider env, so they override it; a provider OPENAI_API_KEY=k
  // ends up as `token`.
  for (const char* name : kGatewayBases) env[name] = base;
  for (const char* name : kGatewayKeys) env[name] = token;
  for (const char* name : kProxies) env[name] = "";
  return env;
}

EnvMap ProbeChildEnv(const EnvMap& probe_env, const EnvMap& provider_env) {
  EnvMap child;
  auto keep = [&](const std::string& name) {
    auto it = probe_env.find(name);
    // Names absent from probe_env are skipped rather than set empty; the proxies, already empty,
    // are copied as they are.
    if (it != probe_env.end()) child.insert(*it);
  };
  for (const char* name : kNeededByAnyProgram) keep(name);
  for (const char* name : kGatewayBases) keep(name);
  for (const char* name : kGatewayKeys) keep(name);
  for (const char* name : kProxies) keep(name);
  // A provider name erased above, such as CLAUDECODE, is not in probe_env and so is not passed on.
  for (const auto& entry : provider_env) keep(entry.first);
  return child;
}

}  // namespace lumora_doctor::checks::spawn_probe
