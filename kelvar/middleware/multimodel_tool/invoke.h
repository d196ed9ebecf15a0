// -----------------------------------------------------------------------------
// File: invoke.h
// -----------------------------------------------------------------------------
//
// One call of the media-generation tool: checks the arguments, submits the
// same generation request once per wanted resource (all at once), polls
// every accepted task (all at once), streams init, start, progress, end,
// media and usage events, optionally asks the model for follow-up prompts,
// and answers with a summary of the resource URLs. The call fails as a whole
// only when no resource at all was made; one task's failure is a line of
// the summary.
//
// Example:
//
//   auto invoker = std::make_shared<const MediaInvoker>(WithDefaults(cfg), client);
//   core::ToolResult result = invoker->Invoke(ctx, &request);
//   // result.result: "Generation completed: 2 resource(s) from 2 task(s) succeeded.\nResource 1 URL: ..."
//
// Threads: the submit and poll tasks of a call run on threads of their own
// and are all joined before Invoke returns; each writes only its own slot,
// and all of them end at once when `ctx` ends. Tasks accepted by the
// service are never cancelled there. The invoker is immutable; any number of
// calls run at once.

#ifndef KELVAR_MIDDLEWARE_MULTIMODEL_TOOL_INVOKE_H_
#define KELVAR_MIDDLEWARE_MULTIMODEL_TOOL_INVOKE_H_

#include <optional>
#include <string>
#include <vector>

#include "kelvar/core/tool_call.h"
#include "kelvar/middleware/multimodel_tool/config.h"
#include "kelvar/middleware/multimodel_tool/generation_client.h"
#include "kelvar/middleware/multimodel_tool/task_response.h"
#include "kelvar/tool/argument_check.h"
#include "kelvar/tool/request.h"
#include "platform/cancel/context.h"
#include "platform/http/client.h"

namespace kelvar::middleware::multimodel_tool {

class MediaInvoker {
 public:
  // `cfg` must have its defaults applied.
  MediaInvoker(Config cfg, platform::http::Client client);

  // Never fails as a call; failures are the result's error text, prefixed
  // with the tool's name. Leaves the result's metadata and raw empty.
  core::ToolResult Invoke(const platform::cancel::Context& ctx, const tool::Request* request) const;

  const Config& config() const { return cfg_; }

 private:
  // What one wanted resource came to.
  struct Slot {
    std::string task_id;               // "" once the submit failed
    std::optional<TaskResult> done;    // the completed task
    std::optional<std::string> error;  // why it made nothing
  };

  struct Call;  // the per-call values the tasks share read-only

  void SubmitPhase(const platform::cancel::Context& ctx, const Call& call, std::vector<Slot>* slots) const;
  void PollPhase(const platform::cancel::Context& ctx, const Call& call, std::vector<Slot>* slots) const;
  void PollOne(const platform::cancel::Context& ctx, const Call& call, Slot* slot) const;
  // The answer's text: the URLs, then the failed count, task ids and errors.
  static std::string Summary(const std::vector<Slot>& slots);
  void EmitUsage(const platform::cancel::Context& ctx, const Call& call, const std::vector<Slot>& slots) const;

  const Config cfg_;
  const GenerationClient service_;
  // The argument names of the schema the model is shown.
  const tool::ArgumentCheck args_check_;
};

}  // namespace kelvar::middleware::multimodel_tool

#endif  // KELVAR_MIDDLEWARE_MULTIMODEL_TOOL_INVOKE_H_
