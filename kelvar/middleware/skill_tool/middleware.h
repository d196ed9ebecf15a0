// -----------------------------------------------------------------------------
// File: middleware.h
// -----------------------------------------------------------------------------
//
// The skill tool middleware ("skill_tool"): a library of Markdown skills kept
// in one or more source folders, disclosed progressively. At run start it
// scans the sources into a catalogue of metadata kept in the run store; before
// every model call it adds a "## Skills System" section listing that
// catalogue to the call's system text; at every step it registers find_skills
// and read_skill, the latter loading one skill's whole text on demand.
//
// Example:
//
//   auto skills = skill_tool::Middleware::Create({.provider = files, .sources = {{.path = "skills"}}});
//   if (!skills.ok()) return skills.error();   // e.g. "skilltool: at least one source is required"
//   middlewares.push_back(*skills);
//
// Threads: the middleware holds only its normalised settings, never changed,
// so one instance serves any number of runs at once; per-run data lives in
// the run store.

#ifndef KELVAR_MIDDLEWARE_SKILL_TOOL_MIDDLEWARE_H_
#define KELVAR_MIDDLEWARE_SKILL_TOOL_MIDDLEWARE_H_

#include <memory>
#include <string>

#include "kelvar/middleware/skill_tool/catalogue.h"
#include "kelvar/middleware/skill_tool/config.h"
#include "kelvar/runtime/middleware.h"
#include "platform/result.h"

namespace kelvar::middleware::skill_tool {

class Middleware final : public runtime::Middleware,
                         public runtime::RunStartHook,
                         public runtime::BeforeModelHook,
                         public runtime::ToolConfigurer {
 public:
  // The middleware over NormalizeConfig(cfg), or its error.
  static platform::Result<std::shared_ptr<Middleware>> Create(Config cfg);

  // "skill_tool".
  std::string Name() const override;

  // Builds the catalogue and stores it under "skill_tool_metadata", then
  // true under "skill_tool_loaded"; does nothing without a run store, or when
  // the catalogue is already loaded and the run does not ask for a refresh.
  // Fails with the workspace error of the scoped provider.
  platform::Status OnRunStart(const runtime::Context& ctx, runtime::RunContext& rc) override;

  // Adds the skills section to the call's system text, unless the prompt is
  // disabled or the run has no store; fails when the stored catalogue text
  // cannot be decoded.
  platform::Status BeforeModel(const runtime::Context& ctx, runtime::ModelContext& mc) override;

  // Registers the find and read tools (in this order, by Replace). Fails with
  // "skilltool: step context is required" without a run context, or with the
  // scoped provider's error.
  platform::Status ConfigureTools(const runtime::Context& ctx, runtime::StepContext& sc,
                                  tool::Registry& tools) override;

  const Config& config() const { return cfg_; }

 private:
  explicit Middleware(Config cfg) : cfg_(std::move(cfg)) {}

  // The run's workspace-scoped provider for relative sources.
  platform::Result<FileProviderPtr> ScopedProvider(const runtime::RunContext* rc) const;

  const Config cfg_;  // normalised
};

}  // namespace kelvar::middleware::skill_tool

#endif  // KELVAR_MIDDLEWARE_SKILL_TOOL_MIDDLEWARE_H_
