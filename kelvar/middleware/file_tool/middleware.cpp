/*
 * Builds the file tool middleware and registers its tools at each step. Create applies the
 * defaults and rejects a config without a provider, so ConfigureTools can use cfg_.provider
 * freely. ConfigureTools resolves the run's workspace directory, scopes the provider to it, and
 * puts each tool from MakeTools into the registry by Replace.
 */
#include "kelvar/middleware/file_tool/middleware.h"

#include <utility>

#include "kelvar/memory/scoped_provider.h"
#include "kelvar/middleware/file_tool/tools.h"
#include "kelvar/runtime/session_info.h"

namespace kelvar::middleware::file_tool {

platform::Result<std::shared_ptr<Middleware>> Middleware::Create(Config cfg) {
  Config effective = WithDefaults(std::move(cfg));
  if (effective.provider == nullptr)
    return platform::Error("filetool: Provider is required", platform::kInvalidArgument);
  return std::shared_ptr<Middleware>(new Middleware(std::move(effective)));
}

std::string Middleware::Name() const { return "file_tool"; }

platform::Status Middleware::ConfigureTools(const runtime::Context&, runtime::StepContext& sc, tool::Registry& tools) {
  if (sc.run_context == nullptr) {
    return platform::Error("filetool: step context is required", platform::kInvalidArgument);
  }
  auto workspace = runtime::AgentWorkspaceDir(&sc.Run());
  // Errors from here on are returned unchanged, without a "filetool" prefix; the test expects the
  // bare "workspace_dir is required".
  if (!workspace.ok()) return workspace.error();
  auto scoped = memory::MakeFileProvider(cfg_.provider, *workspace);
  if (!scoped.ok()) return scoped.error();
  for (tool::DefinitionPtr& definition : MakeTools(cfg_, std::move(*scoped))) tools.Replace(std::move(definition));
  return platform::OkStatus();
}

}  // namespace kelvar::middleware::file_tool
