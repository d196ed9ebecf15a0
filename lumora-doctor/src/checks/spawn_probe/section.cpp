/*
 * Runs the spawn-probe stage as a chain of guards, each returning its own skip or fail row. The
 * order of the guards therefore decides which reason the user sees. Cheap local checks come first,
 * then the model listing. After that the codex environment is built and the model picked, then
 * codex is located and launched, and finally the captured run is classified.
 */
#include "lumora-doctor/src/checks/spawn_probe/section.h"

#include "lumora-doctor/src/checks/gateway.h"
#include "lumora-doctor/src/checks/models.h"
#include "lumora-doctor/src/checks/spawn_probe/codex_env.h"
#include "lumora-doctor/src/checks/spawn_probe/codex_probe.h"
#include "lumora-doctor/src/host/environment.h"
#include "lumora-doctor/src/lookup/exec_lookup.h"
#include "lumora-doctor/src/lookup/install_state.h"

namespace lumora_doctor::checks::spawn_probe {

using report::CheckCategory;

report::CheckResult RunSpawnProbeStage(const std::optional<host::LoadedAuth>& auth, ProbeFlags flags,
                                       const checks::Limits& limits, const std::function<ModelListing()>& list_models) {
  constexpr report::CheckCategory kCategory = report::CheckCategory::kConditionalRequired;
  // --skip-spawn-probe is checked before auth, so it wins even when there are no sign-in data.
  if (flags.skip_spawn_probe) return report::CheckSkip("spawn_probe", kCategory, "Skipped: --skip-spawn-probe");
  if (!auth) return report::CheckSkip("spawn_probe", kCategory, "Skipped: no valid auth config");
  // The token is tested as it would travel in the Authorization header. A value that cannot be a
  // header value fails here, before any request is made.
  if (!host::IsValidHeaderValue("Bearer " + auth->auth.token)) {
    return report::CheckFail("spawn_probe", kCategory, std::string(checks::kUnsendableTokenDetail))
        .WithHint(std::string(checks::kResignInHint));
  }

  // list_models is called only here, after the local checks pass, so a listing started early is
  // waited for only when the stage needs it.
  ModelListing models = list_models();
  if (!models.ok()) {
    return report::CheckSkip("spawn_probe", kCategory, "Skipped: gateway returned no usable models")
        .WithError(models.error().message())
        .WithHint("Verify the gateway list at /v1/models is populated; run doctor's gateway check");
  }
  std::string base = host::GatewayBase(auth->base_url);
  lookup::EnvMap provider_env = lookup::ProviderEnv("codex");
  auto env = BuildCodexEnv(host::ProcessEnvironment(), provider_env, base, auth->auth.token);
  // --skip-codex is checked only after a usable listing and the environment build, and its row is
  // named spawn_probe_codex.
  if (flags.skip_codex) return report::CheckSkip("spawn_probe_codex", kCategory, "Skipped: --skip-codex");

  std::string model = checks::PickModel(*models);
  std::optional<lookup::CodexCommand> codex =
      lookup::LoadInstallState(lookup::ExtraBinDirs(), limits.codex_help, limits.stop);
  if (!codex) {
    return report::CheckSkip("spawn_probe_codex", kCategory,
                             "Skipped: codex binary not found (see codex binary check above)");
  }
  // A nullopt here means the launch form cannot be built; the skip text names the node-not-on-PATH
  // case.
  std::optional<lookup::Launch> launch = lookup::LaunchForm(*codex, CodexProbeArgs(base, model));
  if (!launch) {
    return report::CheckSkip("spawn_probe_codex", kCategory,
                             "Skipped: codex is a .js entrypoint and `node` is not on PATH; daemon launches it via its "
                             "bundled Electron runtime");
  }
  // limits.scratch_folders is dereferenced, so the caller's limits must hold one. The child gets
  // ProbeChildEnv of env and provider_env, not env itself.
  CodexCapture capture = RunCodexProbe(launch->program, launch->args, ProbeChildEnv(env, provider_env),
                                       limits.codex_probe, limits.stop, *limits.scratch_folders);
  // Classification gets the same env built above and the probe limit converted to seconds.
  return ClassifyCodexProbe(capture, env, checks::LimitSeconds(limits.codex_probe));
}

}  // namespace lumora_doctor::checks::spawn_probe
