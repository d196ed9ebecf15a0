/*
 * Tests of the loop agent's tool stage. Each test pairs a FakeModel, whose scripted turn asks for
 * tool calls, with a Recorder middleware that supplies the tools and writes hooks and observed
 * events into the shared Trace. The agent's event stream is drained into a RunOutcome, and slices
 * of the trace or of the described events are compared with the expected order. The cases cover
 * calls that overlap yet commit in call order, every tool outcome becoming a result, cancellation,
 * a failing chain, hooks that swap the definition, and an event hook that refuses tool_start.
 */
#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelvar/agent.h"
#include "kelvar/runtime/log.h"
#include "kelvar/testing/run_fixture.h"

namespace kelvar {
namespace {

using namespace kelvar::testing;  // NOLINT: test doubles
using Lines = std::vector<std::string>;
using ToolResultOr = platform::Result<core::ToolResult>;

class ToolStageTest : public ::testing::Test {
 protected:
  // Logging is turned off for each test; TearDown sets kInfo back, not whatever level was in force
  // before.
  void SetUp() override { runtime::log::SetLevel(runtime::log::Level::kDisabled); }
  void TearDown() override { runtime::log::SetLevel(runtime::log::Level::kInfo); }

  // One Trace per test, shared with the Recorder middlewares; its Lines() come in the order the
  // hooks and observed events happened.
  std::shared_ptr<Trace> trace_ = std::make_shared<Trace>();
};

// The lines of `lines` from the first that starts with `from` to the first
// after it that starts with `to`, both included.
Lines Slice(const Lines& lines, const std::string& from, const std::string& to) {
  // rfind with position 0 matches only at the start, so this is a prefix test. If no line starts
  // with `from`, begin is end() and the slice is empty.
  auto begin = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(from, 0) == 0; });
  // The search for `to` starts at begin itself, so a `from` line that also starts with `to` ends
  // the slice at once.
  auto end = std::find_if(begin, lines.end(), [&](const std::string& l) { return l.rfind(to, 0) == 0; });
  // When no line starts with `to`, the slice runs to the last line; otherwise end + 1 keeps the
  // `to` line.
  return Lines(begin, end == lines.end() ? end : end + 1);
}

TEST_F(ToolStageTest, CallsRunTogetherAndCommitInCallOrder) {
  // "slow" finishes only after "quick" has finished: they must overlap, and
  // the quick one's events wait for the slow one.
  std::atomic<bool> quick_done{false};
  auto recorder = std::make_shared<Recorder>("m", trace_);
  recorder->tools = {std::make_shared<FuncTool>("slow",
                                                [&](const Context&, const tool::Request& req) -> ToolResultOr {
                                                  // The progress text goes out while slow still runs,
                                                  // so it lands in the trace as "ev text" among the
                                                  // WrapTool lines rather than in the commit.
                                                  PLATFORM_RETURN_IF_ERROR(req.Emit(Background(), Text("progress")));
                                                  // If the calls ran one after the other, quick would
                                                  // never run while slow waits; WaitUntil then returns
                                                  // false and the tool fails with "stuck" instead of
                                                  // hanging.
                                                  if (!WaitUntil([&] { return quick_done.load(); }))
                                                    return platform::Error("stuck");
                                                  return core::ToolResult{.result = "S"};
                                                }),
                     std::make_shared<FuncTool>("quick", [&](const Context&, const tool::Request&) -> ToolResultOr {
                       quick_done = true;
                       return core::ToolResult{.result = "Q"};
                     })};
  auto model = std::make_shared<FakeModel>(std::vector<Turn>{ToolTurn({{"a", "slow"}, {"b", "quick"}})});
  auto agent = MakeLoopAgent({.llm = model, .middlewares = {recorder}});
  RunOutcome out = Drain(agent->Run(Background(), Input("s1")));
  ASSERT_EQ(out.err, "");

  // Fourteen lines are expected: four of preparation, three whose order depends on the tasks, and
  // seven of the commit ending with OnStepEnd.
  Lines tools = Slice(trace_->Lines(), "ev tool_start a", "m.OnStepEnd");
  // The tool chains run in their own tasks, in no fixed order.
  Lines prepared(tools.begin(), tools.begin() + 4);
  // Preparation, the tool_start event and BeforeTool, happens for a and then for b before either
  // chain runs.
  EXPECT_EQ(prepared, (Lines{"ev tool_start a", "m.BeforeTool a", "ev tool_start b", "m.BeforeTool b"}));
  // The commit gives each call's AfterTool, result and end in call order, a before b, although b
  // finished first.
  Lines committed(tools.end() - 7, tools.end());
  EXPECT_EQ(committed, (Lines{"m.AfterTool a", "ev tool_result a=S", "ev tool_end a", "m.AfterTool b",
                              "ev tool_result b=Q", "ev tool_end b", "m.OnStepEnd"}));
  // Sorting the middle three lines lets the test ignore the order of the concurrent chains.
  Lines during(tools.begin() + 4, tools.end() - 7);
  std::sort(during.begin(), during.end());
  EXPECT_EQ(during, (Lines{"ev text", "m.WrapTool a", "m.WrapTool b"}));

  // Two steps: the one that ran the tools, then the one with the model's second call.
  ASSERT_EQ(recorder->steps.size(), 2u);
  EXPECT_EQ(recorder->steps[0].tool_executions, 2);
  EXPECT_EQ(recorder->steps[0].model_attempts, 1);
  auto calls = model->Calls();
  ASSERT_EQ(calls.size(), 2u);
  const auto& seen = calls[1].messages;  // prompt, calls, result a, result b
  ASSERT_EQ(seen.size(), 4u);
  // The results reach the model in call order, at indices 2 and 3 after the prompt and the calls.
  EXPECT_EQ(Describe(*seen[2].parts.at(0)), "tool_result a=S");
  EXPECT_EQ(Describe(*seen[3].parts.at(0)), "tool_result b=Q");
}

TEST_F(ToolStageTest, EveryOutcomeOfAToolBecomesItsResult) {
  auto recorder = std::make_shared<Recorder>("m", trace_, /*observe=*/false);
  recorder->tools = {
      std::make_shared<FuncTool>("both",
                                 [](const Context&, const tool::Request&) -> ToolResultOr {
                                   // The tool sets its own id and name and both texts; the event
                                   // keeps its id "own", and with an error present it is described
                                   // as tool_error, not tool_result.
                                   return core::ToolResult{
                                       .tool_call_id = "own", .name = "own", .result = "R", .error = "E"};
                                 }),
      std::make_shared<FuncTool>(
          "fails",
          [](const Context&, const tool::Request&) -> ToolResultOr { return platform::Error("fails: disk full"); }),
      std::make_shared<FuncTool>(
          "throws", [](const Context&, const tool::Request&) -> ToolResultOr { throw std::runtime_error("boom"); }),
      EchoTool("anon", "ok"),
  };
  auto model = std::make_shared<FakeModel>(std::vector<Turn>{
      ToolTurn({{"c1", "both"}, {"c2", "fails"}, {"c3", "throws"}, {"c4", "anon"}, {"c5", "missing"}})});
  auto agent = MakeLoopAgent({.llm = model, .middlewares = {recorder}});
  RunOutcome out = Drain(agent->Run(Background(), Input("s1")));
  ASSERT_EQ(out.err, "");
  // The slice starts at the last tool_start, so every call started before any result was
  // committed. The error of fails is passed on as written, a throw becomes "<tool>: panic: <what>"
  // and an unknown name "tool not found: <name>", each still followed by tool_end.
  EXPECT_EQ(Slice(out.described, "tool_start c5", "iteration_end"),
            (Lines{"tool_start c5", "tool_error own!E", "tool_end c1", "tool_error c2!fails: disk full", "tool_end c2",
                   "tool_error c3!throws: panic: boom", "tool_end c3", "tool_result c4=ok", "tool_end c4",
                   "tool_error c5!tool not found: missing", "tool_end c5", "iteration_end 1"}));
  // The committed messages keep both texts of a result, and fill in the id
  // and name a tool left empty.
  const auto& messages = recorder->final_messages;
  // Messages 0 and 1 are the prompt and the calls, so c1 is at index 2, c4 at 5 and c5 at 6; a
  // part of another type makes the dynamic_cast throw.
  auto result = [&](size_t i) { return dynamic_cast<const event::ToolResultEvent&>(*messages.at(i).parts.at(0)); };
  EXPECT_EQ(messages.at(2).role, "tool");
  EXPECT_EQ(result(2).result, "R");
  EXPECT_EQ(result(2).error, "E");
  EXPECT_EQ(result(5).tool_call_id, "c4");
  EXPECT_EQ(result(5).tool_name, "anon");
  EXPECT_EQ(result(6).error, "tool not found: missing");
  EXPECT_EQ(recorder->final_run.status, "completed");
  EXPECT_EQ(recorder->steps.at(0).tool_executions, 5);  // the missing tool counts too
}

TEST_F(ToolStageTest, CancellationDuringToolsEndsTheRunAfterTheirCommit) {
  // Both cases cancel while the one tool waits; with max_steps 1, session_end reports the step
  // limit, not the cancellation.
  struct Case {
    int64_t max_steps;
    std::string reason;
  } cases[] = {{5, "cancelled"}, {1, "max_steps_exceeded"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    auto [ctx, cancel] = platform::cancel::WithCancel(Background());
    std::atomic<bool> started{false};
    auto recorder = std::make_shared<Recorder>("m", trace_, /*observe=*/false);
    recorder->tools = {
        std::make_shared<FuncTool>("wait", [&](const Context& tctx, const tool::Request&) -> ToolResultOr {
          started = true;
          // Returns only once cancel() below ends the run's context, which reaches the tool's
          // context.
          tctx.Wait();
          return core::ToolResult{.error = "wait: " + tctx.Err()->text()};
        })};
    auto model = std::make_shared<FakeModel>(std::vector<Turn>{ToolTurn({{"c1", "wait"}})});
    auto agent = MakeLoopAgent({.max_steps = c.max_steps, .llm = model, .middlewares = {recorder}});
    auto events = agent->Run(ctx, Input("s1"));
    // Cancelling only after the tool has started puts the cancellation inside the tool stage.
    ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
    cancel();
    RunOutcome out = Drain(events);
    EXPECT_EQ(out.err, "");
    // The cancelled tool's result is still committed before the session ends, the cancellation is
    // no run error, and the model is not called again.
    EXPECT_EQ(
        Slice(out.described, "tool_error", "session_end"),
        (Lines{"tool_error c1!wait: context canceled", "tool_end c1", "iteration_end 1", "session_end " + c.reason}));
    EXPECT_EQ(model->Calls().size(), 1u);
  }
}

TEST_F(ToolStageTest, AFailingToolChainCancelsItsSiblingsAndCommitsNothing) {
  // A WrapTool hook failing for call b, by error or by throw, ends the run; a throw is reported as
  // "kelvar run panic: <what>".
  struct Case {
    const char* name;
    bool throws;
    std::string want;
  } cases[] = {
      {"error", false, "chain broke"},
      {"fault", true, "kelvar run panic: chain broke"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto recorder = std::make_shared<Recorder>("m", trace_, /*observe=*/false);
    recorder->on = [&](const std::string& hook) -> Status {
      if (hook != "WrapTool b") return {};
      if (c.throws) throw std::runtime_error("chain broke");
      return platform::Error("chain broke");
    };
    std::atomic<bool> sibling_cancelled{false};
    recorder->tools = {std::make_shared<FuncTool>("wait",
                                                  [&](const Context& tctx, const tool::Request&) -> ToolResultOr {
                                                    // Returns only when the failing sibling chain
                                                    // cancels this call's context.
                                                    tctx.Wait();
                                                    sibling_cancelled = true;
                                                    return core::ToolResult{.result = "late"};
                                                  }),
                       EchoTool("echo", "x")};
    auto model = std::make_shared<FakeModel>(std::vector<Turn>{ToolTurn({{"a", "wait"}, {"b", "echo"}})});
    auto agent = MakeLoopAgent({.llm = model, .middlewares = {recorder}});
    RunOutcome out = Drain(agent->Run(Background(), Input("s1")));
    EXPECT_EQ(out.err, c.want);
    EXPECT_TRUE(sibling_cancelled.load());
    // Neither call emits a result or tool_end, and the run ends as tool_failed.
    EXPECT_EQ(Slice(out.described, "tool_start a", "session_end"),
              (Lines{"tool_start a", "tool_start b", "error " + c.want, "session_end tool_failed"}));
    EXPECT_EQ(recorder->final_messages.size(), 2u);  // prompt and the calls
  }
}

TEST_F(ToolStageTest, BeforeToolHooksMaySwapOrRemoveTheDefinition) {
  class Swap final : public runtime::Middleware, public runtime::BeforeToolHook {
   public:
    std::string Name() const override { return "swap"; }
    Status BeforeTool(const Context&, runtime::ToolContext& tc) override {
      // Call a gets another definition and any other call none; a call with none fails as "tool
      // not found" with the call's own tool name.
      tc.definition = tc.call.id == "a" ? EchoTool("other", "swapped") : nullptr;
      return {};
    }
  };
  auto recorder = std::make_shared<Recorder>("m", trace_, /*observe=*/false);
  recorder->tools = {EchoTool("echo", "orig")};
  auto model = std::make_shared<FakeModel>(std::vector<Turn>{ToolTurn({{"a", "echo"}, {"b", "echo"}})});
  auto agent = MakeLoopAgent({.llm = model, .middlewares = {recorder, std::make_shared<Swap>()}});
  RunOutcome out = Drain(agent->Run(Background(), Input("s1")));
  EXPECT_NE(std::find(out.described.begin(), out.described.end(), "tool_result a=swapped"), out.described.end());
  EXPECT_NE(std::find(out.described.begin(), out.described.end(), "tool_error b!tool not found: echo"),
            out.described.end());
}

TEST_F(ToolStageTest, AnEventHookThatRefusesToolStartFailsTheStage) {
  auto model = std::make_shared<FakeModel>(std::vector<Turn>{ToolTurn({{"a", "echo"}})});
  auto recorder = std::make_shared<Recorder>("m", trace_);
  auto agent = MakeLoopAgent({.llm = model, .middlewares = {recorder}});
  runtime::EventHook refuse = [](const Context&, const event::EventPtr&) {
    return Status(platform::Error("no tools"));
  };
  RunOutcome out = Drain(agent->Run(Background(), Input("s1"), {[&](runtime::RunOptions* o) {
                                      // The hook returns an error for tool_start, so the stage
                                      // stops before that event is observed and before any
                                      // BeforeTool hook runs.
                                      o->event_hooks["tool_start"] = {nullptr, refuse};
                                    }}));
  EXPECT_EQ(out.err, "no tools");
  EXPECT_TRUE(trace_->With("ev tool_start").empty());  // not observed
  // The failure follows the model's tool_calls answer directly, with no tool_start event emitted.
  EXPECT_EQ(Slice(out.described, "llm_request_end", "session_end"),
            (Lines{"llm_request_end tool_calls", "error no tools", "session_end tool_failed"}));
  EXPECT_TRUE(trace_->With("m.BeforeTool").empty());
}

}  // namespace
}  // namespace kelvar
