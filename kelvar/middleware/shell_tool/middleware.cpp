#include "kelvar/middleware/shell_tool/middleware.h"

#include <sys/stat.h>

#include <any>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "kelvar/core/local_store.h"
#include "kelvar/middleware/shell_tool/background.h"
#include "kelvar/middleware/shell_tool/sync_run.h"
#include "kelvar/runtime/session_info.h"
#include "kelvar/tool/args.h"
#include "kelvar/tool/argument_check.h"
#include "kelvar/tool/func_definition.h"
#include "kelvar/tool/registry.h"
#include "kelvar/tool/result.h"
#include "kelvar/tool/static_definition.h"
#include "platform/text/utf8.h"

namespace kelvar::middleware::shell_tool {
namespace {

using nlohmann::json;

// The arguments of one call.
struct InvokeArgs {
  std::string action;
  std::string command;
  std::string cwd;
  int64_t timeout = 0;
  bool background = false;
  std::string session_id;
  std::string data;

  static auto Fields() {
    using tool::Field;
    return tool::Fields(Field("Action", &InvokeArgs::action, {.json = "action"}),
                        Field("Command", &InvokeArgs::command, {.json = "command"}),
                        Field("Cwd", &InvokeArgs::cwd, {.json = "cwd"}),
                        Field("Timeout", &InvokeArgs::timeout, {.json = "timeout"}),
                        Field("Background", &InvokeArgs::background, {.json = "background"}),
                        Field("SessionID", &InvokeArgs::session_id, {.json = "sessionId"}),
                        Field("Data", &InvokeArgs::data, {.json = "data"}));
  }
};

// OK when `dir` is a folder a command can start in; otherwise "working
// directory DIR: <os text>" or "...: not a directory".
platform::Status UsableDirectory(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return platform::Error::FromErrno(errno, "working directory " + dir);
  if (!S_ISDIR(st.st_mode)) return platform::Error::FromErrno(ENOTDIR, "working directory " + dir);
  return platform::OkStatus();
}

// The call's arguments as JSON; blank arguments are none (null).
platform::Result<json> ArgsJson(const std::string& args_json) {
  if (platform::text::TrimSpace(args_json).empty()) return json();
  return tool::ParseArgsJson(args_json);
}

// The call's arguments; empty arguments are all defaults. Their names are
// not checked here: Invoke checks them.
platform::Result<InvokeArgs> DecodeInvokeArgs(const std::string& args_json) {
  auto value = ArgsJson(args_json);
  if (!value.ok()) return value.error();
  return tool::DecodeArgsValue<InvokeArgs>(*value);
}

// The action the arguments ask for, as Invoke acts on it.
std::string ActionOf(const InvokeArgs& args) {
  std::string action = platform::text::ToLower(platform::text::TrimSpace(args.action));
  if (action == "run" && args.background) action = "background";
  return action;
}

// The run-store key of the step's read order of the tool named `tool_name`:
// two shell tools of one agent keep theirs apart.
std::string ReadOrderKey(const std::string& tool_name) { return "_kelvar_shell_tool_read_order/" + tool_name; }

// `seconds` as a time-out, capped so that no deadline overflows.
std::chrono::nanoseconds TimeoutOf(int64_t seconds) {
  if (seconds >= std::chrono::duration_cast<std::chrono::seconds>(kMaxTimeout).count()) return kMaxTimeout;
  return std::chrono::seconds(seconds);
}

json Property(const char* type, const char* description) { return {{"type", type}, {"description", description}}; }

}  // namespace

platform::Result<std::shared_ptr<Middleware>> Middleware::Create(Config cfg) {
  Config normalized = Normalize(std::move(cfg));
  auto guard = Guard::Create(normalized);
  if (!guard.ok()) return guard.error();
  std::shared_ptr<Middleware> middleware(new Middleware(std::move(normalized), std::move(*guard)));
  auto sessions = SessionTable::Create();
  if (!sessions.ok()) return platform::Wrap("shelltool", sessions.error());
  middleware->sessions_ = std::move(*sessions);
  return middleware;
}

std::string Middleware::Name() const { return "shell_tool"; }

json Middleware::Parameters() {
  json action = Property("string",
                         "Action to perform. Use run for synchronous commands and background for long-running "
                         "commands.");
  action["enum"] = {"run", "background", "list", "poll", "read", "write", "kill"};
  json properties = {
      {"action", action},
      {"command", Property("string", "Shell command to execute. Required for run and background.")},
      {"cwd", Property("string",
                       "Working directory, relative to the current workspace unless absolute paths are explicitly "
                       "allowed.")},
      {"timeout", Property("integer",
                           "Timeout in seconds for this command. For run, 0 uses the configured default. For "
                           "background, 0 means no automatic timeout.")},
      {"background",
       Property("boolean", "Compatibility flag: action=run with background=true is treated as action=background.")},
      {"sessionId", Property("string", "Background session ID. Required for poll, read, write, and kill.")},
      {"data", Property("string", "Data to write to a background session stdin. Required for write.")},
  };
  return {{"type", "object"}, {"properties", properties}, {"required", {"action"}}};
}

platform::Status Middleware::ConfigureTools(const runtime::Context& ctx, runtime::StepContext& sc,
                                            tool::Registry& tools) {
  if (sc.run_context == nullptr) {
    return platform::Error("shelltool: step context is required", platform::kInvalidArgument);
  }
  auto workspace = runtime::AgentWorkspaceDir(sc.run_context);
  if (!workspace.ok()) return platform::Error("shelltool: " + workspace.error().text(), platform::kInvalidArgument);
  std::shared_ptr<const Middleware> self = shared_from_this();
  // Linked now, before the step emits anything, so its end comes before that
  // of everything linked to `ctx` later; unlinked when the step's registry
  // goes.
  platform::cancel::Context scope = platform::cancel::WithCancel(ctx).first;
  // Made once: every step makes the definition anew.
  static const auto schema = std::make_shared<const tool::ParametersSchema>(Parameters());
  // Made here, on the producer, before any call of the run can race to.
  std::shared_ptr<tool::RefitBoard> refits = tool::RefitBoard::Of(sc.Run().local.get());
  auto order = std::make_shared<ReadOrder>(sc.step.index);
  if (core::LocalStore* store = sc.Run().local.get()) store->Set(ReadOrderKey(cfg_.tool_name), order);
  tools.Replace(std::make_shared<tool::StaticDefinition>(
      cfg_.tool_name, cfg_.description, schema,
      [self, dir = *workspace, scope, refits, order](const platform::cancel::Context& call_ctx,
                                                     const tool::Request* request) {
        return platform::Result<core::ToolResult>(self->Invoke(call_ctx, dir, request, scope, refits, order));
      }));
  return platform::OkStatus();
}

platform::Status Middleware::BeforeTool(const runtime::Context&, runtime::ToolContext& tc) {
  if (tc.call.name != cfg_.tool_name || tc.step_context == nullptr || tc.step_context->run_context == nullptr) {
    return platform::OkStatus();
  }
  core::LocalStore* store = tc.Run().local.get();
  std::optional<std::any> stored = store != nullptr ? store->Get(ReadOrderKey(cfg_.tool_name)) : std::nullopt;
  auto* order = stored ? std::any_cast<std::shared_ptr<ReadOrder>>(&*stored) : nullptr;
  if (order == nullptr || !*order || (*order)->step() != tc.Step().step.index) return platform::OkStatus();
  auto args = DecodeInvokeArgs(tc.call.args_json);
  if (args.ok() && ActionOf(*args) == "read") {
    (*order)->Expect(tc.call.id, std::string(platform::text::TrimSpace(args->session_id)));
  }
  return platform::OkStatus();
}

core::ToolResult Middleware::Invoke(const platform::cancel::Context& ctx, const std::string& workspace,
                                    const tool::Request* request, const platform::cancel::Context& scope,
                                    const std::shared_ptr<tool::RefitBoard>& refits,
                                    const std::shared_ptr<ReadOrder>& order) const {
  core::ToolResult result = tool::MakeResult(request, cfg_.tool_name);
  if (request == nullptr) {
    result.error = "shell_exec: request is nil";
    return result;
  }
  // Claimed whatever the call turns out to be, and ended on every way out,
  // so that no read after it waits for a turn that never ends.
  const ReadOrder::Turn turn = order ? order->Claim(request->call.id) : ReadOrder::Turn();
  auto value = ArgsJson(request->call.args_json);
  if (!value.ok()) {
    result.error = "shell_exec: invalid args: " + value.error().text();
    return result;
  }
  static const tool::ArgumentCheck check(Parameters());
  if (platform::Status names = check.Check("shell_exec", *value); !names.ok()) {
    result.error = names.error().text();
    return result;
  }
  auto args = tool::DecodeArgsValue<InvokeArgs>(*value);
  if (!args.ok()) {
    result.error = tool::DecodeFailure("shell_exec", "shell_exec: invalid args: ", args.error());
    return result;
  }
  const std::string action = ActionOf(*args);
  if (action.empty()) {
    result.error = "shell_exec: action is required";
    return result;
  }
  // What waits on the command (a run, a write) ends with the call or the
  // step, whichever ends first.
  auto [call_ctx, cancel_call] = platform::cancel::WithCancel(scope);
  platform::cancel::Registration follow = ctx.OnDone([cancel = cancel_call] { cancel(); });

  if (action == "run" || action == "background") {
    std::string command(platform::text::TrimSpace(args->command));
    if (command.empty()) {
      result.error = "shell_exec: command is required";
      return result;
    }
    auto cwd = guard_.ResolveCwd(workspace, args->cwd);
    if (!cwd.ok()) {
      result.error = std::string(kBlockedPrefix) + cwd.error().text() + ")";
      return result;
    }
    if (std::string refusal = guard_.Check(command, *cwd); !refusal.empty()) {
      result.error = std::move(refusal);
      return result;
    }
    // A start in a folder that is not there fails as if no shell could be
    // found: the folder is named instead, before any shell is tried.
    if (platform::Status usable = UsableDirectory(*cwd); !usable.ok()) {
      result.error = "shell_exec: failed to start command: " + usable.error().text();
      return result;
    }
    if (action == "background") {
      RunBackground(cfg_, *sessions_, command, *cwd, TimeoutOf(args->timeout), result);
    } else {
      auto timeout = args->timeout >= 1 ? TimeoutOf(args->timeout) : cfg_.timeout;
      RunSync(call_ctx, cfg_, command, *cwd, timeout, result);
    }
  } else if (action == "list") {
    ListSessions(*sessions_, result);
  } else if (action == "poll") {
    PollSession(*sessions_, args->session_id, result);
  } else if (action == "read") {
    if (!turn.Await(call_ctx)) {
      result.error = "shell_exec: failed to read from session: interrupted";
      return result;
    }
    RefitOffer offer;
    if (refits) {
      offer = [&](const std::string& answer, ReadRefit refit) {
        refits->Offer(request->Step(), request->call.id, answer, std::move(refit));
      };
    }
    ReadSession(*sessions_, args->session_id, result, offer);
  } else if (action == "write") {
    WriteSession(call_ctx, *sessions_, args->session_id, args->data, result);
  } else if (action == "kill") {
    KillSession(*sessions_, args->session_id, result);
  } else {
    result.error = "shell_exec: unknown action: " + args->action;
  }
  return result;
}

}  // namespace kelvar::middleware::shell_tool
