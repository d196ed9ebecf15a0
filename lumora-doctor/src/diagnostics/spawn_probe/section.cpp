/*
 * Decides the spawn probe row through gates in a fixed order: the skip flag, loaded auth, a token
 * that can go into a Bearer header, then a usable model list from the caller's callback. Only
 * after those does it build codex's environment, honour the codex skip flag, pick a model, find
 * and launch codex, and classify what the run captured. Exits before the model list is usable
 * carry the id spawn_probe; the later ones carry spawn_probe_codex.
 */
#include "lumora-doctor/src/diagnostics/spawn_probe/section.h"

#include "lumora-doctor/src/core/environment.h"
#include "lumora-doctor/src/diagnostics/exec_lookup.h"
#include "lumora-doctor/src/diagnostics/gateway.h"
#include "lumora-doctor/src/diagnostics/install_state.h"
#include "lumora-doctor/src/diagnostics/models.h"
#include "lumora-doctor/src/diagnostics/spawn_probe/codex_env.h"
#include "lumora-doctor/src/diagnostics/spawn_probe/codex_probe.h"

namespace lumora_doctor::diagnostics::spawn_probe {

using core::CheckCategory;

core::CheckResult RunSpawnProbeStage(const std::optional<core::LoadedAuth>& auth, core::ProbeFlags flags,
                                     const Limits& limits, const std::function<ModelListing()>& list_models) {
  constexpr CheckCategory kCategory = CheckCategory::kConditionalRequired;
  if (flags.skip_spawn_probe) return core::CheckSkip("spawn_probe", kCategory, "Skipped: --skip-spawn-probe");
  if (!auth) return core::CheckSkip("spawn_probe", kCategory, "Skipped: no valid auth config");
  // Tested before list_models runs, so that the callback is invoked only with a token that forms a
  // valid header value.
  if (!core::IsValidHeaderValue("Bearer " + auth->auth.token)) {
    return core::CheckFail("spawn_probe", kCategory, std::string(kUnsendableTokenDetail))
        .WithHint(std::string(kResignInHint));
  }

  // The callback may hand back a listing the caller started earlier; it is called at most once
  // here.
  ModelListing models = list_models();
  if (!models.ok()) {
    return core::CheckSkip("spawn_probe", kCategory, "Skipped: gateway returned no usable models")
        .WithError(models.error().message())
        .WithHint("Verify the gateway list at /v1/models is populated; run doctor's gateway check");
  }
  std::string base = core::GatewayBase(auth->base_url);
  // Built from the whole process environment, codex's provider settings, the base without trailing
  // slashes and the token, and built even when --skip-codex then returns.
  auto env = BuildCodexEnv(core::ProcessEnvironment(), ProviderEnv("codex"), base, auth->auth.token);
  if (flags.skip_codex) return core::CheckSkip("spawn_probe_codex", kCategory, "Skipped: --skip-codex");

  std::string model = PickModel(*models);
  // Codex is looked up afresh here rather than taken from the binary check's result.
  std::optional<CodexCommand> codex = LoadInstallState(ExtraBinDirs(), limits.codex_help);
  if (!codex) {
    return core::CheckSkip("spawn_probe_codex", kCategory,
                           "Skipped: codex binary not found (see codex binary check above)");
  }
  std::optional<Launch> launch = LaunchForm(*codex, CodexProbeArgs(base, model));
  if (!launch) {
    return core::CheckSkip("spawn_probe_codex", kCategory,
                           "Skipped: codex is a .js entrypoint and `node` is not on PATH; daemon launches it via its "
                           "bundled Electron runtime");
  }
  CodexCapture capture = RunCodexProbe(launch->program, launch->args, env, limits.codex_probe);
  return ClassifyCodexProbe(capture, env, LimitSeconds(limits.codex_probe));
}

}  // namespace lumora_doctor::diagnostics::spawn_probe
