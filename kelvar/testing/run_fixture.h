// -----------------------------------------------------------------------------
// File: run_fixture.h
// -----------------------------------------------------------------------------
//
// Test doubles for the run loop: a scripted model, a recording middleware
// that implements every hook, tools made from lambdas, and helpers that
// drain a run and describe its events as short texts.
//
// Example:
//
//   auto trace = std::make_shared<Trace>();
//   auto model = std::make_shared<FakeModel>(std::vector<Turn>{TextTurn({"A", "B"})});
//   auto agent = MakeLoopAgent({.id = "a1", .llm = model, .middlewares = {std::make_shared<Recorder>("m", trace)}});
//   RunOutcome out = Drain(agent->Run(Background(), Input("s1")));
//   EXPECT_EQ(out.err, "");
//   EXPECT_EQ(trace->Lines(), (std::vector<std::string>{"ev session_start", "m.OnRunStart", ...}));
//
// Threads: Trace and FakeModel lock themselves (tool tasks and the producer
// use them at once). A Recorder's snapshots are written on the producer and
// read by the test after the run's stream has ended.

#ifndef KELVAR_TESTING_RUN_FIXTURE_H_
#define KELVAR_TESTING_RUN_FIXTURE_H_

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kelvar/agent.h"
#include "kelvar/event/builtin.h"
#include "kelvar/model/model.h"
#include "kelvar/runtime/middleware.h"
#include "platform/cancel/context.h"

namespace kelvar::testing {

using platform::Status;
using platform::cancel::Background;
using platform::cancel::Context;

// An ordered, thread-safe list of what happened.
class Trace {
 public:
  void Add(std::string line) {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }
  // The lines that start with `prefix`.
  std::vector<std::string> With(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& l : Lines()) {
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    }
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

// "<type>" plus the detail that tells events of a type apart.
inline std::string Describe(const event::StreamEvent& e) {
  std::string out(e.Name());
  auto add = [&](const std::string& s) { out += " " + s; };
  if (auto* x = dynamic_cast<const event::TextDeltaEvent*>(&e)) add(x->delta);
  if (auto* x = dynamic_cast<const event::ToolCallEvent*>(&e)) add(x->id);
  if (auto* x = dynamic_cast<const event::ToolStartEvent*>(&e)) add(x->tool_call_id);
  if (auto* x = dynamic_cast<const event::ToolEndEvent*>(&e)) add(x->tool_call_id);
  if (auto* x = dynamic_cast<const event::ToolResultEvent*>(&e)) add(x->tool_call_id + "=" + x->result);
  if (auto* x = dynamic_cast<const event::ToolErrorEvent*>(&e)) add(x->tool_call_id + "!" + x->error);
  if (auto* x = dynamic_cast<const event::ErrorEvent*>(&e)) {
    add(x->error);
    if (x->code != 0) add("#" + std::to_string(x->code));
  }
  if (auto* x = dynamic_cast<const event::SessionEndEvent*>(&e)) add(x->reason);
  if (auto* x = dynamic_cast<const event::IterationStartEvent*>(&e)) add(std::to_string(x->iteration));
  if (auto* x = dynamic_cast<const event::IterationEndEvent*>(&e)) add(std::to_string(x->iteration));
  if (auto* x = dynamic_cast<const event::LLMRequestEndEvent*>(&e)) add(x->finish_reason);
  return out;
}

// ---- scripted model ---------------------------------------------------------

inline event::EventPtr Text(std::string s) { return std::make_shared<event::TextEvent>(std::move(s)); }
inline event::EventPtr CallEvent(std::string id, std::string name, std::string args = "{}") {
  return std::make_shared<event::ToolCallEvent>(std::move(id), std::move(name), std::move(args));
}
inline event::EventPtr Finish(std::string reason) {
  return std::make_shared<event::LLMRequestEndEvent>(std::move(reason));
}
inline event::EventPtr UsageEvent(int64_t in, int64_t out) {
  return std::make_shared<event::LLMUsageEvent>("reader-model", in, out, in + out, 0.5);
}

// One scripted answer of the model.
struct Turn {
  std::vector<event::EventPtr> events{};
  std::optional<platform::Error> stream_error{};  // the reader's Err after the events
  std::optional<platform::Error> start_error{};   // ChatStream itself fails
  bool wait_for_cancel = false;  // after the events, wait for the call's context to end and fail with its error
};

inline Turn TextTurn(std::vector<std::string> pieces) {
  Turn t;
  for (auto& p : pieces) t.events.push_back(Text(std::move(p)));
  return t;
}

// A turn that asks for the tools `ids[i]` named `names[i]`.
inline Turn ToolTurn(const std::vector<std::pair<std::string, std::string>>& calls) {
  Turn t;
  for (const auto& [id, name] : calls) t.events.push_back(CallEvent(id, name));
  return t;
}

class FakeReader final : public model::EventReader {
 public:
  FakeReader(Context ctx, Turn turn) : ctx_(std::move(ctx)), turn_(std::move(turn)) {}
  Status Close() override { return {}; }
  event::EventPtr Current() const override { return current_; }
  Status Err() const override { return err_ ? Status(*err_) : Status(); }
  bool Next() override {
    if (done_) return false;
    if (pos_ < turn_.events.size()) {
      current_ = turn_.events[pos_++];
      return true;
    }
    done_ = true;
    if (turn_.wait_for_cancel) {
      ctx_.Wait();
      err_ = ctx_.Err();
    } else {
      err_ = turn_.stream_error;
    }
    return false;
  }

 private:
  Context ctx_;
  Turn turn_;
  size_t pos_ = 0;
  bool done_ = false;
  event::EventPtr current_;
  std::optional<platform::Error> err_;
};

class FakeModel final : public model::Model {
 public:
  struct Call {
    std::vector<core::Message> messages;
    model::Options options;
  };

  // Answers with `turns` in order, then with the text "done" for ever.
  explicit FakeModel(std::vector<Turn> turns = {}, std::string name = "fake-model")
      : turns_(std::move(turns)), name_(std::move(name)) {}

  platform::Result<model::Response> Chat(const Context& ctx, const std::vector<core::Message>& messages,
                                         const std::vector<model::Option>& options) const override {
    auto reader = ChatStream(ctx, messages, options);
    if (!reader.ok()) return reader.error();
    return model::ReadChatStream(reader->get());
  }

  platform::Result<std::unique_ptr<model::EventReader>> ChatStream(
      const Context& ctx, const std::vector<core::Message>& messages,
      const std::vector<model::Option>& options) const override {
    Turn turn = TextTurn({"done"});
    {
      std::lock_guard<std::mutex> lock(mu_);
      calls_.push_back(Call{messages, model::BuildOptions(options)});
      if (next_ < turns_.size()) turn = turns_[next_++];
    }
    if (turn.start_error) return *turn.start_error;
    return std::unique_ptr<model::EventReader>(std::make_unique<FakeReader>(ctx, std::move(turn)));
  }

  model::ModelConfig Config() const override { return model::ModelConfig{.model = "  " + name_ + " "}; }

  std::vector<Call> Calls() const {
    std::lock_guard<std::mutex> lock(mu_);
    return calls_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Turn> turns_;
  mutable size_t next_ = 0;          // guarded by mu_
  mutable std::vector<Call> calls_;  // guarded by mu_
  std::string name_;
};

// ---- tools ------------------------------------------------------------------

using ToolFn = std::function<platform::Result<core::ToolResult>(const Context&, const tool::Request&)>;

class FuncTool final : public tool::Definition {
 public:
  FuncTool(std::string name, ToolFn fn) : name_(std::move(name)), fn_(std::move(fn)) {}
  std::string Description() const override { return "test tool " + name_; }
  platform::Result<core::ToolResult> Invoke(const Context& ctx, const tool::Request* request) const override {
    return fn_(ctx, *request);
  }
  std::string Name() const override { return name_; }
  nlohmann::json Parameters() const override { return nlohmann::json::object(); }

 private:
  std::string name_;
  ToolFn fn_;
};

// A tool that answers `text`.
inline tool::DefinitionPtr EchoTool(const std::string& name, const std::string& text) {
  return std::make_shared<FuncTool>(name, [text](const Context&, const tool::Request&) {
    return platform::Result<core::ToolResult>(core::ToolResult{.result = text});
  });
}

// ---- recording middleware ---------------------------------------------------

// Implements every hook: logs "<name>.<Hook>" to the trace (and "ev <event>"
// as an observer), registers `tools` each step, and returns what `on` says
// for the hook (ok when unset). `on` may also throw.
class Recorder final : public runtime::Middleware,
                       public runtime::RunStartHook,
                       public runtime::StepStartHook,
                       public runtime::ToolConfigurer,
                       public runtime::BeforeModelHook,
                       public runtime::ModelInterceptor,
                       public runtime::AfterModelHook,
                       public runtime::BeforeToolHook,
                       public runtime::ToolInterceptor,
                       public runtime::AfterToolHook,
                       public runtime::StepEndHook,
                       public runtime::RunEndHook,
                       public runtime::EventObserver {
 public:
  using HookFn = std::function<Status(const std::string& hook)>;

  Recorder(std::string name, std::shared_ptr<Trace> trace, bool observe = true)
      : name_(std::move(name)), trace_(std::move(trace)), observe_(observe) {}

  std::string Name() const override { return name_; }

  Status OnRunStart(const Context&, runtime::RunContext&) override { return Hook("OnRunStart"); }
  Status OnStepStart(const Context&, runtime::StepContext&) override { return Hook("OnStepStart"); }
  Status ConfigureTools(const Context&, runtime::StepContext&, tool::Registry& registry) override {
    for (const auto& t : tools) registry.Replace(t);
    return Hook("ConfigureTools");
  }
  Status BeforeModel(const Context&, runtime::ModelContext&) override { return Hook("BeforeModel"); }
  Status WrapModel(const Context& ctx, runtime::ModelContext& mc, const runtime::ModelInvoker& next) override {
    PLATFORM_RETURN_IF_ERROR(Hook("WrapModel>"));
    Status st = next(ctx, mc);
    trace_->Add(name_ + ".<WrapModel");
    return st;
  }
  Status AfterModel(const Context&, runtime::ModelContext&) override { return Hook("AfterModel"); }
  Status BeforeTool(const Context&, runtime::ToolContext& tc) override { return Hook("BeforeTool " + tc.call.id); }
  Status WrapTool(const Context& ctx, runtime::ToolContext& tc, const runtime::ToolInvoker& next) override {
    PLATFORM_RETURN_IF_ERROR(Hook("WrapTool " + tc.call.id));
    return next(ctx, tc);
  }
  Status AfterTool(const Context&, runtime::ToolContext& tc) override { return Hook("AfterTool " + tc.call.id); }
  Status OnStepEnd(const Context&, runtime::StepContext& sc) override {
    steps.push_back(sc.step);
    return Hook("OnStepEnd");
  }
  Status OnRunEnd(const Context&, runtime::RunContext& rc, const core::RunResult& result) override {
    run_end_result = result;
    final_run = rc.run;
    final_messages = rc.state.messages;
    ++run_end_calls;
    return Hook("OnRunEnd");
  }
  Status OnEvent(const Context&, runtime::RunContext&, const event::EventPtr& e) override {
    if (!observe_) return {};
    trace_->Add("ev " + Describe(*e));
    return on_event ? on_event(*e) : Status();
  }

  std::vector<tool::DefinitionPtr> tools;
  HookFn on;
  std::function<Status(const event::StreamEvent&)> on_event;

  // Snapshots for the test, taken at step end and run end.
  std::vector<core::StepInfo> steps;  // at each step end
  std::optional<core::RunResult> run_end_result;
  core::RunInfo final_run{};
  std::vector<core::Message> final_messages;
  int run_end_calls = 0;

 private:
  Status Hook(const std::string& hook) {
    trace_->Add(name_ + "." + hook);
    return on ? on(hook) : Status();
  }

  std::string name_;
  std::shared_ptr<Trace> trace_;
  bool observe_;
};

// An error policy made from a lambda; counts how often it was asked.
class Policy final : public runtime::Middleware, public runtime::ErrorPolicy {
 public:
  using Fn = std::function<platform::Result<runtime::Decision>(const runtime::ErrorContext&, const platform::Error&)>;
  Policy(std::string name, Fn fn) : name_(std::move(name)), fn_(std::move(fn)) {}
  std::string Name() const override { return name_; }
  platform::Result<runtime::Decision> HandleError(const Context&, const runtime::ErrorContext& ec,
                                                  const platform::Error& err) override {
    ++asked;
    return fn_(ec, err);
  }
  std::atomic<int> asked{0};

 private:
  std::string name_;
  Fn fn_;
};

inline runtime::Decision Act(std::string_view action, std::string reason = {}, std::string code = {}) {
  return runtime::Decision{
      .action = std::string(action), .stop_reason = std::move(reason), .error_code = std::move(code)};
}

// ---- running ------------------------------------------------------------------

inline std::shared_ptr<const core::RunInput> Input(std::string session_id, std::string prompt = "hi",
                                                   std::string user_id = "u1") {
  auto input = std::make_shared<core::RunInput>();
  input->session_id = std::move(session_id);
  input->metadata.user_id = std::move(user_id);
  input->messages.push_back(core::Message{.role = "user", .parts = {Text(std::move(prompt))}, .metadata = {}});
  return input;
}

struct RunOutcome {
  std::vector<event::EventPtr> events;
  std::vector<std::string> described;  // Describe of each event
  std::string err;                     // the stream's end error; "" for a normal end
};

// Reads `events` to its end. The time-out only keeps a broken run from
// hanging the test.
inline RunOutcome Drain(const std::shared_ptr<EventIterator>& events) {
  auto [ctx, cancel] = platform::cancel::WithTimeout(Background(), std::chrono::seconds(60));
  platform::cancel::CancelScope scope(cancel);
  RunOutcome out;
  for (;;) {
    auto next = events->Next(ctx);
    if (!next.ok()) {
      out.err = next.error().text();
      break;
    }
    if (!next->has_value()) break;
    out.described.push_back(Describe(***next));
    out.events.push_back(std::move(**next));
  }
  return out;
}

// Spins until `cond` holds; fails the test after a generous guard.
template <typename F>
bool WaitUntil(F cond) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "condition never held";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace kelvar::testing

#endif  // KELVAR_TESTING_RUN_FIXTURE_H_
