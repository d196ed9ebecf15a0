/*
 * Drives the model stage through a loop agent with a fake model and a recording middleware. Each
 * test checks the events one model stage emits, the assistant message it keeps and the run's end
 * state. RunTurn builds a fresh recorder and model on each call, so recorder_ and model_ describe
 * only the latest run. The cases cover text runs around tool calls, tool call checks, failing
 * streams and calls, usage, an interceptor that skips the model, and request options.
 */
#include <algorithm>
#include <memory>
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

class ModelStageTest : public ::testing::Test {
 protected:
  // Logging is off during each test and is put back to info afterwards.
  void SetUp() override { runtime::log::SetLevel(runtime::log::Level::kDisabled); }
  void TearDown() override { runtime::log::SetLevel(runtime::log::Level::kInfo); }

  // Runs one model turn (then "done") and returns the events of the first
  // model stage, from llm_request_start to llm_request_end or the failure.
  RunOutcome RunTurn(Turn turn, std::vector<runtime::MiddlewarePtr> middlewares = {}) {
    // The recorder is appended after the caller's middlewares.
    recorder_ = std::make_shared<Recorder>("m", std::make_shared<Trace>(), /*observe=*/false);
    middlewares.push_back(recorder_);
    model_ = std::make_shared<FakeModel>(std::vector<Turn>{std::move(turn)});
    auto agent = MakeLoopAgent({.llm = model_, .middlewares = std::move(middlewares)});
    RunOutcome out = Drain(agent->Run(Background(), Input("s1")));
    // Without llm_request_start, begin is the end and the slice is empty.
    auto begin = std::find(out.described.begin(), out.described.end(), "llm_request_start");
    auto end = std::find_if(begin, out.described.end(), [](const std::string& d) {
      // rfind at position 0 is a prefix test, so "llm_request_end tool_calls" and "error ..." both
      // match.
      return d.rfind("llm_request_end", 0) == 0 || d.rfind("error", 0) == 0;
    });
    // Keeps the closing line itself in the slice.
    if (end != out.described.end()) ++end;
    out.described = Lines(begin, end);
    return out;
  }

  std::shared_ptr<Recorder> recorder_;
  std::shared_ptr<FakeModel> model_;
};

// The parts of the first assistant message as short texts.
Lines AnswerParts(const Recorder& r) {
  Lines out;
  // Index 0 is the prompt and index 1 the first assistant message; at throws when the run kept no
  // answer.
  for (const auto& part : r.final_messages.at(1).parts) {
    if (auto* t = dynamic_cast<const event::TextEvent*>(part.get())) {
      out.push_back("text " + t->text);
    } else {
      out.push_back(Describe(*part));
    }
  }
  return out;
}

// Traced: A and B merge into one run and the part "AB". The empty text emits nothing. The call
// closes the run, and C opens a new run that the stream's end closes. With no reported reason the
// tool call part gives "tool_calls", while a reported "length" is kept.
TEST_F(ModelStageTest, TextRunsAroundAToolCallBecomeEventsAndParts) {
  struct Case {
    const char* name;
    std::vector<event::EventPtr> tail;
    std::string finish;
  } cases[] = {
      {"finish reason derived", {}, "tool_calls"},
      {"reported finish reason kept", {Finish("length")}, "length"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Turn turn{.events = {Text("A"), Text("B"), Text(""), CallEvent("c1", "nope"), Text("C")}};
    turn.events.insert(turn.events.end(), c.tail.begin(), c.tail.end());
    RunOutcome out = RunTurn(turn);
    EXPECT_EQ(out.described,
              (Lines{"llm_request_start", "text_start", "text_delta A", "text_delta B", "text_end", "tool_call c1",
                     "text_start", "text_delta C", "text_end", "llm_request_end " + c.finish}));
    EXPECT_EQ(AnswerParts(*recorder_), (Lines{"text AB", "tool_call c1", "text C"}));
  }
}

// An empty stream gives no parts and an empty finish reason, hence the trailing space. The run
// still completes with an empty assistant message.
TEST_F(ModelStageTest, AnAnswerWithoutPartsStillEndsTheRun) {
  RunOutcome out = RunTurn(Turn{});
  EXPECT_EQ(out.described, (Lines{"llm_request_start", "llm_request_end "}));
  EXPECT_EQ(out.err, "");
  EXPECT_EQ(recorder_->final_messages.at(1).role, "assistant");
  EXPECT_TRUE(recorder_->final_messages.at(1).parts.empty());
  EXPECT_EQ(recorder_->final_run.stop_reason, "completed");
}

// The messages show ids trimmed (" c1 " reads "c1") and blank names refused, while an exactly
// empty name is dropped before any check. The JSON text "null" passes as args.
TEST_F(ModelStageTest, StreamedToolCallsAreChecked) {
  struct Case {
    const char* name;
    event::EventPtr call;
    std::string want_err;  // "" when the call passes or is dropped
  } cases[] = {
      {"blank id", CallEvent("  ", "t"), "model tool call missing id"},
      {"blank name", CallEvent(" c1 ", " "), "model tool call c1 missing name"},
      {"empty args", CallEvent("c1", "t", " "), "model tool call c1 has empty args_json"},
      {"array args", CallEvent("c1", "t", "[1]"),
       "model tool call c1 has invalid args_json: json: cannot unmarshal array into object"},
      {"broken args", CallEvent("c1", "t", "{\"a\":"),
       "model tool call c1 has invalid args_json: unexpected end of JSON input"},
      {"null args pass", CallEvent("c1", "t", "null"), ""},
      // Nested past the reader's limit: refused, never a stack overflow.
      {"args nested too deep", CallEvent("c1", "t", std::string(9990, '[') + std::string(9990, ']')),
       "model tool call c1 has invalid args_json: invalid JSON at offset 128: exceeded max depth"},
      {"empty name is dropped", CallEvent("c1", ""), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOutcome out = RunTurn(Turn{.events = {Text("before"), c.call}});
    EXPECT_EQ(out.err, c.want_err);
    // Calls that pass or are dropped only need a run without error.
    if (c.want_err.empty()) continue;
    // Text before the bad call reached the caller, closed, before the failure.
    EXPECT_EQ(out.described,
              (Lines{"llm_request_start", "text_start", "text_delta before", "text_end", "error " + c.want_err}));
    // A refused call fails the run in the model stage.
    EXPECT_EQ(recorder_->final_run.stop_reason, "model_failed");
  }
}

// The error comes after "half" was streamed: the text is shown and closed, the error carries its
// code as "#502", and no assistant message is kept.
TEST_F(ModelStageTest, AFailingReaderShowsItsTextButKeepsNothing) {
  Turn turn = TextTurn({"half"});
  turn.stream_error = platform::Error("stream broke", "502");
  RunOutcome out = RunTurn(turn);
  EXPECT_EQ(out.described,
            (Lines{"llm_request_start", "text_start", "text_delta half", "text_end", "error stream broke #502"}));
  EXPECT_EQ(out.err, "stream broke");
  EXPECT_EQ(recorder_->final_messages.size(), 1u);  // only the prompt
}

// The wrapped error reads as outer text, ": ", inner text, and keeps the inner code 429. The run's
// own error code names the failed stage.
TEST_F(ModelStageTest, ARefusedCallCarriesItsIntegerCode) {
  Turn turn;
  turn.start_error = platform::Wrap("POST \"chat/completions\"", platform::Error("429 Too Many Requests", "429"));
  RunOutcome out = RunTurn(turn);
  EXPECT_EQ(out.described.back(), "error POST \"chat/completions\": 429 Too Many Requests #429");
  EXPECT_EQ(recorder_->final_run.error->code, "model_failed");
}

TEST_F(ModelStageTest, TheLastUsageOfTheReaderCounts) {
  RunOutcome out = RunTurn(Turn{.events = {Text("x"), UsageEvent(1, 1), UsageEvent(10, 5)}});
  // Equal to the second usage event alone; summing both events would give 11 input and 6 output
  // tokens.
  EXPECT_EQ(recorder_->final_run.usage, (core::Usage{10, 5, 15, 0.5}));
}

// The interceptor returns OK without calling its invoker. The model is never called, yet
// llm_request_start and llm_request_end are still emitted and an empty assistant message is kept.
TEST_F(ModelStageTest, AnInterceptorThatSkipsTheModelLeavesAnEmptyAnswer) {
  class Skip final : public runtime::Middleware, public runtime::ModelInterceptor {
   public:
    std::string Name() const override { return "skip"; }
    Status WrapModel(const Context&, runtime::ModelContext&, const runtime::ModelInvoker&) override { return {}; }
  };
  RunOutcome out = RunTurn(TextTurn({"never"}), {std::make_shared<Skip>()});
  EXPECT_EQ(out.described, (Lines{"llm_request_start", "llm_request_end "}));
  EXPECT_TRUE(model_->Calls().empty());
  EXPECT_EQ(recorder_->final_messages.at(1).role, "assistant");
  EXPECT_EQ(recorder_->final_run.stop_reason, "completed");
}

// One agent runs twice over the same input, once per case. The first run makes three model calls:
// two tool turns, then the answer at step 3. The second run adds one call.
TEST_F(ModelStageTest, RequestOptionsFollowTheRunAndTheStep) {
  auto recorder = std::make_shared<Recorder>("m", std::make_shared<Trace>(), /*observe=*/false);
  recorder->tools = {EchoTool("zeta", "z"), EchoTool("alpha", "a")};
  auto model = std::make_shared<FakeModel>(std::vector<Turn>{ToolTurn({{"c1", "zeta"}}), ToolTurn({{"c2", "zeta"}})});
  auto agent = MakeLoopAgent({.llm = model, .middlewares = {recorder}});
  auto input = std::make_shared<core::RunInput>(*Input("s1", "hi", "user-7"));
  // Surrounded by spaces to show that the request id trims it.
  input->reply_message_id = " R ";

  struct Case {
    const char* name;
    std::vector<RunOption> options;
    std::string want_user;
  } cases[] = {
      {"user from the session", {}, "user-7"},
      {"no user when disabled", {WithDisableModelUser(true)}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    size_t before = model->Calls().size();
    RunOutcome out = Drain(agent->Run(Background(), input, c.options));
    ASSERT_EQ(out.err, "");
    auto calls = model->Calls();
    // Three calls in the first run, one in the second.
    ASSERT_EQ(calls.size(), before + 1 + (before == 0 ? 2 : 0));
    const model::Options& third = calls.back().options;
    EXPECT_EQ(third.user, c.want_user);
    if (before == 0) {
      // Only the first run's last call is at step 3.
      EXPECT_EQ(third.request_id, "R-3");
    }
    ASSERT_EQ(third.tools.size(), 2u);
    // Tools keep the order they were given in, not sorted by name.
    EXPECT_EQ(third.tools[0]->Name(), "zeta");
    EXPECT_EQ(third.tools[1]->Name(), "alpha");
    EXPECT_TRUE(third.ParallelToolCallsEnabled());
  }
  // The model saw the tool's answer in step 2: prompt, call, result.
  EXPECT_EQ(model->Calls()[1].messages.size(), 3u);
}

}  // namespace
}  // namespace kelvar
