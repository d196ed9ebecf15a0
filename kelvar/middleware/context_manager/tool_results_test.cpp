#include "kelvar/middleware/context_manager/tool_results.h"

#include <gtest/gtest.h>

#include "kelvar/middleware/context_manager/counters.h"
#include "kelvar/testing/context_manager_fixture.h"
#include "kelvar/tool/result_refit.h"

namespace kelvar::middleware::context_manager {
namespace {

using namespace testing;

constexpr std::string_view kHeader = "[Tool result truncated; full content was not persisted]\n\nPreview:\n";

TEST(TruncatedToolPreviewTest, Cases) {
  EXPECT_EQ(TruncatedToolPreview("abcdef", 3), std::string(kHeader) + "abc\n...[truncated]");
  EXPECT_EQ(TruncatedToolPreview("abc", 3), std::string(kHeader) + "abc");
  EXPECT_EQ(TruncatedToolPreview("abc", 0), std::string(kHeader));
  // Characters, not bytes: two-byte letters and an invalid byte count one each.
  EXPECT_EQ(TruncatedToolPreview("\xC3\xA9\xC3\xA9\xFFz", 3),
            std::string(kHeader) + "\xC3\xA9\xC3\xA9\xFF\n...[truncated]");
}

// One step's after-tool phase: results committed in call order.
class ToolResultsTest : public ::testing::Test {
 protected:
  runtime::ToolContext& Commit(std::string text, const std::string& name = "shell_exec") {
    auto& tc = calls_.emplace_back(std::make_unique<runtime::ToolContext>());
    tc->step_context = &f_.step;
    tc->call = core::ToolCall{.id = "c" + std::to_string(calls_.size()), .name = name};
    tc->result = core::ToolResult{.tool_call_id = tc->call.id, .name = name, .result = std::move(text)};
    LimitToolResult(cfg_, *tc);
    return *tc;
  }

  StepFixture f_;
  Config cfg_ = NormalizeConfig({.truncate_skip_tools = {"file_read"}});
  std::vector<std::unique_ptr<runtime::ToolContext>> calls_;
};

TEST_F(ToolResultsTest, CharacterLimit) {
  runtime::ToolContext& whole = Commit(std::string(50000, 'a'));
  EXPECT_EQ(whole.result->result.size(), 50000u);
  EXPECT_EQ(whole.result->metadata,
            nlohmann::json(
                {{"context_truncated", false}, {"context_original_size", 50000}, {"context_budget_truncated", false}}));

  f_.step.step.index = 2;
  runtime::ToolContext& cut = Commit(std::string(50001, 'b'));
  EXPECT_EQ(cut.result->result, std::string(kHeader) + std::string(2000, 'b') + "\n...[truncated]");
  EXPECT_EQ(cut.result->metadata,
            nlohmann::json(
                {{"context_truncated", true}, {"context_original_size", 50001}, {"context_budget_truncated", false}}));
  EXPECT_EQ(ReadCounter(f_.run.local.get(), core::kContextManagerToolBudgetUsedKey),
            static_cast<int64_t>(cut.result->result.size()));
}

TEST_F(ToolResultsTest, StepBudget) {
  EXPECT_EQ(Commit(std::string(40000, 'x')).result->result.size(), 40000u);
  EXPECT_EQ(Commit(std::string(40000, 'x')).result->result.size(), 40000u);
  runtime::ToolContext& third = Commit(std::string(40000, 'x'));
  EXPECT_EQ(third.result->result, std::string(kHeader) + std::string(2000, 'x') + "\n...[truncated]");
  EXPECT_EQ(third.result->metadata["context_budget_truncated"], true);
  EXPECT_EQ(third.result->metadata["context_original_size"], 40000);

  f_.step.step.index = 2;  // a new step starts with an unused budget
  EXPECT_EQ(Commit(std::string(40000, 'x')).result->metadata["context_truncated"], false);
  EXPECT_EQ(ReadCounter(f_.run.local.get(), core::kContextManagerToolBudgetUsedKey), 40000);
}

TEST_F(ToolResultsTest, LeftAlone) {
  runtime::ToolContext& skipped = Commit(std::string(200000, 'x'), "file_read");
  EXPECT_EQ(skipped.result->result.size(), 200000u);
  EXPECT_TRUE(skipped.result->metadata.is_null());

  runtime::ToolContext& blank = Commit(" \n ");
  EXPECT_TRUE(blank.result->metadata.is_null());
  EXPECT_EQ(ReadCounter(f_.run.local.get(), core::kContextManagerToolBudgetUsedKey), 0);

  // The call's name counts too, and names are trimmed before they are compared.
  runtime::ToolContext tc;
  tc.step_context = &f_.step;
  tc.call.name = " file_read ";
  tc.result = core::ToolResult{.name = "other", .result = std::string(60000, 'x')};
  LimitToolResult(cfg_, tc);
  EXPECT_EQ(tc.result->result.size(), 60000u);

  runtime::ToolContext none;
  none.step_context = &f_.step;
  LimitToolResult(cfg_, none);
  EXPECT_FALSE(none.result.has_value());
}

// A result whose tool offered a refit is made to fit the room left instead
// of being cut; the offer goes with the result it was made for only.
TEST_F(ToolResultsTest, OfferedRefitReplacesTheCut) {
  std::shared_ptr<tool::RefitBoard> board = tool::RefitBoard::Of(f_.run.local.get());
  ASSERT_EQ(tool::RefitBoard::Of(f_.run.local.get()), board);
  const int64_t step = f_.step.step.index;
  std::vector<size_t> rooms;
  auto offer = [&](const std::string& id, const std::string& answer) {
    // It cannot go below two bytes.
    board->Offer(step, id, answer, [&rooms, answer](size_t room) {
      rooms.push_back(room);
      return answer.substr(0, std::max<size_t>(room, 2));
    });
  };
  Commit(std::string(50000, 'a'));  // from other tools, say
  Commit(std::string(40000, 'b'));
  offer("c3", std::string(40000, 'c'));
  runtime::ToolContext& fitted = Commit(std::string(40000, 'c'));
  EXPECT_EQ(fitted.result->result, std::string(10000, 'c'));
  EXPECT_EQ(fitted.result->metadata,
            nlohmann::json(
                {{"context_truncated", false}, {"context_original_size", 10000}, {"context_budget_truncated", false}}));
  // Nothing left: the refit gets no room. What it answers lost nothing, so
  // it stands whole rather than as a preview that would claim a loss.
  offer("c4", "ddd");
  runtime::ToolContext& over = Commit("ddd");
  EXPECT_EQ(over.result->result, "dd");
  EXPECT_EQ(over.result->metadata,
            nlohmann::json(
                {{"context_truncated", false}, {"context_original_size", 2}, {"context_budget_truncated", false}}));
  EXPECT_EQ(rooms, (std::vector<size_t>{10000, 0}));
  // An offer for another text (something changed the result) is not used.
  f_.step.step.index = step + 1;
  board->Offer(step + 1, "c5", "other", [&](size_t) -> std::string {
    ADD_FAILURE() << "refit of a result it was not made for";
    return "";
  });
  EXPECT_EQ(Commit(std::string(60000, 'e')).result->result,
            std::string(kHeader) + std::string(2000, 'e') + "\n...[truncated]");
  // The per-result limit counts as well.
  f_.step.step.index = step + 2;
  board->Offer(step + 2, "c6", std::string(60000, 'f'), [](size_t room) { return std::string(room, 'f'); });
  EXPECT_EQ(Commit(std::string(60000, 'f')).result->result, std::string(50000, 'f'));
}

// Once a refit of the step has given something back, every later answer
// with an offer is refitted too, fitting or not: it took what came after
// what was given back. A new step leaves answers that fit alone again.
TEST_F(ToolResultsTest, AfterARefitLaterOffersAreRefittedToo) {
  std::shared_ptr<tool::RefitBoard> board = tool::RefitBoard::Of(f_.run.local.get());
  std::vector<size_t> rooms;
  auto offer = [&](const std::string& answer, const std::string& refitted) {
    const std::string id = "c" + std::to_string(calls_.size() + 1);
    board->Offer(f_.step.step.index, id, answer, [&rooms, refitted](size_t room) {
      rooms.push_back(room);
      return refitted;
    });
  };
  offer("small", "refitted");
  EXPECT_EQ(Commit("small").result->result, "small");
  offer(std::string(60000, 'a'), std::string(50000, 'a'));
  EXPECT_EQ(Commit(std::string(60000, 'a')).result->result.size(), 50000u);
  offer("later", "given back and taken again");
  EXPECT_EQ(Commit("later").result->result, "given back and taken again");
  EXPECT_EQ(Commit("no offer").result->result, "no offer");
  EXPECT_EQ(rooms, (std::vector<size_t>{50000, 100000 - 50005}));

  f_.step.step.index += 1;
  offer("next step", "refitted");
  EXPECT_EQ(Commit("next step").result->result, "next step");
  EXPECT_EQ(rooms.size(), 2u);
}

TEST_F(ToolResultsTest, KeepsExistingMetadata) {
  auto& tc = calls_.emplace_back(std::make_unique<runtime::ToolContext>());
  tc->step_context = &f_.step;
  tc->result = core::ToolResult{.result = "ok", .metadata = {{"exit_code", 0}}};
  LimitToolResult(cfg_, *tc);
  EXPECT_EQ(tc->result->metadata["exit_code"], 0);
  EXPECT_EQ(tc->result->metadata["context_original_size"], 2);
}

}  // namespace
}  // namespace kelvar::middleware::context_manager
