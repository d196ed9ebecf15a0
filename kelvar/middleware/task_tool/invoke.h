// -----------------------------------------------------------------------------
// File: invoke.h
// -----------------------------------------------------------------------------
//
// One call of the task tool: checks the arguments, submits the task to the
// outside runner, follows it until the runner calls it terminal (emitting
// accepted, status, usage and end events on the way) and answers with the
// final record. Every failure is the result's error text, which the model
// reads as the tool's answer; the tool names itself "task_tool" in those
// texts whatever name it is offered under.
//
// Example:
//
//   auto invoker = std::make_shared<const TaskInvoker>(WithDefaults(cfg), client);
//   core::ToolResult result = invoker->Invoke(ctx, &request);
//
// Polling never outlives the call: it ends at once when `ctx` (the run's
// tool context) ends or when poll_timeout passes. The remote task is left
// running in both cases; this tool never cancels it.
//
// Thread-safety: immutable; any number of calls run at once, each keeping
// its own state. Events go through the request's emitter.

#ifndef KELVAR_MIDDLEWARE_TASK_TOOL_INVOKE_H_
#define KELVAR_MIDDLEWARE_TASK_TOOL_INVOKE_H_

#include <string>

#include "kelvar/core/tool_call.h"
#include "kelvar/middleware/task_tool/config.h"
#include "kelvar/middleware/task_tool/records.h"
#include "kelvar/middleware/task_tool/runner_client.h"
#include "kelvar/tool/request.h"
#include "platform/cancel/context.h"
#include "platform/http/client.h"
#include "platform/result.h"

namespace kelvar::middleware::task_tool {

class TaskInvoker {
 public:
  // `cfg` must have its defaults applied.
  TaskInvoker(Config cfg, platform::http::Client client) : cfg_(cfg), runner_(std::move(cfg), std::move(client)) {}

  // Never fails as a call; see the file comment.
  core::ToolResult Invoke(const platform::cancel::Context& ctx, const tool::Request* request) const;

  const Config& config() const { return cfg_; }
  const RunnerClient& runner() const { return runner_; }

 private:
  // The submit body of a call whose arguments passed the checks.
  SubmitRequest BuildSubmit(const platform::cancel::Context& ctx, const tool::Request& request, const InvokeArgs& args,
                            const std::string& task_type, const std::string& prompt) const;
  Headers BuildHeaders(const platform::cancel::Context& ctx, const tool::Request& request) const;
  // Polls until the record is terminal; see the errors in invoke.cpp.
  platform::Result<StatusResponse> WaitForTerminal(const platform::cancel::Context& ctx, const tool::Request& request,
                                                   const Headers& headers, const std::string& task_id) const;
  // Emits the final event and fills the answer by the final status.
  void Finish(const platform::cancel::Context& ctx, const tool::Request& request, const StatusResponse& final,
              core::ToolResult* result) const;

  const Config cfg_;
  const RunnerClient runner_;
};

}  // namespace kelvar::middleware::task_tool

#endif  // KELVAR_MIDDLEWARE_TASK_TOOL_INVOKE_H_
