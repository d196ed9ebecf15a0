#include "lumora-doctor/src/checks/run_all.h"

#include <future>
#include <system_error>

#include "lumora-doctor/src/checks/auth_checks.h"
#include "lumora-doctor/src/checks/binary.h"
#include "lumora-doctor/src/checks/disk_space.h"
#include "lumora-doctor/src/checks/gateway.h"
#include "lumora-doctor/src/checks/models.h"
#include "lumora-doctor/src/checks/path_env.h"
#include "lumora-doctor/src/checks/pkg_config.h"
#include "lumora-doctor/src/checks/registry_probe.h"
#include "lumora-doctor/src/checks/spawn_probe/section.h"

namespace lumora_doctor::checks {
namespace {

using report::CheckResult;
using spawn_probe::ModelListing;

// Runs `task` on a thread of its own; when no thread can be started it runs
// when its result is first asked for. The task must not throw.
template <typename Task>
auto StartEarly(Task task) -> std::future<decltype(task())> {
  try {
    return std::async(std::launch::async, task);
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, task);
  }
}

}  // namespace

report::Report RunAll(const std::optional<host::LoadedAuth>& auth, ProbeFlags flags,
                      const std::vector<std::string>& extra_dirs, const Settings& settings) {
  const Limits& limits = settings.limits;
  std::future<report::CheckResult> gateway;
  std::future<spawn_probe::ModelListing> listing;
  if (auth) {
    gateway = StartEarly([&] { return CheckGateway(*auth, limits.gateway_probe); });
    if (!flags.skip_spawn_probe && host::IsValidHeaderValue("Bearer " + auth->auth.token)) {
      listing = StartEarly([&] { return ListGatewayModels(auth->base_url, auth->auth.token, limits.model_listing); });
    }
  }
  std::future<report::CheckResult> registry =
      StartEarly([&] { return CheckRegistry(settings.registry_probe_url, limits.registry_probe); });

  std::vector<report::CheckResult> results;
  results.push_back(CheckAuthJsonExists());
  results.push_back(CheckAuthJsonValid(results.back(), auth));
  results.push_back(CheckDiskSpace());
  results.push_back(auth ? gateway.get()
                         : report::CheckSkip("auth_gateway_reachable", report::CheckCategory::kRequired,
                                             "Skipped: no valid auth config"));
  results.push_back(registry.get());
  results.push_back(DumpPkgManagerConfig());
  results.push_back(CheckPathEnv());
  for (report::CheckResult& row : CheckBinaries(extra_dirs, limits)) results.push_back(std::move(row));
  results.push_back(spawn_probe::RunSpawnProbeStage(auth, flags, limits, [&]() -> spawn_probe::ModelListing {
    if (listing.valid()) return listing.get();
    return ListGatewayModels(auth->base_url, auth->auth.token, limits.model_listing);
  }));
  return report::MakeReport(std::move(results));
}

}  // namespace lumora_doctor::checks
