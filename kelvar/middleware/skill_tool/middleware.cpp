/*
 * Ties the skill tool into the runtime's hooks. OnRunStart loads the catalogue into the run store
 * once and flags it as loaded. BeforeModel reads the catalogue back from the store to build the
 * prompt section. ConfigureTools registers the tools with a provider scoped to the run's agent
 * workspace, which ScopedProvider builds from the configured provider.
 */
#include "kelvar/middleware/skill_tool/middleware.h"

#include <any>
#include <utility>

#include "kelvar/memory/scoped_provider.h"
#include "kelvar/middleware/skill_tool/prompt.h"
#include "kelvar/middleware/skill_tool/tools.h"
#include "kelvar/runtime/session_info.h"

namespace kelvar::middleware::skill_tool {

platform::Result<std::shared_ptr<Middleware>> Middleware::Create(Config cfg) {
  auto normal = NormalizeConfig(std::move(cfg));
  if (!normal.ok()) return normal.error();
  // The constructor is private, so every instance holds settings that passed NormalizeConfig.
  return std::shared_ptr<Middleware>(new Middleware(std::move(*normal)));
}

std::string Middleware::Name() const { return "skill_tool"; }

platform::Result<FileProviderPtr> Middleware::ScopedProvider(const runtime::RunContext* rc) const {
  if (rc == nullptr) return platform::Error("skilltool: run context is required", platform::kInvalidArgument);
  auto workspace = runtime::AgentWorkspaceDir(rc);
  if (!workspace.ok()) return workspace.error();
  return memory::MakeFileProvider(cfg_.provider, *workspace);
}

platform::Status Middleware::OnRunStart(const runtime::Context&, runtime::RunContext& rc) {
  if (rc.local == nullptr) return platform::OkStatus();
  if (!rc.refresh_skill_metadata) {
    std::optional<std::any> loaded = rc.local->Get(core::kSkillToolLoadedKey);
    // A stored value that is false, or is not a bool, counts as not loaded and leads to a fresh
    // scan.
    if (loaded) {
      if (const bool* flag = std::any_cast<bool>(&*loaded); flag != nullptr && *flag) return platform::OkStatus();
    }
  }
  auto scoped = ScopedProvider(&rc);
  if (!scoped.ok()) return scoped.error();
  // LoadCatalogue returns a plain list, so once the scoped provider exists this hook cannot fail.
  rc.local->Set(core::kSkillToolMetadataKey, LoadCatalogue(cfg_, *scoped));
  rc.local->Set(core::kSkillToolLoadedKey, true);
  return platform::OkStatus();
}

platform::Status Middleware::BeforeModel(const runtime::Context&, runtime::ModelContext& mc) {
  // Without a step or run context the call proceeds unchanged rather than failing, unlike
  // ConfigureTools.
  if (mc.step_context == nullptr || mc.step_context->run_context == nullptr) return platform::OkStatus();
  const runtime::RunContext& rc = mc.Run();
  if (rc.local == nullptr || cfg_.disable_system_prompt) return platform::OkStatus();
  auto catalogue = SkillsFromLocal(rc.local.get());
  if (!catalogue.ok()) return catalogue.error();
  std::string section = BuildPrompt(cfg_, *catalogue);
  // An empty section from BuildPrompt leaves the system text untouched.
  if (!section.empty()) mc.options.system = AppendSystemPromptSection(mc.options.system, section);
  return platform::OkStatus();
}

platform::Status Middleware::ConfigureTools(const runtime::Context&, runtime::StepContext& sc, tool::Registry& tools) {
  if (sc.run_context == nullptr) {
    return platform::Error("skilltool: step context is required", platform::kInvalidArgument);
  }
  auto scoped = ScopedProvider(sc.run_context);
  if (!scoped.ok()) return scoped.error();
  // The tools are registered through Replace at every step, each with a provider scoped to that
  // step's run.
  for (tool::DefinitionPtr& definition : MakeTools(cfg_, std::move(*scoped))) tools.Replace(std::move(definition));
  return platform::OkStatus();
}

}  // namespace kelvar::middleware::skill_tool
