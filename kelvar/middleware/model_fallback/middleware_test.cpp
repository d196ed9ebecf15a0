/*
 * Tests the model fallback against a scripted model call and a wait recorder. The fake fails a set
 * number of times, records the model name of each attempt and checks that nothing of an earlier
 * answer is left; the recorder keeps the wait lengths without sleeping. Cases cover defaults,
 * retry counts, falling back across models, restoring the model name, invalid tool calls,
 * cancellation during a wait, the conversation check, and the bounds of DrawWait and RandomWait.
 */
#include "kelvar/middleware/model_fallback/middleware.h"

#include <gtest/gtest.h>

#include "kelvar/event/builtin.h"
#include "kelvar/middleware/model_fallback/wait.h"

namespace kelvar::middleware::model_fallback {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// The model call below the fallback: fails while `failures` last, then
// answers `answer`; records the model name of every attempt.
struct FakeModelCall {
  platform::Status operator()(const platform::cancel::Context& ctx, runtime::ModelContext& mc) {
    models.push_back(mc.options.model);
    EXPECT_TRUE(mc.output.parts.empty() && mc.output.role.empty() && mc.finish_reason.empty())
        << "an earlier attempt's answer survived";
    // A cancelled context fails the attempt before on_call runs, so on_call runs only while the
    // context is live.
    if (ctx.Done()) return *ctx.Err();
    if (on_call) on_call();
    mc.output.role = "assistant";
    mc.finish_reason = "stop";
    if (failures > 0) {
      --failures;
      mc.output.parts.push_back(std::make_shared<event::TextEvent>("partial"));
      // The attempt number is the count of attempts so far, so the last error tells how many were
      // made.
      return platform::Error("POST \"x\": 502 Bad Gateway attempt " + std::to_string(models.size()));
    }
    mc.output.parts = answer;
    return {};
  }
  int failures = 0;
  std::vector<event::EventPtr> answer{std::make_shared<event::TextEvent>("done")};
  std::function<void()> on_call{};
  std::vector<std::string> models{};
};

struct Recorder {
  Sleeper sleeper() {
    // Records every wait but only returns the context's error, so tests run without pausing and
    // still see cancellation.
    return [this](const platform::cancel::Context& ctx, nanoseconds d) -> platform::Status {
      waits.push_back(d);
      if (ctx.Done()) return *ctx.Err();
      return {};
    };
  }
  std::vector<nanoseconds> waits;
};

platform::Status Wrap(Middleware& mw, runtime::ModelContext& mc, FakeModelCall& call,
                      const platform::cancel::Context& ctx = platform::cancel::Background()) {
  return mw.WrapModel(ctx, mc,
                      [&call](const platform::cancel::Context& c, runtime::ModelContext& m) { return call(c, m); });
}

runtime::ModelContext WithModel(std::string model) {
  runtime::ModelContext mc;
  mc.options = model::BuildOptions({model::WithModel(std::move(model))});
  return mc;
}

TEST(ModelFallbackTest, NameAndDefaults) {
  Middleware mw(Config{.models = {" a ", "a", "", "b"}});
  EXPECT_EQ(mw.Name(), "model_fallback");
  EXPECT_EQ(mw.config().models, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(mw.config().max_retries, 3);
  EXPECT_EQ(mw.config().min_wait, milliseconds(200));
  EXPECT_EQ(mw.config().max_wait, milliseconds(1200));
}

// Three failures, then success on attempt 4: exactly the default three retries, each wait in [200
// ms, 1200 ms).
TEST(ModelFallbackTest, RecoversAfterThreeFailuresWithThreeWaits) {
  Recorder rec;
  Middleware mw(Config{.sleep = rec.sleeper()});
  runtime::ModelContext mc = WithModel("gpt-x");
  FakeModelCall call{.failures = 3};
  ASSERT_TRUE(Wrap(mw, mc, call).ok());
  EXPECT_EQ(call.models, std::vector<std::string>(4, "gpt-x"));
  ASSERT_EQ(rec.waits.size(), 3u);
  for (nanoseconds w : rec.waits) {
    EXPECT_GE(w, milliseconds(200));
    EXPECT_LT(w, milliseconds(1200));
  }
  ASSERT_EQ(mc.output.parts.size(), 1u);  // only the answer that worked
  EXPECT_EQ(mc.finish_reason, "stop");
}

// The trimmed own model is restored after the last failure, not the spaced original.
TEST(ModelFallbackTest, GivesUpAfterFourAttempts) {
  Recorder rec;
  Middleware mw(Config{.sleep = rec.sleeper()});
  runtime::ModelContext mc = WithModel("  gpt-x ");
  FakeModelCall call{.failures = 100};
  platform::Status st = Wrap(mw, mc, call);
  EXPECT_EQ(st.error().text(), "POST \"x\": 502 Bad Gateway attempt 4");
  EXPECT_EQ(call.models.size(), 4u);
  EXPECT_EQ(rec.waits.size(), 3u);
  EXPECT_EQ(mc.options.model, "gpt-x");
}

// After compaction the candidates are gpt-a, then gpt-b. With max_retries 1 each gets two
// attempts, so two failures use up gpt-a, and gpt-b answers on its first try.
TEST(ModelFallbackTest, FallsBackToTheNextModelOnce) {
  Recorder rec;
  Middleware mw(Config{.models = {" gpt-a ", "gpt-a", "", "gpt-b"}, .max_retries = 1, .sleep = rec.sleeper()});
  runtime::ModelContext mc = WithModel("gpt-a");
  FakeModelCall call{.failures = 2};
  ASSERT_TRUE(Wrap(mw, mc, call).ok());
  EXPECT_EQ(call.models, (std::vector<std::string>{"gpt-a", "gpt-a", "gpt-b"}));
  EXPECT_EQ(mc.options.model, "gpt-b");

  runtime::ModelContext all_fail = WithModel("gpt-a");
  FakeModelCall failing{.failures = 100};
  // Four attempts in all, two per model, and the model name goes back to gpt-a.
  EXPECT_EQ(Wrap(mw, all_fail, failing).error().text(), "POST \"x\": 502 Bad Gateway attempt 4");
  EXPECT_EQ(failing.models, (std::vector<std::string>{"gpt-a", "gpt-a", "gpt-b", "gpt-b"}));
  EXPECT_EQ(all_fail.options.model, "gpt-a");
}

// A blank own model and no configured ones leave no candidate, so the model is never set and the
// blank name stays.
TEST(ModelFallbackTest, WithoutAnyModelTheNameIsLeftAlone) {
  Recorder rec;
  Middleware mw(Config{.max_retries = 1, .sleep = rec.sleeper()});
  runtime::ModelContext mc = WithModel("   ");
  FakeModelCall call{.failures = 100};
  EXPECT_FALSE(Wrap(mw, mc, call).ok());
  EXPECT_EQ(call.models, (std::vector<std::string>{"   ", "   "}));
  EXPECT_EQ(mc.options.model, "   ");
}

TEST(ModelFallbackTest, InvalidToolCallInAnAnswerIsRetried) {
  Recorder rec;
  Middleware mw(Config{.max_retries = 1, .sleep = rec.sleeper()});
  runtime::ModelContext mc = WithModel("m");
  // "[1]" is not a JSON object, so every answer fails the check and both attempts are used.
  FakeModelCall call{.answer = {std::make_shared<event::ToolCallEvent>("c1", "ls", "[1]")}};
  EXPECT_EQ(Wrap(mw, mc, call).error().text(),
            "model_fallback: tool call c1 has invalid args_json: json: cannot unmarshal array into object");
  EXPECT_EQ(call.models.size(), 2u);

  FakeModelCall good{.answer = {std::make_shared<event::ToolCallEvent>("c1", "ls", R"({"path":"."})")}};
  EXPECT_TRUE(Wrap(mw, mc, good).ok());
  EXPECT_EQ(good.models.size(), 1u);
}

TEST(ModelFallbackTest, InterruptEndsTheWaitAtOnce) {
  auto [ctx, cancel] = platform::cancel::WithCancel(platform::cancel::Background());
  // The real sleeper: the cancelled context must end the 200 ms+ wait.
  Middleware mw(Config{.models = {"backup"}});
  runtime::ModelContext mc = WithModel("main");
  auto& end_wait = cancel;  // a lambda cannot capture a structured binding in every compiler we lint with
  // Cancelling inside the first call makes main's wait return at once. The backup's only attempt
  // then fails on the ended context, and its wait ends at once too.
  FakeModelCall call{.failures = 100, .on_call = [&end_wait] { end_wait(); }};
  platform::Status st = Wrap(mw, mc, call, ctx);
  EXPECT_EQ(st.error().text(), "context canceled");
  // One attempt of each model: the backup is still tried, fails at once on
  // the ended context, and its wait ends at once too.
  EXPECT_EQ(call.models, (std::vector<std::string>{"main", "backup"}));
  EXPECT_EQ(mc.options.model, "main");
}

TEST(ModelFallbackTest, RefusesABrokenConversationBeforeAnyCall) {
  Middleware mw(Config{});
  runtime::ModelContext mc = WithModel("m");
  mc.input.push_back(
      core::Message{.role = "tool", .parts = {std::make_shared<event::ToolResultEvent>("ghost", "ls", "ok", "")}});
  FakeModelCall call;
  EXPECT_EQ(Wrap(mw, mc, call).error().text(), "model_fallback: orphan tool result for call_id ghost");
  EXPECT_TRUE(call.models.empty());
  // A null next returns before the conversation check, so even this input passes.
  EXPECT_TRUE(mw.WrapModel(platform::cancel::Background(), mc, nullptr).ok());
}

TEST(RandomWaitTest, Bounds) {
  // A zero bound gives zero, a min above the max gives the min, and [7, 8) holds only 7.
  EXPECT_EQ(DrawWait(milliseconds(200), nanoseconds(0)), nanoseconds(0));
  EXPECT_EQ(DrawWait(milliseconds(500), milliseconds(100)), milliseconds(500));
  EXPECT_EQ(DrawWait(nanoseconds(7), nanoseconds(8)), nanoseconds(7));
  for (int i = 0; i < 200; ++i) {
    // A negative min still draws within [0, 10).
    nanoseconds w = DrawWait(milliseconds(-5), nanoseconds(10));
    EXPECT_GE(w, nanoseconds(0));
    EXPECT_LT(w, nanoseconds(10));
  }
  int calls = 0;
  Sleeper count = [&calls](const platform::cancel::Context&, nanoseconds) {
    ++calls;
    return platform::OkStatus();
  };
  // Zero bounds mean no wait, so the sleeper is never called.
  EXPECT_TRUE(RandomWait(platform::cancel::Background(), nanoseconds(0), nanoseconds(0), count).ok());
  EXPECT_EQ(calls, 0);
  auto [ctx, cancel] = platform::cancel::WithCancel(platform::cancel::Background());
  cancel();
  // A null sleeper falls back to the context's own sleep and so sees the cancellation.
  EXPECT_EQ(RandomWait(ctx, milliseconds(200), milliseconds(1200), nullptr).error().text(), "context canceled");
}

}  // namespace
}  // namespace kelvar::middleware::model_fallback
