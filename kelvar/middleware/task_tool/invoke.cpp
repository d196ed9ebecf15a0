/*
 * Runs one call of the task tool. ParseArgs and NormalizeTaskType check the model's arguments,
 * BuildSubmit and BuildHeaders shape the submit, RunnerClient sends it, and WaitForTerminal polls
 * the status until the runner marks the record terminal. Along the way the call emits an accepted
 * event, a usage event each time the usage changes, and a status event each time a non-terminal
 * record changes. Finish then emits one end event chosen by the final status and writes the
 * answer. Each failure stops the call and becomes the result's error text. All state of a call
 * lives in locals, so one TaskInvoker serves several calls at once.
 */
#include "kelvar/middleware/task_tool/invoke.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "kelvar/core/input.h"
#include "kelvar/core/state.h"
#include "kelvar/event/builtin.h"
#include "kelvar/event/coding_job_events.h"
#include "kelvar/middleware/task_tool/middleware.h"
#include "kelvar/tool/argument_check.h"
#include "kelvar/tool/func_definition.h"
#include "kelvar/tool/maps.h"
#include "kelvar/tool/result.h"
#include "kelvar/tool/settings_text.h"
#include "platform/json/json.h"
#include "platform/text/ids.h"
#include "platform/text/quote.h"
#include "platform/text/utf8.h"

namespace kelvar::middleware::task_tool {
namespace {

using platform::Error;
using platform::Result;
using platform::Status;
using platform::cancel::Context;
using platform::text::Trimmed;
namespace text = platform::text;

// The only type accepted. It is compared after trimming and lower-casing, so " Coding " passes as
// "coding".
constexpr std::string_view kSupportedType = "coding";

// The arguments as the typed decoder reads them, so that a value of the
// wrong kind is told as every tool tells it.
struct ArgsRecord {
  std::string type;
  std::string prompt;

  // Binds the JSON members "type" and "prompt" to the two fields for tool::DecodeArgsValue.
  static auto Fields() {
    using tool::Field;
    return tool::Fields(Field("Type", &ArgsRecord::type, {.json = "type"}),
                        Field("Prompt", &ArgsRecord::prompt, {.json = "prompt"}));
  }
};

// The call's arguments, or the whole error text of the answer.
Result<InvokeArgs> ParseArgs(const core::ToolCall& call) {
  // Blank text is refused before parsing, so an empty call gets "empty args" rather than a parse
  // error.
  if (text::TrimSpace(call.args_json).empty()) return Error("task_tool: invalid args: empty args");
  auto doc = platform::json::Parse(call.args_json);
  if (!doc.ok()) return Error("task_tool: invalid args: " + doc.error().text());
  // Built once, on first use, from the published schema. It reports unknown members and missing
  // required ones before any decode; the tests show a null prompt reported as missing.
  static const tool::ArgumentCheck check(ToolParameters());
  PLATFORM_RETURN_IF_ERROR(check.Check("task_tool", *doc));
  // The decoder then catches values of the wrong kind, such as a number given for "type".
  auto args = tool::DecodeArgsValue<ArgsRecord>(*doc);
  if (!args.ok()) return Error(tool::DecodeFailure("task_tool", "task_tool: invalid args: ", args.error()));
  return InvokeArgs{.type = std::move(args->type), .prompt = std::move(args->prompt)};
}

// Returns the lower-cased, trimmed type. The error quotes the type as the model wrote it, for
// example "shell".
Result<std::string> NormalizeTaskType(const std::string& type) {
  std::string normalized = text::AsciiLower(text::TrimSpace(type));
  if (normalized.empty()) return Error("type is required");
  if (normalized == kSupportedType) return normalized;
  return Error("unsupported type " + text::Quote(type) + " (supported: " + std::string(kSupportedType) + ")");
}

// Copies the four ids the runner reports; status events and end events both use it.
template <typename E>
void FillIds(E* event, const StatusResponse& record) {
  event->task_id = record.task_id;
  event->workspace_id = record.workspace_id;
  event->execution_id = record.execution_id;
  event->sandbox_id = record.sandbox_id;
}

// Builds a cancelled or failed event with the ids, the status fields and the runner's error. The
// succeeded event is built in Finish instead, because it carries the result.
template <typename E>
std::shared_ptr<E> EndEvent(const StatusResponse& record) {
  auto event = std::make_shared<E>();
  FillIds(event.get(), record);
  event->status = record.status;
  event->terminal = record.terminal;
  event->message = record.message;
  event->error = record.error;
  event->consumed = record.consumed;
  return event;
}

// Empty when the usage carries nothing; otherwise a text that changes with
// any of its numbers.
std::string UsageSignature(const TaskUsage& usage) {
  const double cost = CostAsNumber(usage.cost);
  const std::string updated = Trimmed(usage.last_updated_at);
  // All-zero numbers and a blank time count as no usage, so WaitForTerminal emits nothing for
  // them.
  if (usage.prompt_tokens == 0 && usage.completion_tokens == 0 && usage.total_tokens == 0 && cost == 0 &&
      usage.request_count == 0 && updated.empty()) {
    return {};
  }
  char cost_text[64];
  // Twelve fixed decimals keep the cost part of the text stable. Usage 10/5/15 with cost 0.5, no
  // requests and no time gives "10|5|15|0.500000000000|0|".
  std::snprintf(cost_text, sizeof cost_text, "%.12f", cost);
  return std::to_string(usage.prompt_tokens) + "|" + std::to_string(usage.completion_tokens) + "|" +
         std::to_string(usage.total_tokens) + "|" + cost_text + "|" + std::to_string(usage.request_count) + "|" +
         updated;
}

// Joins the fields a status event shows, plus the error. Two polls that both answer "running" with
// message "a" give the same text, so only the first is announced.
std::string StatusSignature(const StatusResponse& record) {
  return record.status + "|" + (record.terminal ? "true" : "false") + "|" + record.message + "|" + record.error + "|" +
         (record.consumed ? "true" : "false");
}

// Picks the workspace id in this order: the configured provider's trimmed value, then a non-empty
// "workspace_id" in the run input's metadata extra, then the one in the run state. The result is
// empty when none is found.
std::string ResolveWorkspaceId(const Config& cfg, const Context& ctx, const tool::Request& request) {
  if (cfg.workspace_id_provider) {
    std::string id = Trimmed(cfg.workspace_id_provider(ctx, request));
    if (!id.empty()) return id;
  }
  if (const core::RunInput* input = request.Input(); input != nullptr && input->metadata.extra.is_object()) {
    auto it = input->metadata.extra.find("workspace_id");
    if (it != input->metadata.extra.end()) {
      std::string id = tool::StringFromAny(*it);
      if (!id.empty()) return id;
    }
  }
  if (const core::State* state = request.State(); state != nullptr && state->data.is_object()) {
    auto it = state->data.find("workspace_id");
    if (it != state->data.end()) return tool::StringFromAny(*it);
  }
  return {};
}

}  // namespace

// The checks run in a fixed order and the first failure wins: a missing request, a blank api_base,
// the arguments, the type, then the prompt. A run without a base therefore reports the base even
// when its args are empty. Nothing reaches the runner until all checks pass.
core::ToolResult TaskInvoker::Invoke(const Context& ctx, const tool::Request* request) const {
  // Made first, so that error answers are built on the same result as successful ones.
  core::ToolResult result = tool::MakeResult(request, cfg_.tool_name);
  if (request == nullptr) {
    result.error = "task_tool: request is nil";
    return result;
  }
  if (cfg_.api_base.empty()) {
    result.error = "task_tool: APIBase is required";
    return result;
  }
  auto args = ParseArgs(request->call);
  if (!args.ok()) {
    result.error = args.error().text();
    return result;
  }
  auto task_type = NormalizeTaskType(args->type);
  if (!task_type.ok()) {
    result.error = "task_tool: " + task_type.error().text();
    return result;
  }
  const std::string prompt = Trimmed(args->prompt);
  if (prompt.empty()) {
    result.error = "task_tool: prompt is required";
    return result;
  }

  // The submit and the headers are built once. RunnerClient::Submit retries with this same body,
  // and every status poll reuses the headers.
  const SubmitRequest submit = BuildSubmit(ctx, *request, *args, *task_type, prompt);
  const Headers headers = BuildHeaders(ctx, *request);
  auto submitted = runner_.Submit(ctx, headers, submit);
  if (!submitted.ok()) {
    result.error = "task_tool: submit failed: " + submitted.error().text();
    return result;
  }

  auto accepted = std::make_shared<event::CodingJobAcceptedEvent>();
  accepted->task_id = submitted->task_id;
  accepted->workspace_id = submitted->workspace_id;
  accepted->execution_id = submitted->execution_id;
  accepted->sandbox_id = submitted->sandbox_id;
  accepted->status = submitted->status;
  // affinity_hit is read from the submit's free-form payload; the tests show " Yes " read as true.
  accepted->affinity_hit = BoolFromMap(submitted->payload, "affinity_hit");
  // A refused accepted event ends the call before any poll, while the task already submitted keeps
  // running.
  if (auto emitted = request->Emit(ctx, accepted); !emitted.ok()) {
    result.error = "task_tool: emit accepted event failed: " + emitted.error().text();
    return result;
  }

  auto final = WaitForTerminal(ctx, *request, headers, submitted->task_id);
  if (!final.ok()) {
    result.error = "task_tool: poll failed for " + submitted->task_id + ": " + final.error().text();
    return result;
  }
  // The final record may leave ids blank, and each blank one falls back to the submit's value. In
  // the tests, a final workspace_id of " " becomes the submitted "w-sub".
  final->task_id = tool::FirstNonEmpty({final->task_id, submitted->task_id});
  final->workspace_id = tool::FirstNonEmpty({final->workspace_id, submitted->workspace_id});
  final->execution_id = tool::FirstNonEmpty({final->execution_id, submitted->execution_id});
  final->sandbox_id = tool::FirstNonEmpty({final->sandbox_id, submitted->sandbox_id});
  Finish(ctx, *request, *final, &result);
  return result;
}

SubmitRequest TaskInvoker::BuildSubmit(const Context& ctx, const tool::Request& request, const InvokeArgs& args,
                                       const std::string& task_type, const std::string& prompt) const {
  SubmitRequest submit;
  // One key for every attempt of this call, so the runner can tell a retry
  // from a second task.
  if (cfg_.idempotency_provider) submit.idempotency_key = Trimmed(cfg_.idempotency_provider(ctx, request));
  if (submit.idempotency_key.empty()) submit.idempotency_key = Trimmed(request.call.id);
  // Last resort when neither the provider nor the call id gives a key; the tests see a
  // 20-character id.
  if (submit.idempotency_key.empty()) submit.idempotency_key = text::MakeSortableId();
  submit.workspace_id = ResolveWorkspaceId(cfg_, ctx, request);
  submit.prompt = prompt;

  // Fixed entries go in first and the payload provider's entries last, so the provider can replace
  // any of them, "source" included. put leaves out empty values taken from the call.
  nlohmann::json payload = nlohmann::json::object();
  payload["source"] = "kelvar_task_tool";
  payload["task_type"] = task_type;
  auto put = [&](const char* key, std::string_view value) {
    std::string trimmed = Trimmed(value);
    if (!trimmed.empty()) payload[key] = std::move(trimmed);
  };
  put("tool_call_id", request.call.id);
  if (const core::RunInput* input = request.Input()) {
    put("session_id", input->session_id);
    put("user_id", input->metadata.user_id);
    put("channel", input->metadata.channel);
  }
  if (cfg_.payload_provider) {
    nlohmann::json extra = cfg_.payload_provider(ctx, request, args);
    if (extra.is_object()) {
      for (auto it = extra.begin(); it != extra.end(); ++it) {
        // Blank keys and null values are dropped. A provider result that is not an object adds
        // nothing.
        if (text::TrimSpace(it.key()).empty() || it.value().is_null()) continue;
        payload[it.key()] = it.value();
      }
    }
  }
  submit.payload = std::move(payload);
  return submit;
}

// Starts from a copy of default_headers. Provider entries replace defaults with the same key, but
// an entry with a blank key or blank value is skipped, so a provider cannot blank out a default.
Headers TaskInvoker::BuildHeaders(const Context& ctx, const tool::Request& request) const {
  Headers headers = tool::CloneStringMap(cfg_.default_headers);
  if (!cfg_.header_provider) return headers;
  for (auto& [key, value] : cfg_.header_provider(ctx, request)) {
    if (text::TrimSpace(key).empty() || text::TrimSpace(value).empty()) continue;
    headers[key] = value;
  }
  return headers;
}

// Errors: those of RunnerClient::Status, "emit task usage event: ...",
// "emit status event: ..." and "polling timeout for <id>: <context error>".
Result<StatusResponse> TaskInvoker::WaitForTerminal(const Context& ctx, const tool::Request& request,
                                                    const Headers& headers, const std::string& task_id) const {
  // One deadline, poll_timeout, covers every status request and every pause. It is derived from
  // ctx, so ending the call's context ends the wait too.
  auto [poll_ctx, cancel] = platform::cancel::WithTimeout(ctx, cfg_.poll_timeout);
  platform::cancel::CancelScope poll_scope(cancel);
  // Signatures of the last usage and status announced. Both start empty, so the first non-empty
  // usage and the first non-terminal status are always emitted.
  std::string last_usage;
  std::string last_status;
  while (true) {
    auto record = runner_.Status(poll_ctx, headers, task_id);
    if (!record.ok()) return record.error();
    // Usage is checked before status, so within one poll the usage event comes first.
    if (record->usage) {
      std::string signature = UsageSignature(*record->usage);
      if (!signature.empty() && signature != last_usage) {
        last_usage = signature;
        const TaskUsage& u = *record->usage;
        auto usage = std::make_shared<event::LLMUsageEvent>("", u.prompt_tokens, u.completion_tokens, u.total_tokens,
                                                            CostAsNumber(u.cost));
        if (auto emitted = request.Emit(poll_ctx, usage); !emitted.ok()) {
          return platform::Wrap("emit task usage event", emitted.error());
        }
      }
    }
    // A terminal record gets no status event, since Finish emits its end event instead. Only
    // `terminal` ends the wait; the status text alone never does.
    if (!record->terminal) {
      std::string signature = StatusSignature(*record);
      if (signature != last_status) {
        auto status = std::make_shared<event::CodingJobStatusEvent>();
        FillIds(status.get(), *record);
        status->status = record->status;
        status->terminal = record->terminal;
        status->message = record->message;
        status->consumed = record->consumed;
        if (auto emitted = request.Emit(poll_ctx, status); !emitted.ok()) {
          return platform::Wrap("emit status event", emitted.error());
        }
        last_status = std::move(signature);
      }
    }
    if (record->terminal) return record;
    // Sleep fails when poll_ctx ends, either by the deadline or by cancelling ctx. Both cases are
    // reported as "polling timeout for <id>", followed by the context's own error.
    if (auto slept = poll_ctx.Sleep(cfg_.poll_interval); !slept.ok()) {
      return platform::Wrap("polling timeout for " + task_id, slept.error());
    }
  }
}

void TaskInvoker::Finish(const Context& ctx, const tool::Request& request, const StatusResponse& final,
                         core::ToolResult* result) const {
  // Metadata and raw are set before any emit, so even an answer about a failed emit carries the
  // final record's ids and status.
  result->metadata = nlohmann::json{{"task_id", final.task_id},
                                    {"workspace_id", final.workspace_id},
                                    {"execution_id", final.execution_id},
                                    {"sandbox_id", final.sandbox_id},
                                    {"status", final.status}};
  result->raw = ToJson(final);
  // Compared lower-cased and trimmed, while events and metadata keep the status as sent. "
  // Succeeded " counts as succeeded and "CANCELLED" as cancelled; "canceled", "failed", an empty
  // status and any other text take the failure path.
  const std::string status = text::AsciiLower(text::TrimSpace(final.status));
  if (status == "cancelled") {
    if (auto emitted = request.Emit(ctx, EndEvent<event::CodingJobCancelledEvent>(final)); !emitted.ok()) {
      result->error = "task_tool: emit cancel event failed: " + emitted.error().text();
      return;
    }
    // A cancelled task answers as an error, just as a failure does; only a success fills result.
    result->error = "task_tool was cancelled:\n" + PrettyJson(final);
    return;
  }
  if (status == "succeeded") {
    // Emitted with the result map and without the error text.
    auto succeeded = std::make_shared<event::CodingJobSucceededEvent>();
    FillIds(succeeded.get(), final);
    succeeded->status = final.status;
    succeeded->terminal = final.terminal;
    succeeded->message = final.message;
    succeeded->result = tool::CloneAnyMap(final.result);
    succeeded->consumed = final.consumed;
    if (auto emitted = request.Emit(ctx, succeeded); !emitted.ok()) {
      result->error = "task_tool: emit success event failed: " + emitted.error().text();
      return;
    }
    result->result = "task_tool completed successfully:\n" + PrettyJson(final);
    return;
  }
  if (auto emitted = request.Emit(ctx, EndEvent<event::CodingJobFailedEvent>(final)); !emitted.ok()) {
    result->error = "task_tool: emit failure event failed: " + emitted.error().text();
    return;
  }
  result->error = "task_tool failed:\n" + PrettyJson(final);
}

}  // namespace kelvar::middleware::task_tool
