// The model chain as the server composes it, inside a real run loop: the
// context manager outermost, the model fallback inside it, then the model.

#include <gtest/gtest.h>

#include "kelvar/middleware/context_manager/middleware.h"
#include "kelvar/middleware/context_manager/repair.h"
#include "kelvar/middleware/context_manager/summary.h"
#include "kelvar/middleware/model_fallback/middleware.h"
#include "kelvar/runtime/log.h"
#include "kelvar/testing/context_manager_fixture.h"
#include "kelvar/testing/run_fixture.h"

namespace kelvar::middleware::context_manager {
namespace {

namespace cm = context_manager::testing;
namespace kt = kelvar::testing;

// Builds the agent with the server's middleware order: the context manager outermost, then the
// model fallback. The fallback's sleep returns at once, so its retries take no wall time.
std::shared_ptr<LoopAgent> Agent(std::shared_ptr<kt::FakeModel> model) {
  model_fallback::Config no_waits{
      .sleep = [](const platform::cancel::Context&, std::chrono::nanoseconds) { return platform::OkStatus(); }};
  return MakeLoopAgent(LoopAgentConfig{
      .id = "agent",
      .system_prompt = "sys",
      .llm = std::move(model),
      .middlewares = {std::make_shared<Middleware>(Config{}), std::make_shared<model_fallback::Middleware>(no_waits)}});
}

std::shared_ptr<core::RunInput> Input(std::vector<core::Message> messages) {
  auto input = std::make_shared<core::RunInput>();
  input->session_id = "s1";
  input->messages = std::move(messages);
  return input;
}

// The server runs with the framework's log off; so do these runs.
class ModelChainTest : public ::testing::Test {
 protected:
  // Silences the framework log for each test and sets it back to the info level afterwards.
  void SetUp() override { runtime::log::SetLevel(runtime::log::Level::kDisabled); }
  void TearDown() override { runtime::log::SetLevel(runtime::log::Level::kInfo); }
};

// The history holds a tool answer with no call before it and a call with no answer. The model must
// see the stray answer removed and a synthetic result for c1 placed right after the call, and the
// run must still end without error.
TEST_F(ModelChainTest, StrayToolAnswersInTheHistoryAreRepairedNotRefused) {
  auto model = std::make_shared<kt::FakeModel>();
  auto agent = Agent(model);
  kt::RunOutcome out = kt::Drain(agent->Run(
      platform::cancel::Background(),
      Input({cm::User("q"), cm::ToolAnswer("ghost"), cm::Assistant({cm::Call("c1", "ls")}), cm::User("prompt")})));
  EXPECT_EQ(out.err, "");
  auto calls = model->Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(cm::Dump(calls[0].messages),
            cm::Dump({cm::User("q"), cm::Assistant({cm::Call("c1", "ls")}),
                      cm::Msg("tool", {std::make_shared<event::ToolResultEvent>(
                                          "c1", "ls", std::string(kSyntheticToolResult), "")}),
                      cm::User("prompt")}));
  // After the repair, the model still receives the agent's own system prompt.
  EXPECT_EQ(calls[0].options.system, "sys");
}

TEST_F(ModelChainTest, OverflowReachesTheContextManagerAfterTheFallbacksAttempts) {
  kt::Turn overflow;
  overflow.start_error = platform::Error("400 Bad Request: maximum context length exceeded");
  // Every scripted turn fails at start with a context-length error, so only the context manager's
  // compaction lets the run go on.
  auto model = std::make_shared<kt::FakeModel>(std::vector<kt::Turn>(4, overflow));
  auto agent = Agent(model);
  std::vector<core::Message> history;
  for (int i = 0; i < 6; ++i) history.push_back(cm::User("m" + std::to_string(i)));
  kt::RunOutcome out = kt::Drain(agent->Run(platform::cancel::Background(), Input(history)));
  EXPECT_EQ(out.err, "");

  auto calls = model->Calls();
  ASSERT_EQ(calls.size(), 5u);  // 4 failed attempts, then the call after the compaction
  // Dropping exactly 2 of 6 means min(6 - m, 3) = 2, i.e. a default minimum of 4 kept messages.
  // The hard-compression note therefore heads m2..m5.
  std::vector<core::Message> kept(history.begin() + 2, history.end());
  kept.insert(kept.begin(), MakeSummaryMessage("[Emergency compression: dropped 2 oldest messages]"));
  EXPECT_EQ(cm::Dump(calls[4].messages), cm::Dump(kept));
  std::vector<std::string> context_events;
  for (const std::string& d : out.described) {
    if (d.starts_with("context")) context_events.push_back(d);
  }
  // Exactly two context events arrive, in order: the overflow notice, then the compaction
  // announcement.
  EXPECT_EQ(context_events, (std::vector<std::string>{"context-overflow", "context_compacted"}));
}

}  // namespace
}  // namespace kelvar::middleware::context_manager
