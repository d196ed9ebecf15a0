// -----------------------------------------------------------------------------
// File: middleware.h
// -----------------------------------------------------------------------------
//
// The shell tool middleware ("shell_tool"): gives the model one tool, by
// default `shell_exec`, that runs guarded shell commands in the run's agent
// workspace, either to their end (action run) or as background sessions that
// outlive the call and the turn (action background, then list, poll, read,
// write and kill).
//
// Example (how the server's chain builds it):
//
//   auto shell = shell_tool::Middleware::Create(shell_tool::Config{});
//   if (!shell.ok()) return shell.error();   // "shelltool: invalid allow_patterns: ..."
//   middlewares.push_back(*shell);
//
// Every answer, failures included, is a tool result; the tool's errors begin
// with "shell_exec: " whatever name it is offered under, and the guard's
// refusals with "Command blocked by safety guard (".
//
// Lifetime: Create starts the background session table's clean-up thread,
// which ends when the middleware goes. Background commands are not stopped
// then, nor when a run ends or is interrupted; they end with the server
// (background.h).
//
// Threads: settings and guard are immutable; the session table guards
// itself. ConfigureTools, BeforeTool and the tool may run on any number of
// threads (those of one run as the run loop calls them).

#ifndef KELVAR_MIDDLEWARE_SHELL_TOOL_MIDDLEWARE_H_
#define KELVAR_MIDDLEWARE_SHELL_TOOL_MIDDLEWARE_H_

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "kelvar/core/tool_call.h"
#include "kelvar/middleware/shell_tool/config.h"
#include "kelvar/middleware/shell_tool/guard.h"
#include "kelvar/middleware/shell_tool/read_order.h"
#include "kelvar/middleware/shell_tool/session.h"
#include "kelvar/runtime/middleware.h"
#include "kelvar/tool/request.h"
#include "kelvar/tool/result_refit.h"
#include "platform/cancel/context.h"
#include "platform/result.h"

namespace kelvar::middleware::shell_tool {

class Middleware final : public runtime::Middleware,
                         public runtime::ToolConfigurer,
                         public runtime::BeforeToolHook,
                         public std::enable_shared_from_this<Middleware> {
 public:
  // The middleware with `cfg` normalised and its patterns compiled. Fails on
  // an invalid pattern ("shelltool: invalid allow_patterns: ...") or when
  // the clean-up thread cannot start ("shelltool: start session clean-up:
  // ...").
  static platform::Result<std::shared_ptr<Middleware>> Create(Config cfg);

  // "shell_tool".
  std::string Name() const override;

  // Registers the tool (by Replace) for the run's workspace, makes the run's
  // refit board (kelvar/tool/result_refit.h) for its reads, and the step's
  // read order (read_order.h), kept in the run store. Errors:
  // "shelltool: step context is required", "shelltool: <workspace error>".
  // Commands of the step's calls also end as soon as `ctx` (the run's) ends,
  // through a context linked to it here, at step start: whoever that end
  // wakes later (the turn that then reports "interrupted") finds the
  // commands killed and reaped already.
  platform::Status ConfigureTools(const runtime::Context& ctx, runtime::StepContext& sc,
                                  tool::Registry& tools) override;

  // Notes a call of the tool that reads a session in the step's read order,
  // in call order; never fails.
  platform::Status BeforeTool(const runtime::Context& ctx, runtime::ToolContext& tc) override;

  // Answers one call of the tool for commands in `workspace`; never fails.
  // A command run to its end, or a write to a session, is stopped when `ctx`
  // (the call's) or `scope` (the step's, see ConfigureTools) ends. A read
  // that takes output offers on `refits` (when given) how to make its answer
  // shorter, so that the context manager's budget never cuts output the
  // model then never sees. With `order`, a read first waits for the earlier
  // reads of its session in the step (read_order.h); when the call or the
  // step ends before its turn comes, it takes nothing and answers
  // "shell_exec: failed to read from session: interrupted".
  core::ToolResult Invoke(const platform::cancel::Context& ctx, const std::string& workspace,
                          const tool::Request* request,
                          const platform::cancel::Context& scope = platform::cancel::Background(),
                          const std::shared_ptr<tool::RefitBoard>& refits = nullptr,
                          const std::shared_ptr<ReadOrder>& order = nullptr) const;

  // The tool's argument schema.
  static nlohmann::json Parameters();

  const Config& config() const { return cfg_; }
  SessionTable& sessions() const { return *sessions_; }

 private:
  Middleware(Config cfg, Guard guard) : cfg_(std::move(cfg)), guard_(std::move(guard)) {}

  const Config cfg_;
  const Guard guard_;
  std::shared_ptr<SessionTable> sessions_;
};

}  // namespace kelvar::middleware::shell_tool

#endif  // KELVAR_MIDDLEWARE_SHELL_TOOL_MIDDLEWARE_H_
