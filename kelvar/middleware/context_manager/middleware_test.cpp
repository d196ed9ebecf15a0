/*
 * Drives WrapModel and AfterTool on a fixture run with a scripted summary model and a fake inner
 * call. The tests check what the inner call receives, which events are emitted, the run store's
 * failure count and the returned status. They cover pass-through, proactive summaries, overflow
 * recovery and cutting tool results.
 */
#include "kelvar/middleware/context_manager/middleware.h"

#include <gtest/gtest.h>

#include "kelvar/middleware/context_manager/counters.h"
#include "kelvar/middleware/context_manager/repair.h"
#include "kelvar/middleware/context_manager/summary.h"
#include "kelvar/testing/context_manager_fixture.h"

namespace kelvar::middleware::context_manager {
namespace {

using namespace testing;

// Taken as an overflow because its message contains "maximum context", although the rest of the
// text is a transport error.
const platform::Error kOverflow(
    "POST \"http://127.0.0.1/v1/chat/completions\": 400 Bad Request "
    R"({"message":"This model's maximum context length is 8192 tokens","code":"context_length_exceeded"})");

// Each text is its index followed by `size` x's, so with size 40 a message is 41 bytes, which is
// 11 estimated tokens.
std::vector<core::Message> Users(int n, size_t size = 2) {
  std::vector<core::Message> out;
  for (int i = 0; i < n; ++i) out.push_back(User(std::to_string(i) + std::string(size, 'x')));
  return out;
}

// The model call below the context manager: answers from a script of
// results (success once the script runs out) and records every input.
struct FakeNext {
  // Records the input and system prompt before taking the next scripted status, so failed calls
  // are counted among the inputs too.
  platform::Status operator()(const platform::cancel::Context&, runtime::ModelContext& mc) {
    inputs.push_back(Dump(mc.input));
    systems.push_back(mc.options.system);
    if (script.empty()) return {};
    platform::Status st = script.front();
    script.erase(script.begin());
    return st;
  }
  std::vector<platform::Status> script{};
  std::vector<std::string> inputs{};
  std::vector<std::string> systems{};
};

// Passes FakeNext by reference, so the test can read back everything the middleware sent down.
platform::Status Wrap(Middleware& cm, StepFixture& f, FakeNext& next) {
  return cm.WrapModel(
      platform::cancel::Background(), f.model,
      [&next](const platform::cancel::Context& ctx, runtime::ModelContext& mc) { return next(ctx, mc); });
}

TEST(IsContextOverflowTest, Phrases) {
  for (const char* text : {"context length exceeded", "exceeds the CONTEXT WINDOW", "Maximum Context reached",
                           "hit the token limit", "Too many tokens in request"}) {
    EXPECT_TRUE(IsContextOverflow(platform::Error(text))) << text;
  }
  EXPECT_TRUE(IsContextOverflow(kOverflow));
  EXPECT_TRUE(IsContextOverflow(platform::Wrap("model", platform::Error("token limit"))));
  // "Too Many Requests" lacks "tokens" and "context canceled" lacks every phrase, so neither
  // counts as an overflow.
  EXPECT_FALSE(IsContextOverflow(platform::Error("POST \"x\": 429 Too Many Requests")));
  EXPECT_FALSE(IsContextOverflow(platform::Error("context canceled")));
}

TEST(ContextManagerTest, NameAndDefaults) {
  Middleware cm(Config{});
  EXPECT_EQ(cm.Name(), "context_manager");
  EXPECT_EQ(cm.config().context_window_tokens, 128000);
  EXPECT_EQ(cm.config().llm, nullptr);
}

TEST(ContextManagerTest, ShortConversationGoesStraightThrough) {
  auto llm = ScriptedModel::Saying("unused");
  Middleware cm(Config{.llm = llm});
  StepFixture f;
  f.run.state.prompt.system = "be brief";
  // The estimate is far below the default threshold, so no summary is requested and no event is
  // emitted; the unanswered call "a" gets a synthetic answer in the view only.
  f.run.state.messages = {User("hi"), Assistant({Call("a")}), User("again")};
  f.model.options.system = "overwritten";
  FakeNext next;
  ASSERT_TRUE(Wrap(cm, f, next).ok());
  EXPECT_TRUE(llm->requests.empty());
  EXPECT_TRUE(f.emitter->events.empty());
  EXPECT_EQ(next.systems, std::vector<std::string>{"be brief"});
  EXPECT_EQ(
      next.inputs,
      std::vector<std::string>{Dump(
          {User("hi"), Assistant({Call("a")}),
           Msg("tool", {std::make_shared<event::ToolResultEvent>("a", "tool", std::string(kSyntheticToolResult), "")}),
           User("again")})});
  EXPECT_EQ(f.run.state.messages.size(), 3u);  // the repair is the call's view only
}

TEST(ContextManagerTest, WithoutNextOrRun) {
  Middleware cm(Config{});
  runtime::ModelContext orphan;
  // A null invoker gives success without anything being called.
  EXPECT_TRUE(cm.WrapModel(platform::cancel::Background(), orphan, nullptr).ok());
  orphan.input = {User("as given")};
  int calls = 0;
  // A context with no step reaches the inner call untouched, and a non-overflow error comes back
  // exactly as the inner call returned it.
  platform::Status st = cm.WrapModel(platform::cancel::Background(), orphan,
                                     [&](const platform::cancel::Context&, runtime::ModelContext& mc) {
                                       ++calls;
                                       EXPECT_EQ(Dump(mc.input), Dump({User("as given")}));
                                       return platform::Status(platform::Error("inner"));
                                     });
  EXPECT_EQ(st.error().text(), "inner");
  EXPECT_EQ(calls, 1);
}

TEST(ContextManagerTest, ProactiveSummaryBeforeTheCall) {
  auto llm = ScriptedModel::Saying("what happened so far");
  // Threshold 50 estimated tokens; keep 10.
  Middleware cm(Config{
      .llm = llm, .context_window_tokens = 100, .auto_compact_buffer_tokens = 50, .summary_keep_token_budget = 10});
  StepFixture f;
  f.run.state.messages = Users(5, 40);  // 11 tokens each, 82 with the factor
  FakeNext next;
  ASSERT_TRUE(Wrap(cm, f, next).ok());
  ASSERT_EQ(llm->requests.size(), 1u);
  // The four older messages are replaced by one summary message, so the event reports 4 dropped
  // and 2 remaining.
  EXPECT_EQ(next.inputs, std::vector<std::string>{Dump({MakeSummaryMessage("what happened so far"), Users(5, 40)[4]})});
  EXPECT_EQ(f.emitter->Envelopes(),
            std::vector<std::string>{R"({"type":"context_compacted","data":{"strategy":"summarize_and_compact",)"
                                     R"("trigger":"proactive","dropped_messages":4,"remaining_messages":2}})"});
}

TEST(ContextManagerTest, ProactiveAttemptsStopAfterThreeFailuresInARun) {
  // Every summary request fails, so each proactive attempt adds one to the run's failure count.
  auto llm = std::make_shared<ScriptedModel>(
      [](const std::vector<core::Message>&) -> platform::Result<model::Response> { return platform::Error("busy"); });
  Config cfg{
      .llm = llm, .context_window_tokens = 100, .auto_compact_buffer_tokens = 50, .summary_keep_token_budget = 10};
  Middleware cm(cfg);
  StepFixture run1;
  run1.run.state.messages = Users(5, 40);
  for (int step = 0; step < 5; ++step) {
    FakeNext next;
    ASSERT_TRUE(Wrap(cm, run1, next).ok());  // the call goes ahead every time
    EXPECT_EQ(next.inputs.size(), 1u);
  }
  // Steps four and five skip the summary because the count has reached the limit of 3; each call
  // still goes ahead.
  EXPECT_EQ(llm->requests.size(), 3u);
  EXPECT_EQ(CompactFailures(run1.run.local.get()), 3);

  StepFixture run2;  // a new run store: the next run tries again
  run2.run.state.messages = Users(5, 40);
  FakeNext next;
  ASSERT_TRUE(Wrap(cm, run2, next).ok());
  EXPECT_EQ(llm->requests.size(), 4u);
}

TEST(ContextManagerTest, AllMessagesInsideTheKeepBudgetCountAsFailures) {
  auto llm = ScriptedModel::Saying("unused");
  // The threshold is 20 − 10 = 10 and the estimate is 82, but all 55 tokens fit the default keep
  // budget of 8000. Nothing can be summarised, so each attempt counts as a failure without a model
  // request.
  Middleware cm(Config{.llm = llm, .context_window_tokens = 20, .auto_compact_buffer_tokens = 10});
  StepFixture f;
  f.run.state.messages = Users(5, 40);
  for (int step = 0; step < 4; ++step) {
    FakeNext next;
    ASSERT_TRUE(Wrap(cm, f, next).ok());
  }
  EXPECT_EQ(CompactFailures(f.run.local.get()), 3);
  EXPECT_TRUE(llm->requests.empty());
}

TEST(ContextManagerTest, OverflowWithoutModelDropsTheOldestAndCallsOnceMore) {
  Middleware cm(Config{});
  StepFixture f;
  f.run.state.messages = Users(6);
  FakeNext next{.script = {kOverflow}};
  // Without a model, recovery drops the two oldest of six messages and adds a marker message, so
  // five remain and the renewed call succeeds.
  ASSERT_TRUE(Wrap(cm, f, next).ok());
  ASSERT_EQ(next.inputs.size(), 2u);
  std::vector<core::Message> kept = Users(6);
  kept.erase(kept.begin(), kept.begin() + 2);
  kept.insert(kept.begin(), MakeSummaryMessage("[Emergency compression: dropped 2 oldest messages]"));
  EXPECT_EQ(next.inputs[1], Dump(kept));
  // The overflow announcement is emitted before the compaction's own event.
  EXPECT_EQ(
      f.emitter->Envelopes(),
      (std::vector<std::string>{R"({"type":"context-overflow","data":{}})",
                                R"({"type":"context_compacted","data":{"strategy":"hard_compress",)"
                                R"("trigger":"overflow_recovery","dropped_messages":2,"remaining_messages":5}})"}));
}

TEST(ContextManagerTest, OverflowOutcomes) {
  struct Case {
    const char* name;
    int messages;
    std::vector<platform::Status> script;
    std::string want;  // "" for success
    size_t calls;
  };
  const platform::Error second("too many tokens: second");
  // A second overflow is returned after the single default renewal. Four messages cannot be
  // compressed, so the first overflow returns after one call. A non-overflow error, whether after
  // recovery or at once, returns unchanged.
  const std::vector<Case> cases = {
      {"overflow again on the renewed call", 6, {kOverflow, second}, second.text(), 2},
      {"too few messages to compress", 4, {kOverflow}, kOverflow.text(), 1},
      {"other error after compaction", 6, {kOverflow, platform::Error("503")}, "503", 2},
      {"other error at once", 6, {platform::Error("401 Unauthorized")}, "401 Unauthorized", 1},
  };
  for (const Case& c : cases) {
    Middleware cm(Config{});
    StepFixture f;
    f.run.state.messages = Users(c.messages);
    FakeNext next{.script = c.script};
    platform::Status st = Wrap(cm, f, next);
    EXPECT_EQ(st.ok() ? "" : st.error().text(), c.want) << c.name;
    EXPECT_EQ(next.inputs.size(), c.calls) << c.name;
  }
}

TEST(ContextManagerTest, OverflowSummarisesEvenAfterProactiveFailures) {
  auto llm = ScriptedModel::Saying("recovered summary");
  Middleware cm(Config{.llm = llm, .summary_keep_token_budget = 1});
  StepFixture f;
  f.run.state.messages = Users(3);
  // A stored count of 7 is above the limit of 3, yet recovery still asks the model for a summary.
  WriteCounter(f.run.local.get(), core::kContextManagerCompactFailuresKey, 7);
  FakeNext next{.script = {kOverflow}};
  ASSERT_TRUE(Wrap(cm, f, next).ok());
  EXPECT_EQ(llm->requests.size(), 1u);
  EXPECT_EQ(next.inputs[1], Dump({MakeSummaryMessage("recovered summary"), Users(3)[2]}));
  // The counter reads 0 after the successful summary.
  EXPECT_EQ(CompactFailures(f.run.local.get()), 0);
  EXPECT_EQ(f.emitter->Envelopes()[1],
            R"({"type":"context_compacted","data":{"strategy":"summarize_and_compact",)"
            R"("trigger":"overflow_recovery","dropped_messages":2,"remaining_messages":2}})");
}

TEST(ContextManagerTest, FailedOverflowSummaryFallsBackToHardCompression) {
  // A blank summary counts as a failed summary, so one failure is recorded and hard compression
  // takes over.
  auto llm = ScriptedModel::Saying("  ");
  Middleware cm(Config{.llm = llm, .summary_keep_token_budget = 1});
  StepFixture f;
  f.run.state.messages = Users(6);
  FakeNext next{.script = {kOverflow}};
  ASSERT_TRUE(Wrap(cm, f, next).ok());
  EXPECT_EQ(CompactFailures(f.run.local.get()), 1);
  EXPECT_NE(f.emitter->Envelopes()[1].find("hard_compress"), std::string::npos);
}

TEST(ContextManagerTest, UndoneCompactionKeepsTheOverflowError) {
  Middleware cm(Config{});
  StepFixture f;
  f.run.state.messages = Users(6);
  // The emitter fails, so the compaction does not take effect: six messages stay stored, no
  // renewed call is made and the original overflow is returned.
  f.emitter->fail_with = "memory: rewrite failed";
  FakeNext next{.script = {kOverflow}};
  EXPECT_EQ(Wrap(cm, f, next).error().text(), kOverflow.text());
  EXPECT_EQ(next.inputs.size(), 1u);
  EXPECT_EQ(f.run.state.messages.size(), 6u);
}

TEST(ContextManagerTest, AfterToolCutsResults) {
  // The 8-character result exceeds the limit of 5, so it is replaced by a notice with a
  // 2-character preview.
  Middleware cm(Config{.tool_result_max_chars = 5, .tool_result_preview_size = 2});
  StepFixture f;
  runtime::ToolContext tc;
  tc.step_context = &f.step;
  tc.result = core::ToolResult{.result = "abcdefgh"};
  ASSERT_TRUE(cm.AfterTool(platform::cancel::Background(), tc).ok());
  EXPECT_EQ(tc.result->result,
            "[Tool result truncated; full content was not persisted]\n\nPreview:\nab\n...[truncated]");
}

}  // namespace
}  // namespace kelvar::middleware::context_manager
