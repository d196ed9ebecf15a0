// The model half of a step: the request options, one model stage through
// the interceptor chain, the consumption of the streamed answer into events
// and message parts, and the tool plan drawn from the answer.

#include <string>
#include <utility>

#include "kelvar/event/builtin.h"
#include "kelvar/runner.h"
#include "kelvar/runtime/chain.h"
#include "kelvar/runtime/contexts.h"
#include "platform/json/json.h"
#include "platform/text/utf8.h"

namespace kelvar {
namespace {

using platform::Error;
using platform::OkStatus;
using platform::Status;

// Closes a model reader on every way out; its close error tells nothing the
// stream's own end did not.
class ReaderCloser {
 public:
  // Borrows the reader without owning it, so the reader must outlive this closer.
  explicit ReaderCloser(model::EventReader* reader) : reader_(reader) {}
  // The status of Close is dropped on purpose; a failure the stream met is reported by the
  // reader's own Err instead.
  ~ReaderCloser() { (void)reader_->Close(); }
  ReaderCloser(const ReaderCloser&) = delete;
  ReaderCloser& operator=(const ReaderCloser&) = delete;

 private:
  model::EventReader* reader_;
};

// The text of a streamed answer between two non-text events: emitted as
// text_start, text_delta..., text_end and kept as one text part.
class TextRun {
 public:
  // Holds references to the emitter and the cancel context, so a run must not outlive them;
  // ConsumeModelStream keeps it on its own stack.
  TextRun(runtime::EventEmitter& events, const platform::cancel::Context& ctx) : events_(events), ctx_(ctx) {}

  // The first text of a run emits text_start before its delta. If that emit fails, open_ stays
  // false and nothing is buffered. Text enters the buffer only after its delta was emitted.
  Status Add(const std::string& text) {
    if (!open_) {
      PLATFORM_RETURN_IF_ERROR(events_.Emit(ctx_, std::make_shared<event::TextStartEvent>()));
      open_ = true;
    }
    PLATFORM_RETURN_IF_ERROR(events_.Emit(ctx_, std::make_shared<event::TextDeltaEvent>(text)));
    buffer_ += text;
    return OkStatus();
  }

  // Keeps the collected text as a part of `parts` and ends the run of text.
  Status Close(std::vector<event::EventPtr>* parts) {
    if (!buffer_.empty()) {
      parts->push_back(std::make_shared<event::TextEvent>(std::move(buffer_)));
      // A moved-from string is valid but unspecified, so it is cleared before the next run reuses
      // it.
      buffer_.clear();
    }
    // Closing with no run open is a no-op, which is what lets callers close before every non-text
    // event and at stream end. The text part is kept even when emitting text_end fails.
    if (!open_) return OkStatus();
    open_ = false;
    return events_.Emit(ctx_, std::make_shared<event::TextEndEvent>());
  }

 private:
  runtime::EventEmitter& events_;
  const platform::cancel::Context& ctx_;
  std::string buffer_;
  bool open_ = false;
};

// Matches by event name, the same test the finish reason derivation relies on.
bool HasToolCall(const std::vector<event::EventPtr>& parts) {
  for (const event::EventPtr& part : parts) {
    if (part->Name() == event::ToolCallEvent::kType) return true;
  }
  return false;
}

}  // namespace

// The trimmed reply message id joined with the step index: " R " at step 3 gives "R-3". A blank
// reply id gives an empty id rather than a bare "-3".
std::string Runner::LlmRequestId(const runtime::StepContext& sc) const {
  std::string_view reply = platform::text::TrimSpace(rc_->state.session.reply_message_id);
  if (reply.empty()) return {};
  return std::string(reply) + "-" + std::to_string(sc.step.index);
}

// The system prompt and request id are always set. Tools are set only when the step has some, the
// user unless the run disables it, and the model only when its trimmed configured name is
// non-empty.
model::Options Runner::BuildModelOptions(const runtime::StepContext& sc) const {
  const runtime::RunContext& rc = *rc_;
  std::vector<model::Option> setters{model::WithSystem(core::ModelSystemPrompt(&rc.state)),
                                     model::WithRequestID(LlmRequestId(sc))};
  std::vector<tool::DefinitionPtr> tools = sc.tools->Definitions();
  if (!tools.empty()) setters.push_back(model::WithTools(std::move(tools)));
  if (!rc.disable_model_user) setters.push_back(model::WithUser(rc.state.session.user_id));
  std::string name(platform::text::TrimSpace(agent_->config_.llm->Config().model));
  if (!name.empty()) setters.push_back(model::WithModel(std::move(name)));
  model::Options options = model::BuildOptions(setters);
  // Falls back to the input's metadata user when the session gave none. It still honours the
  // disable flag and needs an input to exist.
  if (options.user.empty() && !rc.disable_model_user && rc.input) options.user = rc.input->metadata.user_id;
  return options;
}

// Emits llm_request_start, then runs the interceptor chain with CallModel innermost under the
// error policy. Any failure ends the run in the model stage. An interceptor that returns without
// calling its invoker leaves mc.output as it was.
Status Runner::ModelStage(runtime::ModelContext& mc) {
  Status st = Emit(std::make_shared<event::LLMRequestStartEvent>(mc.options.model));
  if (!st.ok()) return FailRun(runtime::kStageModel, st.error());
  runtime::ModelInvoker chain = runtime::ChainModelInterceptors(
      hooks_.model_interceptors,
      [this](const platform::cancel::Context& ctx, runtime::ModelContext& m) { return CallModel(ctx, m); });
  runtime::ErrorContext ec{
      .run = rc_.get(), .step = mc.step_context, .model = &mc, .stage = std::string(runtime::kStageModel)};
  // The error context gives the policy the run, the step, this model context and the stage name.
  st = InvokeWithPolicy(ctx_, ec, [&] { return chain(ctx_, mc); });
  if (!st.ok()) return FailRun(runtime::kStageModel, st.error());
  return OkStatus();
}

// The innermost model invoker: one attempt.
Status Runner::CallModel(const platform::cancel::Context& ctx, runtime::ModelContext& mc) {
  // Both counters rise before the call, so an attempt that fails still counts, for this model
  // context and for the step.
  ++mc.attempt;
  ++mc.Step().step.model_attempts;
  auto reader = agent_->config_.llm->ChatStream(ctx, mc.input, model::AsOptions(mc.options));
  if (!reader.ok()) return reader.error();
  // A successful result that holds no reader is still an error, so the stream is never read
  // through null.
  if (*reader == nullptr) return Error("model stream reader is nil");
  // Declared after `reader`, so it is destroyed first: Close runs while the reader still exists,
  // on every return below.
  ReaderCloser closer(reader->get());
  auto parts = ConsumeModelStream(ctx, mc, **reader);
  if (!parts.ok()) return parts.error();
  // The output is replaced only after a whole stream was consumed; a failed attempt leaves the
  // previous output in place.
  mc.output = core::Message{.role = std::string(core::kRoleAssistant), .parts = std::move(*parts), .metadata = {}};
  return OkStatus();
}

// Turns the stream into emitted events and message parts. End and usage events only update mc;
// ToolPlan emits them later. Consecutive text merges into one part, and every other event first
// closes the open text run.
platform::Result<std::vector<event::EventPtr>> Runner::ConsumeModelStream(const platform::cancel::Context& ctx,
                                                                          runtime::ModelContext& mc,
                                                                          model::EventReader& reader) {
  runtime::EventEmitter& events = *emitter_;
  std::vector<event::EventPtr> parts;
  TextRun text(events, ctx);
  while (reader.Next()) {
    event::EventPtr ev = reader.Current();
    // Null events from the reader are skipped.
    if (!ev) continue;
    if (auto* end = dynamic_cast<const event::LLMRequestEndEvent*>(ev.get())) {
      // A later end event overwrites an earlier one.
      mc.finish_reason = end->finish_reason;
    } else if (auto* usage = dynamic_cast<const event::LLMUsageEvent*>(ev.get())) {
      // Replaced rather than summed: usage (1,1) then (10,5) leaves 10 and 5.
      mc.usage = core::Usage{.input_tokens = usage->prompt_tokens,
                             .output_tokens = usage->completion_tokens,
                             .total_tokens = usage->total_tokens,
                             .cost_usd = usage->cost_usd};
    } else if (auto* piece = dynamic_cast<const event::TextEvent*>(ev.get())) {
      // Empty pieces never open a text run or emit a delta.
      if (!piece->text.empty()) PLATFORM_RETURN_IF_ERROR(text.Add(piece->text));
    } else if (auto* call = dynamic_cast<const event::ToolCallEvent*>(ev.get())) {
      // The run is closed before the call is checked, so text before a malformed call is already
      // ended when the error comes.
      PLATFORM_RETURN_IF_ERROR(text.Close(&parts));
      // Only an exactly empty name is dropped, without part or event. A blank name such as " "
      // reaches the check and fails. The text run is closed either way, so later text starts a new
      // run.
      if (call->tool_name.empty()) continue;
      PLATFORM_RETURN_IF_ERROR(core::CheckToolCallShape("model tool call", call->id, call->tool_name, call->args_json));
      // A copy: the reader's event is the reader's own. Part and event are
      // then shared unchanged, like every event.
      auto part = std::make_shared<event::ToolCallEvent>(*call);
      parts.push_back(part);
      PLATFORM_RETURN_IF_ERROR(events.Emit(ctx, std::move(part)));
    } else {
      PLATFORM_RETURN_IF_ERROR(text.Close(&parts));
      parts.push_back(ev);
      PLATFORM_RETURN_IF_ERROR(events.Emit(ctx, ev));
    }
  }
  // Flushes text that trails the last non-text event.
  PLATFORM_RETURN_IF_ERROR(text.Close(&parts));
  // Checked after the flush: text already streamed is emitted and closed, but the parts are
  // discarded with the error.
  PLATFORM_RETURN_IF_ERROR(reader.Err());
  // Derived only when the model reported no reason: "tool_calls" if any part is a tool call,
  // "stop" if there are other parts, and empty when there are no parts at all.
  if (mc.finish_reason.empty()) {
    if (HasToolCall(parts)) {
      mc.finish_reason = "tool_calls";
    } else if (!parts.empty()) {
      mc.finish_reason = "stop";
    }
  }
  return parts;
}

// Appends the answer to the run's messages, even an empty one, and adds its usage to the run
// totals. It then emits llm_request_end and, when usage is non-zero, llm_usage. An emit failure
// ends the run in the tool-plan stage.
platform::Result<std::vector<core::ToolCall>> Runner::ToolPlan(runtime::ModelContext& mc) {
  runtime::RunContext& rc = *rc_;
  // An interceptor that skipped the model leaves a default message, whose role is filled here.
  if (mc.output.role.empty()) mc.output.role = std::string(core::kRoleAssistant);
  rc.state.messages.push_back(mc.output);
  core::Usage& total = rc.run.usage;
  total.input_tokens += mc.usage.input_tokens;
  total.output_tokens += mc.usage.output_tokens;
  total.total_tokens += mc.usage.total_tokens;
  total.cost_usd += mc.usage.cost_usd;

  Status st = Emit(std::make_shared<event::LLMRequestEndEvent>(mc.finish_reason));
  // The usage event is skipped when the end event failed or all usage fields are zero.
  if (st.ok() && mc.usage != core::Usage{}) {
    st = Emit(std::make_shared<event::LLMUsageEvent>(mc.options.model, mc.usage.input_tokens, mc.usage.output_tokens,
                                                     mc.usage.total_tokens, mc.usage.cost_usd));
  }
  if (!st.ok()) return FailRun(runtime::kStageToolPlan, st.error());
  return mc.output.ToolCalls();
}

}  // namespace kelvar
