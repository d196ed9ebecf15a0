#include "lumora-doctor/src/checks/spawn_probe/codex_env.h"

namespace lumora_doctor::checks::spawn_probe {

EnvMap BuildCodexEnv(EnvMap process_env, const EnvMap& provider_env, const std::string& base,
                     const std::string& token) {
  EnvMap env = std::move(process_env);
  for (const auto& [name, value] : provider_env) env[name] = value;
  for (const char* name : {"CLAUDECODE", "CLAUDE_CODE_ENTRYPOINT", "CLAUDE_CODE_SSE_PORT", "CLAUDE_AGENT_SDK_VERSION",
                           "CLAUDE_CODE_ENABLE_SDK_FILE_CHECKPOINTING"}) {
    env.erase(name);
  }
  env["OPENAI_BASE_URL"] = base;
  env["OPENAI_API_KEY"] = token;
  env["ANTHROPIC_BASE_URL"] = base;
  env["ANTHROPIC_API_KEY"] = token;
  env["LUMORA_API_KEY"] = token;
  for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"}) env[name] = "";
  return env;
}

}  // namespace lumora_doctor::checks::spawn_probe
