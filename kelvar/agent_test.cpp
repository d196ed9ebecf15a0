/*
 * Tests LoopAgent end to end through the run fixture's doubles: a FakeModel plays scripted turns,
 * a Recorder middleware writes its hook calls (and, unless told not to observe, the events it
 * sees) into the shared Trace, and Drain reads a run's iterator to its end, giving the events,
 * their descriptions and the stream's end error. Each test builds an agent with MakeLoopAgent,
 * starts a run with Run or RunHere, and then checks the order of events and hook calls, the error
 * the stream ends with, and what the model was asked. Runs started by Run end on a pool task, so
 * tests that read after an early close poll with WaitUntil instead of assuming the producer is
 * done.
 */
#include "kelvar/agent.h"

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kelvar/runtime/log.h"
#include "kelvar/testing/run_fixture.h"

namespace kelvar {
namespace {

using namespace kelvar::testing;  // NOLINT: test doubles
using Lines = std::vector<std::string>;

// Logging is turned off for each test and set back to kInfo afterwards, not to whatever level came
// before. Each test gets a fresh trace_ that its recorders share.
class AgentTest : public ::testing::Test {
 protected:
  void SetUp() override { runtime::log::SetLevel(runtime::log::Level::kDisabled); }
  void TearDown() override { runtime::log::SetLevel(runtime::log::Level::kInfo); }

  std::shared_ptr<Trace> trace_ = std::make_shared<Trace>();
};

TEST_F(AgentTest, MakingNormalisesItsConfiguration) {
  struct Case {
    int64_t max_steps;
    int64_t want;
  } cases[] = {{0, 100}, {-5, 100}, {7, 7}};
  // Limits below 1 (0 and -5) become kDefaultMaxSteps, 100; a positive limit such as 7 is kept.
  for (const auto& c : cases) {
    EXPECT_EQ(MakeLoopAgent({.max_steps = c.max_steps})->config().max_steps, c.want) << c.max_steps;
  }
  // skill_dir is all blanks, so it trims to empty and gets "/skills"; prompt_dir is not given and
  // gets "/assets/prompt"; system_prompt is not trimmed, so " keep " keeps its blanks.
  auto agent =
      MakeLoopAgent({.workspace_dir = " /w ", .skill_dir = "  ", .agent_dir = " /a ", .system_prompt = " keep "});
  const LoopAgentConfig& cfg = agent->config();
  EXPECT_EQ(cfg.workspace_dir, "/w");
  EXPECT_EQ(cfg.skill_dir, "/skills");
  EXPECT_EQ(cfg.agent_dir, "/a");
  EXPECT_EQ(cfg.prompt_dir, "/assets/prompt");
  EXPECT_EQ(cfg.system_prompt, " keep ");
  EXPECT_EQ(agent->Name(Background()), kDefaultAgentName);
  EXPECT_EQ(agent->Description(Background()), "kelvar loop runtime");
  EXPECT_EQ(MakeLoopAgent({.name = "Kel", .description = "d"})->Name(Background()), "Kel");
}

// Each case trips exactly one of the three refusals. A refused run reaches neither the middleware
// (the trace stays empty) nor the model, and its one "error" event carries the same text as the
// stream's end error.
TEST_F(AgentTest, RefusedRunsSendOneErrorEventAndNothingElse) {
  auto model = std::make_shared<FakeModel>();
  auto recorder = std::make_shared<Recorder>("m", trace_);
  struct Case {
    const char* want;
    bool with_model;
    std::shared_ptr<const core::RunInput> input;
  } cases[] = {
      {"model is required", false, Input("s1")},
      {"run input is required", true, nullptr},
      {"session_id is required", true, Input("")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    auto agent = MakeLoopAgent({.llm = c.with_model ? model : nullptr, .middlewares = {recorder}});
    RunOutcome out = Drain(agent->Run(Background(), c.input));
    EXPECT_EQ(out.described, Lines{std::string("error ") + c.want});
    EXPECT_EQ(out.err, c.want);
  }
  EXPECT_TRUE(trace_->Lines().empty());
  EXPECT_TRUE(model->Calls().empty());
}

TEST_F(AgentTest, TextOnlyRunCallsHooksAndEmitsEventsInOrder) {
  // The model answers with the text deltas "A" and "B" and then reports usage of 3 and 4 tokens.
  Turn turn = TextTurn({"A", "B"});
  turn.events.push_back(UsageEvent(3, 4));
  auto model = std::make_shared<FakeModel>(std::vector<Turn>{turn});
  auto recorder = std::make_shared<Recorder>("m", trace_);
  // The empty prompt section is left out: the model's system text comes out as "sys\n\nsec", with
  // sections joined by a blank line.
  auto agent = MakeLoopAgent({.id = "agent-1",
                              .system_prompt = "sys",
                              .prompt_sections = {"", "sec"},
                              .llm = model,
                              .middlewares = {recorder}});

  RunOutcome out = Drain(agent->Run(Background(), Input("s1")));
  EXPECT_EQ(out.err, "");
  EXPECT_EQ(trace_->Lines(), (Lines{
                                 "ev session_start",
                                 "m.OnRunStart",
                                 "ev iteration_start 1",
                                 "m.OnStepStart",
                                 "m.ConfigureTools",
                                 "m.BeforeModel",
                                 "ev llm_request_start",
                                 "m.WrapModel>",
                                 "ev text_start",
                                 "ev text_delta A",
                                 "ev text_delta B",
                                 "ev text_end",
                                 "m.<WrapModel",
                                 "m.AfterModel",
                                 "ev llm_request_end stop",
                                 "ev llm_usage",
                                 "m.OnStepEnd",
                                 "ev iteration_end 1",
                                 "m.OnRunEnd",
                                 "ev session_end completed",
                             }));
  // The reader sees exactly what the observer saw.
  EXPECT_EQ(out.described.size(), trace_->With("ev ").size());

  // The total usage is 3 + 4 = 7 tokens.
  ASSERT_TRUE(recorder->run_end_result.has_value());
  EXPECT_EQ(recorder->run_end_result->status, "completed");
  EXPECT_EQ(recorder->run_end_result->usage, (core::Usage{3, 4, 7, 0.5}));
  EXPECT_EQ(recorder->final_run.stop_reason, "completed");
  // The run id is 20 characters long.
  EXPECT_EQ(recorder->final_run.id.size(), 20u);
  // The final messages are the user's prompt and one assistant message, whose single text part
  // merges the two deltas into "AB".
  ASSERT_EQ(recorder->final_messages.size(), 2u);
  const core::Message& answer = recorder->final_messages[1];
  EXPECT_EQ(answer.role, "assistant");
  ASSERT_EQ(answer.parts.size(), 1u);
  EXPECT_EQ(Describe(*answer.parts[0]), "text");
  EXPECT_EQ(dynamic_cast<const event::TextEvent&>(*answer.parts[0]).text, "AB");

  auto start = std::dynamic_pointer_cast<event::SessionStartEvent>(out.events.front());
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->agent_id, "agent-1");
  // Counted from the end, the events are session_end, iteration_end and llm_usage, so the usage
  // event is the third from last.
  auto usage = std::dynamic_pointer_cast<event::LLMUsageEvent>(out.events[out.events.size() - 3]);
  ASSERT_NE(usage, nullptr);
  EXPECT_EQ(usage->model, "fake-model");  // the request's model, not the reader's
  EXPECT_EQ(usage->total_tokens, 7);

  auto calls = model->Calls();
  ASSERT_EQ(calls.size(), 1u);
  const model::Options& opts = calls[0].options;
  EXPECT_EQ(opts.system, "sys\n\nsec");
  EXPECT_EQ(opts.model, "fake-model");
  // This run is not given WithDisableModelUser, so the model request carries the input's user id.
  EXPECT_EQ(opts.user, "u1");
  EXPECT_EQ(opts.request_id, "");
  EXPECT_TRUE(opts.tools.empty());
}

// The model asks for a tool on every step. The agent allows 7 steps, but a run option lowers the
// limit to 1, so the run stops after one step with reason max_steps_exceeded and no error.
TEST_F(AgentTest, StepLimitEndsARunThatStillWantsTools) {
  auto model = std::make_shared<FakeModel>(std::vector<Turn>{ToolTurn({{"c1", "echo"}})});
  auto recorder = std::make_shared<Recorder>("m", trace_, /*observe=*/false);
  recorder->tools = {EchoTool("echo", "ok")};
  auto agent = MakeLoopAgent({.max_steps = 7, .llm = model, .middlewares = {recorder}});

  runtime::RunOptions seen;
  // Options are applied in list order and the null one is skipped, so the last option copies
  // max_steps after the second one has set it to 1.
  RunOutcome out = Drain(agent->Run(
      Background(), Input("s1"),
      {nullptr, [](runtime::RunOptions* o) { o->max_steps = 1; }, [&](runtime::RunOptions* o) { seen = *o; }}));
  EXPECT_EQ(seen.max_steps, 1);
  EXPECT_EQ(out.err, "");
  EXPECT_EQ(out.described, (Lines{"session_start", "iteration_start 1", "llm_request_start", "tool_call c1",
                                  "llm_request_end tool_calls", "tool_start c1", "tool_result c1=ok", "tool_end c1",
                                  "iteration_end 1", "session_end max_steps_exceeded"}));
  EXPECT_EQ(model->Calls().size(), 1u);
  // Three messages: the prompt, the model's tool call and the tool's result.
  EXPECT_EQ(recorder->final_messages.size(), 3u);  // prompt, call, result
}

// A run option that sets the limit to 0 falls back to the agent's limit of 2. The model is called
// twice out of its three scripted turns, and the run ends with max_steps_exceeded.
TEST_F(AgentTest, ARunOptionBelowOneFallsBackToTheAgentsLimit) {
  auto model = std::make_shared<FakeModel>(
      std::vector<Turn>{ToolTurn({{"c1", "x"}}), ToolTurn({{"c2", "x"}}), ToolTurn({{"c3", "x"}})});
  auto agent = MakeLoopAgent({.max_steps = 2, .llm = model});
  RunOutcome out = Drain(agent->Run(Background(), Input("s1"), {[](runtime::RunOptions* o) { o->max_steps = 0; }}));
  EXPECT_EQ(out.described.back(), "session_end max_steps_exceeded");
  EXPECT_EQ(model->Calls().size(), 2u);
}

// The context ends before Run is called. Only the run-start and run-end hooks run, the model is
// never called, session_end says "cancelled", and the stream ends without error while the run's
// status is "completed".
TEST_F(AgentTest, ARunWhoseContextHasEndedStopsBeforeTheFirstStep) {
  auto model = std::make_shared<FakeModel>();
  auto recorder = std::make_shared<Recorder>("m", trace_);
  auto agent = MakeLoopAgent({.llm = model, .middlewares = {recorder}});
  auto [ctx, cancel] = platform::cancel::WithCancel(Background());
  cancel();
  RunOutcome out = Drain(agent->Run(ctx, Input("s1")));
  EXPECT_EQ(out.err, "");
  EXPECT_EQ(trace_->Lines(), (Lines{"ev session_start", "m.OnRunStart", "m.OnRunEnd", "ev session_end cancelled"}));
  EXPECT_TRUE(model->Calls().empty());
  EXPECT_EQ(recorder->run_end_result->status, "completed");
}

// The test reads until the delta "partial" has come out and only then cancels. The model stage
// then fails with the context's error: text_end, an "error" event and session_end model_failed
// follow, and the stream ends with "context canceled".
TEST_F(AgentTest, CancellationMidStreamFailsTheModelStage) {
  Turn turn = TextTurn({"partial"});
  turn.wait_for_cancel = true;
  auto model = std::make_shared<FakeModel>(std::vector<Turn>{turn});
  auto recorder = std::make_shared<Recorder>("m", trace_, /*observe=*/false);
  auto agent = MakeLoopAgent({.llm = model, .middlewares = {recorder}});
  auto [ctx, cancel] = platform::cancel::WithCancel(Background());
  auto events = agent->Run(ctx, Input("s1"));
  // Cancel once the model has started to answer.
  auto first = events->Next(Background());
  std::vector<std::string> seen;
  for (;;) {
    auto next = events->Next(Background());
    ASSERT_TRUE(next.ok());
    seen.push_back(Describe(***next));
    if (seen.back() == "text_delta partial") break;
  }
  cancel();
  RunOutcome rest = Drain(events);
  EXPECT_EQ(rest.described, (Lines{"text_end", "error context canceled", "session_end model_failed"}));
  EXPECT_EQ(rest.err, "context canceled");
  EXPECT_EQ(recorder->final_run.status, "failed");
  EXPECT_EQ(recorder->final_run.error, (core::RunError{"model_failed", "context canceled"}));
  EXPECT_EQ(recorder->run_end_calls, 1);
}

// 3 × 64 = 192 deltas are more than the stream's 64 slots hold, so the producer is still blocked
// on a full queue when the reader closes.
TEST_F(AgentTest, AReaderThatClosesEarlyStopsTheRunAtItsNextEvent) {
  Turn chatty;
  for (int i = 0; i < 3 * static_cast<int>(kRunStreamCapacity); ++i) chatty.events.push_back(Text("x"));
  auto model = std::make_shared<FakeModel>(std::vector<Turn>{chatty});
  auto recorder = std::make_shared<Recorder>("m", trace_, /*observe=*/false);
  auto agent = MakeLoopAgent({.llm = model, .middlewares = {recorder}});
  auto events = agent->Run(Background(), Input("s1"));
  // Read into the answer (the producer fills the queue and waits), then walk
  // away: Close must not wait for the producer.
  for (;;) {
    auto next = events->Next(Background());
    ASSERT_TRUE(next.ok() && next->has_value());
    if (Describe(***next) == "text_delta x") break;
  }
  EXPECT_TRUE(events->Close().ok());
  // The producer fails its model stage at its next event and ends.
  ASSERT_TRUE(WaitUntil([&] { return !trace_->With("m.OnRunEnd").empty(); }));
  EXPECT_EQ(recorder->final_run.status, "failed");
  EXPECT_EQ(recorder->final_run.error, (core::RunError{"model_failed", "event stream is closed"}));
  // The producer's end error is not reported to a reader that closed.
  EXPECT_EQ(Drain(events).err, "");
}

// on_done fires only after the run-end hooks: at that moment run_end_calls is already 1. It fires
// exactly once, also for a run the reader closed early.
TEST_F(AgentTest, RunDoneComesOnceTheRunIsOverAlsoAfterAnEarlyClose) {
  Turn chatty;
  for (int i = 0; i < 3 * static_cast<int>(kRunStreamCapacity); ++i) chatty.events.push_back(Text("x"));
  auto model = std::make_shared<FakeModel>(std::vector<Turn>{chatty});
  auto recorder = std::make_shared<Recorder>("m", trace_, /*observe=*/false);
  auto agent = MakeLoopAgent({.llm = model, .middlewares = {recorder}});
  std::atomic<int> done{0};
  std::atomic<int> run_ends_seen{-1};
  auto events = agent->Run(Background(), Input("s1"), {WithRunDone([&] {
                             run_ends_seen = recorder->run_end_calls;
                             ++done;
                           })});
  ASSERT_TRUE(events->Next(Background()).ok());
  EXPECT_TRUE(events->Close().ok());
  ASSERT_TRUE(WaitUntil([&] { return done.load() > 0; }));
  EXPECT_EQ(run_ends_seen.load(), 1);  // the run-end hooks ran before

  std::atomic<int> refused_done{0};
  // A refused run still calls its on_done once. The first run's counter stays at 1 throughout, so
  // neither callback fires twice.
  RunOutcome refused = Drain(agent->Run(Background(), Input(""), {WithRunDone([&] { ++refused_done; })}));
  EXPECT_EQ(refused.err, "session_id is required");
  ASSERT_TRUE(WaitUntil([&] { return refused_done.load() > 0; }));
  EXPECT_EQ(done.load(), 1);
  EXPECT_EQ(refused_done.load(), 1);
}

// Nothing is handed to the sink from another thread. The run is over, with its hooks and on_done
// done, by the time RunHere returns.
TEST_F(AgentTest, RunHereHandsEveryEventToTheSinkOnTheCallingThread) {
  auto model = std::make_shared<FakeModel>(std::vector<Turn>{TextTurn({"A", "B"})});
  auto recorder = std::make_shared<Recorder>("m", trace_, /*observe=*/false);
  auto agent = MakeLoopAgent({.llm = model, .middlewares = {recorder}});
  const std::thread::id caller = std::this_thread::get_id();
  Lines seen;
  bool elsewhere = false;
  int done = 0;
  platform::Status status =
      agent->RunHere(Background(), Input("s1"), {WithRunDone([&] { ++done; })}, [&](const event::EventPtr& event) {
        elsewhere |= std::this_thread::get_id() != caller;
        seen.push_back(Describe(*event));
        return true;
      });
  EXPECT_TRUE(status.ok()) << status.error().text();
  EXPECT_FALSE(elsewhere);
  // The run is over, its done callback called, when RunHere returns.
  EXPECT_EQ(done, 1);
  EXPECT_EQ(recorder->run_end_calls, 1);
  EXPECT_EQ(seen,
            (Lines{"session_start", "iteration_start 1", "llm_request_start", "text_start", "text_delta A",
                   "text_delta B", "text_end", "llm_request_end stop", "iteration_end 1", "session_end completed"}));

  // A failed run returns its error after its last events.
  seen.clear();
  // A run refused for its empty session id hands over its one "error" event and returns that error
  // as its status.
  status = agent->RunHere(Background(), Input(""), {}, [&](const event::EventPtr& event) {
    seen.push_back(Describe(*event));
    return true;
  });
  EXPECT_EQ(status.ok() ? "" : status.error().text(), "session_id is required");
  EXPECT_EQ(seen, Lines{"error session_id is required"});
}

// The sink refuses at the delta "A", so nothing comes after it. RunHere reports no error, but the
// run itself fails its model stage with "event stream is closed" and still calls its run-end hooks
// once.
TEST_F(AgentTest, ASinkThatRefusesStopsTheRunAtThatEvent) {
  auto model = std::make_shared<FakeModel>(std::vector<Turn>{TextTurn({"A", "B"})});
  auto recorder = std::make_shared<Recorder>("m", trace_, /*observe=*/false);
  auto agent = MakeLoopAgent({.llm = model, .middlewares = {recorder}});
  Lines seen;
  platform::Status status = agent->RunHere(Background(), Input("s1"), {}, [&](const event::EventPtr& event) {
    seen.push_back(Describe(*event));
    return seen.back() != "text_delta A";
  });
  // The refusal is the caller's own end, not an error; the run fails on it
  // and still runs its run-end hooks, but hands over nothing more.
  EXPECT_TRUE(status.ok()) << status.error().text();
  EXPECT_EQ(seen.back(), "text_delta A");
  EXPECT_EQ(recorder->run_end_calls, 1);
  EXPECT_EQ(recorder->final_run.error, (core::RunError{"model_failed", "event stream is closed"}));
}

// A hook that throws is caught and turned into the run's error, "kelvar run panic: <what>". The
// run's last two events are that error and session_end internal_failed, and the run-end hooks
// still run once.
TEST_F(AgentTest, AFaultInAHookFailsTheRunInsteadOfTheProcess) {
  auto model = std::make_shared<FakeModel>();
  auto recorder = std::make_shared<Recorder>("m", trace_, /*observe=*/false);
  recorder->on = [](const std::string& hook) -> Status {
    if (hook == "OnStepEnd") throw std::runtime_error("boom");
    return {};
  };
  auto agent = MakeLoopAgent({.llm = model, .middlewares = {recorder}});
  RunOutcome out = Drain(agent->Run(Background(), Input("s1")));
  EXPECT_EQ(out.err, "kelvar run panic: boom");
  ASSERT_GE(out.described.size(), 2u);
  EXPECT_EQ(out.described[out.described.size() - 2], "error kelvar run panic: boom");
  EXPECT_EQ(out.described.back(), "session_end internal_failed");
  EXPECT_EQ(recorder->run_end_calls, 1);
}

// BeforeModel fails the run with "E", and the run-end hook then throws while that failure is being
// handled.
TEST_F(AgentTest, AFaultInTheFailurePathStillEndsTheRun) {
  auto model = std::make_shared<FakeModel>();
  auto recorder = std::make_shared<Recorder>("m", trace_, /*observe=*/false);
  recorder->on = [](const std::string& hook) -> Status {
    if (hook == "BeforeModel") return platform::Error("E");
    if (hook == "OnRunEnd") throw std::runtime_error("again");
    return {};
  };
  auto agent = MakeLoopAgent({.llm = model, .middlewares = {recorder}});
  RunOutcome out = Drain(agent->Run(Background(), Input("s1")));
  // The run-end hook faults inside FailRun; the guard fails the run a second
  // time and finds the hooks already started.
  EXPECT_EQ(out.err, "kelvar run panic: again");
  EXPECT_EQ(recorder->run_end_calls, 1);
  // session_end keeps the reason of the first failure, model_failed, although the end error is the
  // fault's.
  EXPECT_EQ(out.described.back(), "session_end model_failed");
}

// A hook that only marks the run failed, without returning an error, still ends the stream with
// the marked error's text. The session_end event's reason comes out empty, as its description ends
// in a blank.
TEST_F(AgentTest, AHookThatMarksTheRunFailedEndsTheStreamWithItsError) {
  class Marker final : public runtime::Middleware, public runtime::AfterModelHook {
   public:
    std::string Name() const override { return "marker"; }
    Status AfterModel(const Context&, runtime::ModelContext& mc) override {
      mc.Run().run.status = "failed";
      mc.Run().run.error = core::RunError{"custom", "marked"};
      return {};
    }
  };
  auto agent = MakeLoopAgent({.llm = std::make_shared<FakeModel>(), .middlewares = {std::make_shared<Marker>()}});
  RunOutcome out = Drain(agent->Run(Background(), Input("s1")));
  EXPECT_EQ(out.err, "marked");
  EXPECT_EQ(out.described.back(), "session_end ");
}

// The tool keeps a copy of its request past the run, the way a background job would, and emits
// through it once the run is over.
TEST_F(AgentTest, AToolThatEmitsAfterItsRunHasEndedGetsAnErrorNotFreedMemory) {
  std::shared_ptr<tool::Request> kept;
  auto model = std::make_shared<FakeModel>(std::vector<Turn>{ToolTurn({{"c1", "bg"}})});
  auto recorder = std::make_shared<Recorder>("m", trace_, /*observe=*/false);
  recorder->tools = {std::make_shared<FuncTool>("bg", [&](const Context&, const tool::Request& req) {
    kept = std::make_shared<tool::Request>(req);  // as a background job would
    return platform::Result<core::ToolResult>(core::ToolResult{.result = "started"});
  })};
  auto agent = MakeLoopAgent({.llm = model, .middlewares = {recorder}});
  std::weak_ptr<LoopAgent> alive = agent;
  RunOutcome out = Drain(agent->Run(Background(), Input("s1")));
  EXPECT_EQ(out.err, "");
  agent.reset();
  recorder.reset();
  // Once the test has dropped its own references, the agent expiring shows that the finished
  // producer has let go of the agent.
  ASSERT_TRUE(WaitUntil([&] { return alive.expired(); }));  // the run's records are gone
  ASSERT_NE(kept, nullptr);
  Status late;
  // The late emit, made from another thread after the run's records are gone, fails with "event
  // stream is closed".
  std::thread job([&] { late = kept->Emit(Background(), Text("late")); });
  job.join();
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().text(), "event stream is closed");
}

// All four runs are started before any is read, so they overlap on one agent. Each still completes
// on its own stream, and the shared model is called once per run.
TEST_F(AgentTest, RunsOfOneAgentMayOverlap) {
  auto model = std::make_shared<FakeModel>();
  auto agent = MakeLoopAgent({.llm = model});
  std::vector<std::shared_ptr<EventIterator>> runs;
  for (int i = 0; i < 4; ++i) runs.push_back(agent->Run(Background(), Input("s" + std::to_string(i))));
  for (auto& run : runs) {
    RunOutcome out = Drain(run);
    EXPECT_EQ(out.err, "");
    EXPECT_EQ(out.described.back(), "session_end completed");
  }
  EXPECT_EQ(model->Calls().size(), 4u);
}

}  // namespace
}  // namespace kelvar
