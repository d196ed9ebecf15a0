/*
 * Runs every check for one report. The gateway probe, the model listing and the registry probe
 * start first on tasks of their own through StartEarly. The local checks then run on the caller's
 * thread, after which the tool rows and the spawn-probe stage start. Finally each future is read
 * in the report's order. The lambdas capture `auth`, `limits`, `secrets` and `listing` by
 * reference, so these must outlive the tasks.
 */
#include "lumora-doctor/src/checks/run_all.h"

#include <future>

#include "lumora-doctor/src/checks/auth_checks.h"
#include "lumora-doctor/src/checks/binary.h"
#include "lumora-doctor/src/checks/disk_space.h"
#include "lumora-doctor/src/checks/gateway.h"
#include "lumora-doctor/src/checks/models.h"
#include "lumora-doctor/src/checks/path_env.h"
#include "lumora-doctor/src/checks/pkg_config.h"
#include "lumora-doctor/src/checks/registry_probe.h"
#include "lumora-doctor/src/checks/spawn_probe/section.h"
#include "lumora-doctor/src/checks/start_early.h"
#include "lumora-doctor/src/redaction/session_secrets.h"

namespace lumora_doctor::checks {

report::Report RunAll(const std::optional<host::LoadedAuth>& auth, ProbeFlags flags,
                      const std::vector<std::string>& extra_dirs, const Settings& settings) {
  const Limits& limits = settings.limits;
  // What the checks cut from outside text is masked with these first.
  platform::text::KnownSecrets secrets = redaction::MakeSessionSecrets();
  // The token is added before any check or task that takes `secrets` runs, so every one of them
  // masks it.
  if (auth) secrets.Add(auth->auth.token);
  std::future<report::CheckResult> gateway;
  std::future<spawn_probe::ModelListing> listing;
  if (auth) {
    gateway = StartEarly([&] { return CheckGateway(*auth, limits.gateway_probe); });
    // The listing starts early only when the spawn probe is not skipped and the token forms a
    // valid Bearer header. Otherwise `listing` stays invalid and the stage's callback lists on
    // demand.
    if (!flags.skip_spawn_probe && host::IsValidHeaderValue("Bearer " + auth->auth.token)) {
      listing = StartEarly([&] { return ListGatewayModels(auth->base_url, auth->auth.token, limits.model_listing); });
    }
  }
  std::future<report::CheckResult> registry =
      StartEarly([&] { return CheckRegistry(settings.registry_probe_url, limits.registry_probe); });
  // The local checks look at the home folder, which the codex install dry run
  // changes for a moment (bun makes folders that are then swept away): they
  // are done before any program starts.
  std::vector<report::CheckResult> results;
  results.push_back(CheckAuthJsonExists());
  // This check takes the previous row, auth_json_exists, as input, so these two pushes must stay
  // in this order.
  results.push_back(CheckAuthJsonValid(results.back(), auth));
  results.push_back(CheckDiskSpace());
  // These two rows are computed now, before any program starts, but are appended later to keep the
  // report's order.
  report::CheckResult pkg_config = DumpPkgManagerConfig(secrets);
  report::CheckResult path_env = CheckPathEnv();

  std::future<std::vector<report::CheckResult>> binaries =
      StartEarly([&] { return CheckBinaries(extra_dirs, limits, secrets); });
  // Only this task reads `listing`.
  std::future<report::CheckResult> spawn_stage = StartEarly([&] {
    return spawn_probe::RunSpawnProbeStage(auth, flags, limits, [&]() -> spawn_probe::ModelListing {
      if (listing.valid()) return listing.get();
      // This is the fallback when no early listing was started; it dereferences `auth`, so it
      // needs auth to be present.
      return ListGatewayModels(auth->base_url, auth->auth.token, limits.model_listing);
    });
  });

  // Without auth no gateway task was started, so `gateway` is not read and a skip row takes its
  // place.
  results.push_back(auth ? gateway.get()
                         : report::CheckSkip("auth_gateway_reachable", report::CheckCategory::kRequired,
                                             "Skipped: no valid auth config"));
  results.push_back(registry.get());
  results.push_back(std::move(pkg_config));
  results.push_back(std::move(path_env));
  // The tool check yields several rows, which are moved in one by one in their own order.
  for (report::CheckResult& row : binaries.get()) results.push_back(std::move(row));
  results.push_back(spawn_stage.get());
  return report::MakeReport(std::move(results));
}

}  // namespace lumora_doctor::checks
