/*
 * Builds the memory tools at each step. Create rejects a missing provider and applies defaults.
 * ConfigureTools finds the run's workspace, scopes the provider to it, and, when the archive is
 * on, derives the session's archive directory. It then shares one immutable ToolScope among the
 * tools it registers.
 */
#include "kelvar/middleware/memory_tool/middleware.h"

#include <utility>

#include "kelvar/memory/scoped_provider.h"
#include "kelvar/middleware/memory_tool/tools.h"
#include "kelvar/runtime/session_info.h"
#include "platform/fs/path.h"

namespace kelvar::middleware::memory_tool {

platform::Result<std::shared_ptr<Middleware>> Middleware::Create(Config cfg) {
  if (cfg.provider == nullptr) return platform::Error("memorytool: Provider is required", platform::kInvalidArgument);
  // Uses new rather than make_shared because the constructor is private.
  return std::shared_ptr<Middleware>(new Middleware(WithDefaults(std::move(cfg))));
}

std::string Middleware::Name() const { return "memory_tool"; }

platform::Status Middleware::ConfigureTools(const runtime::Context&, runtime::StepContext& sc, tool::Registry& tools) {
  // The run context is needed for the workspace and session lookups below.
  if (sc.run_context == nullptr) {
    return platform::Error("memorytool: step context is required", platform::kInvalidArgument);
  }
  const runtime::RunContext& rc = sc.Run();
  auto workspace = runtime::AgentWorkspaceDir(&rc);
  if (!workspace.ok()) return workspace.error();
  auto scoped = memory::MakeFileProvider(cfg_.provider, *workspace);
  if (!scoped.ok()) return scoped.error();
  std::string archive_dir;
  if (cfg_.include_archive_history) {
    auto session_dir = runtime::SessionWorkspaceDir(&rc);
    if (!session_dir.ok()) return session_dir.error();
    // Example: a session directory ending in "s1" gives "session/s1/archive". archive_dir stays
    // empty when the archive is off.
    archive_dir = platform::fs::Join({"session", platform::fs::Base(*session_dir), "archive"});
  }
  // The scope is const and shared, so every tool built from it sees the same config, scoped
  // provider and archive directory.
  auto scope = std::make_shared<const ToolScope>(
      ToolScope{.config = cfg_, .files = std::move(*scoped), .archive_dir = std::move(archive_dir)});
  for (tool::DefinitionPtr& definition : MakeTools(scope)) tools.Replace(std::move(definition));
  return platform::OkStatus();
}

}  // namespace kelvar::middleware::memory_tool
