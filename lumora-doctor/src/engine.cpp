/*
 * Runs every check and assembles the report. The network-bound work (gateway check, model listing,
 * registry check) starts first on threads of its own, so it overlaps the local checks, and its
 * results are collected in the report's fixed row order. The lambdas capture by reference, so
 * auth, limits and settings must outlive the futures; each future is either read or, coming from
 * std::async, waited for by its destructor before this function returns.
 */
#include "lumora-doctor/src/engine.h"

#include <future>
#include <system_error>

#include "lumora-doctor/src/diagnostics/auth_checks.h"
#include "lumora-doctor/src/diagnostics/binary.h"
#include "lumora-doctor/src/diagnostics/disk_space.h"
#include "lumora-doctor/src/diagnostics/gateway.h"
#include "lumora-doctor/src/diagnostics/models.h"
#include "lumora-doctor/src/diagnostics/path_env.h"
#include "lumora-doctor/src/diagnostics/pkg_config.h"
#include "lumora-doctor/src/diagnostics/registry_probe.h"
#include "lumora-doctor/src/diagnostics/spawn_probe/section.h"

namespace lumora_doctor {
namespace {

using core::CheckResult;
using diagnostics::spawn_probe::ModelListing;

// Runs `task` on a thread of its own; when no thread can be started it runs
// when its result is first asked for. The task must not throw.
template <typename Task>
auto StartEarly(Task task) -> std::future<decltype(task())> {
  try {
    // std::async with launch::async throws std::system_error when no thread can be started.
    return std::async(std::launch::async, task);
  } catch (const std::system_error&) {
    // A deferred task runs on the thread that first calls get.
    return std::async(std::launch::deferred, task);
  }
}

}  // namespace

core::Report RunAll(const std::optional<core::LoadedAuth>& auth, core::ProbeFlags flags,
                    const std::vector<std::string>& extra_dirs, const diagnostics::Settings& settings) {
  const diagnostics::Limits& limits = settings.limits;
  std::future<CheckResult> gateway;
  std::future<ModelListing> listing;
  if (auth) {
    gateway = StartEarly([&] { return diagnostics::CheckGateway(*auth, limits.gateway_probe); });
    // Started early only when the spawn probe would ask for it; the token test matches the gate in
    // RunSpawnProbeStage.
    if (!flags.skip_spawn_probe && core::IsValidHeaderValue("Bearer " + auth->auth.token)) {
      listing = StartEarly([&] {
        return diagnostics::ListGatewayModels(auth->base_url, auth->auth.token, limits.model_listing);
      });
    }
  }
  std::future<CheckResult> registry =
      StartEarly([&] { return diagnostics::CheckRegistry(settings.registry_probe_url, limits.registry_probe); });

  std::vector<CheckResult> results;
  results.push_back(diagnostics::CheckAuthJsonExists());
  // The validity check reads the existence row just pushed, so these two must stay in this order.
  results.push_back(diagnostics::CheckAuthJsonValid(results.back(), auth));
  results.push_back(diagnostics::CheckDiskSpace());
  // gateway holds a future only when auth is loaded; without auth it is never read.
  results.push_back(auth ? gateway.get()
                         : core::CheckSkip("auth_gateway_reachable", core::CheckCategory::kRequired,
                                           "Skipped: no valid auth config"));
  results.push_back(registry.get());
  results.push_back(diagnostics::DumpPkgManagerConfig());
  results.push_back(diagnostics::CheckPathEnv());
  for (CheckResult& row : diagnostics::CheckBinaries(extra_dirs, limits)) results.push_back(std::move(row));
  results.push_back(diagnostics::spawn_probe::RunSpawnProbeStage(auth, flags, limits, [&]() -> ModelListing {
    // Without an early listing the models are fetched now; this runs only with auth loaded, since
    // RunSpawnProbeStage returns without calling back when auth is missing.
    if (listing.valid()) return listing.get();
    return diagnostics::ListGatewayModels(auth->base_url, auth->auth.token, limits.model_listing);
  }));
  return core::MakeReport(std::move(results));
}

}  // namespace lumora_doctor
