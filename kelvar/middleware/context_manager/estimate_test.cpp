/*
 * Checks the estimate on single parts, on messages and on requests, and checks the defaults of
 * NormalizeConfig and both cases of CompactionThreshold.
 */
#include "kelvar/middleware/context_manager/estimate.h"

#include <gtest/gtest.h>

#include "kelvar/middleware/context_manager/config.h"
#include "kelvar/testing/context_manager_fixture.h"

namespace kelvar::middleware::context_manager {
namespace {

using namespace testing;

TEST(EstimateTest, Parts) {
  struct Case {
    const char* name;
    event::EventPtr part;
    int64_t want;
  };
  // Only the listed fields count. The call's id is ignored, so "ls" plus 7 bytes of arguments is
  // 9, giving 3. The result's 2 + 5 + 3 bytes give 3. The media's kind and URL give 15 bytes, so
  // 4. A 100-byte text delta is an "other" part and costs a flat 8.
  const std::vector<Case> cases = {
      {"empty text", std::make_shared<event::TextEvent>(""), 0},
      {"text rounds up", std::make_shared<event::TextEvent>("hello"), 2},
      {"text in bytes", std::make_shared<event::TextEvent>("\xC3\xA9\xC3\xA9"), 1},
      {"tool call", std::make_shared<event::ToolCallEvent>("id-not-counted", "ls", R"({"p":1})"), 3},
      {"tool result", std::make_shared<event::ToolResultEvent>("id", "ls", "12345", "err"), 3},
      {"media", std::make_shared<event::MediaEvent>("image", "https://x/y", "image/png", "y.png"), 4},
      {"other", std::make_shared<event::TextDeltaEvent>(std::string(100, 'x')), 8},
      {"null", nullptr, 8},
  };
  for (const Case& c : cases) EXPECT_EQ(EstimatePartTokens(c.part.get()), c.want) << c.name;
}

TEST(EstimateTest, MessagesAndRequests) {
  core::Message none = Msg("", {});
  EXPECT_EQ(EstimateMessageTokens(none), 0);
  core::Message two = User(std::string(8, 'x'));
  two.parts.push_back(nullptr);
  two.metadata = {{"ignored", std::string(400, 'y')}};
  // Eight bytes of text give 2, the null part 8 and the 400-byte metadata nothing, so 10.
  EXPECT_EQ(EstimateMessageTokens(two), 10);
  // (ceil(5/4) = 2 + 10 + 1) * 1.5 = 19.5 -> 19
  EXPECT_EQ(EstimateRequestTokens("abcde", std::vector<core::Message>{two, User("a")}), 19);
  EXPECT_EQ(EstimateRequestTokens("", {}), 0);
}

TEST(ConfigTest, DefaultsAndThreshold) {
  // The negative window and every unset field take their defaults, while the positive 7 and the
  // skip list stay as given.
  Config cfg =
      NormalizeConfig(Config{.context_window_tokens = -1, .tool_result_max_chars = 7, .truncate_skip_tools = {"a"}});
  EXPECT_EQ(cfg.context_window_tokens, 128000);
  EXPECT_EQ(cfg.auto_compact_buffer_tokens, 13000);
  EXPECT_EQ(cfg.max_compact_failures, 3);
  EXPECT_EQ(cfg.summary_keep_token_budget, 8000);
  EXPECT_EQ(cfg.min_messages_after_compress, 4);
  EXPECT_EQ(cfg.max_overflow_retries, 1);
  EXPECT_EQ(cfg.tool_result_max_chars, 7);
  EXPECT_EQ(cfg.tool_result_preview_size, 2000);
  EXPECT_EQ(cfg.tool_result_total_budget, 100000);
  EXPECT_EQ(cfg.truncate_skip_tools, std::vector<std::string>{"a"});
  EXPECT_EQ(CompactionThreshold(cfg), 115000);

  cfg.auto_compact_buffer_tokens = 128000;  // no room left: four fifths of the window
  // A buffer equal to the window leaves 0, so the threshold becomes 128000 * 4 / 5 = 102400.
  EXPECT_EQ(CompactionThreshold(cfg), 102400);
}

}  // namespace
}  // namespace kelvar::middleware::context_manager
