// Follow-up prompt suggestions: the question to the model and the reading
// of its free-form answers.

#include "kelvar/middleware/multimodel_tool/prompts_guide.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kelvar/testing/media_fakes.h"

namespace kelvar::middleware::multimodel_tool {
namespace {

using Texts = std::vector<std::string>;

// Table-driven checks of ParsePromptsGuide over both reading routes, JSON array and lines,
// including the edge cases of each.
TEST(PromptsGuideTest, ReadsArraysInProseAndListsOfLines) {
  struct Case {
    const char* name;
    std::string reply;
    int64_t count;
    Texts want;
  };
  // In "array in prose", the blank " " item is skipped and does not use up one of the three slots.
  // "two bytes stay" shows that a two-byte "1." keeps its numbering.
  const std::vector<Case> cases = {
      {"array in prose", "Here you go: [\"a\", \" \", \"b\", \"c\", \"d\", \"e\"] enjoy!", 3, {"a", "b", "c"}},
      {"numbered list",
       "1. A red fox\n2) A blue whale\n\n3. 4. Twice numbered",
       5,
       {"A red fox", "A blue whale", "Twice numbered"}},
      {"quoted with comma", "1. \"A cat in a hat\",", 5, {"A cat in a hat\""}},
      {"bullets", "- * both markers\n* - star only\n`ticked`", 5, {"both markers", "- star only", "ticked"}},
      {"year is not a number", "1999 was a good year. Paint it.", 5, {"1999 was a good year. Paint it."}},
      {"two bytes stay", "1.\n1. x", 5, {"1.", "x"}},
      {"numbers are not texts", "[1, 2]", 5, {"[1, 2]"}},
      {"null array", "null", 5, {}},
      {"empty", "  \n ", 5, {}},
      {"count below one", "[\"a\"]", 0, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParsePromptsGuide(c.reply, c.count), c.want) << c.name;
  // A bare null is an empty array, but a single non-string item makes the whole text not an array.
  EXPECT_EQ(ParsePromptsGuideJsonArray(" null "), Texts{});
  EXPECT_EQ(ParsePromptsGuideJsonArray("[\"a\", 2]"), std::nullopt);
}

// The scripted model records each question it is asked, so the test can count calls and inspect
// the exact text sent.
TEST(PromptsGuideTest, AsksTheModelOnceForAtMostFive) {
  auto llm = std::make_shared<testing::ScriptedModel>();
  llm->answer = "[\"1\",\"2\",\"3\",\"4\",\"5\",\"6\"]";
  nlohmann::json params = {{"prompt", "a <cat>"}};
  EXPECT_EQ(GeneratePromptsGuide(platform::cancel::Background(), llm, " nano ", params, 9),
            (Texts{"1", "2", "3", "4", "5"}));
  // Asking for 9 still makes exactly one call, and the reply of six items is cut to the clamp of
  // 5.
  ASSERT_EQ(llm->Questions().size(), 1u);
  const std::string prompt = PromptsGuidePrompt(" nano ", params, 5);
  EXPECT_NE(prompt.find("generate exactly 5 short creative prompt suggestions"), std::string::npos);
  // The model name is trimmed, and the params are written compactly with "<" and ">" escaped.
  EXPECT_TRUE(prompt.ends_with("Generation model: nano\nGeneration params: {\"prompt\":\"a \\u003ccat\\u003e\"}\n"));
  // The single question carries the prompt built for the clamped count 5, not the 9 requested.
  EXPECT_EQ(llm->Questions()[0],
            "user:" + *event::EncodeEvent(std::make_shared<event::TextEvent>(prompt)) + " options=0");

  // A zero count and a null model both return before calling, so only the failing call below adds
  // a question, taking the count from 1 to 2.
  EXPECT_EQ(GeneratePromptsGuide(platform::cancel::Background(), llm, "m", params, 0), Texts{});
  EXPECT_EQ(GeneratePromptsGuide(platform::cancel::Background(), nullptr, "m", params, 3), Texts{});
  llm->error = "model down";
  EXPECT_EQ(GeneratePromptsGuide(platform::cancel::Background(), llm, "m", params, 3), Texts{});
  EXPECT_EQ(llm->Questions().size(), 2u);
}

}  // namespace
}  // namespace kelvar::middleware::multimodel_tool
