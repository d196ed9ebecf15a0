/*
 * Checks the summary helpers against exact strings. It checks the full rendered prompt for every
 * kind of part, the fields of a summary message, the rules for finding a marked summary, and the
 * settings and request that SummarizeMessages sends. ScriptedModel records each request and its
 * options, so the tests can compare what reached the model. The failure test covers a missing
 * model, a model error, an answer with only tool calls, and a blank answer.
 */
#include "kelvar/middleware/context_manager/summary.h"

#include <gtest/gtest.h>

#include "kelvar/testing/context_manager_fixture.h"

namespace kelvar::middleware::context_manager {
namespace {

using namespace testing;

// This copy of the instruction is the start of the expected prompt, so it must match the one in
// summary.cpp character for character.
constexpr std::string_view kInstruction =
    "Summarize the conversation below. You MUST preserve:\n"
    "- Active tasks and their current status (in-progress, blocked, pending)\n"
    "- Batch operation progress (e.g. \"5/17 items completed\")\n"
    "- The last thing the user requested and what was being done about it\n"
    "- Decisions made and their rationale\n"
    "- TODOs, open questions, and constraints\n"
    "- Any commitments or follow-ups promised\n"
    "\n"
    "PRIORITIZE recent context over older history. The agent needs to know what it was doing, not just what was "
    "discussed.\n";

TEST(SummaryPromptTest, RendersEveryKindOfPart) {
  // This fixes the length of the copy, so an accidental edit to it fails here before the longer
  // string comparison.
  ASSERT_EQ(kInstruction.size(), 489u);
  // The messages cover each rendering branch: a summary message, padded text, a delta, calls with
  // and without arguments, media, results with and without an error, an empty role with no parts,
  // an unlisted event kind and a null part.
  std::vector<core::Message> messages = {
      MakeSummaryMessage("  earlier work  "),
      User("  list the files \n"),
      Msg(" assistant ",
          {std::make_shared<event::TextDeltaEvent>(" thinking "), Call("c1", "file_list", R"(  {"path":"."} )"),
           Call("c2", "noop", "  "), std::make_shared<event::MediaEvent>(" image ", " https://x/a.png ", "", "")}),
      Msg(core::kRoleTool, {std::make_shared<event::ToolResultEvent>("c1", "file_list", " a.txt ", "")}),
      Msg(core::kRoleTool, {std::make_shared<event::ToolResultEvent>("c2", "noop", "ignored", " boom ")}),
      Msg("", {}),
      Msg(core::kRoleAssistant, {std::make_shared<event::LLMRequestEndEvent>("stop"), nullptr}),
  };
  // The last line "- (empty part)" has no newline because the whole prompt is trimmed.
  std::string want = std::string(kInstruction) +
                     "\n\nConversation:\n"
                     "SYSTEM:\n- Conversation summary:\nearlier work\n\n"
                     "USER:\n- list the files\n\n"
                     "ASSISTANT:\n- thinking\n- tool_call name=file_list args={\"path\":\".\"}\n"
                     "- tool_call name=noop\n- media kind=image url=https://x/a.png\n\n"
                     "TOOL:\n- tool_result name=file_list result=a.txt\n\n"
                     "TOOL:\n- tool_result name=noop error=boom\n\n"
                     "UNKNOWN:\n(empty)\n\n"
                     "ASSISTANT:\n- {\"type\":\"llm_request_end\",\"data\":{\"finish_reason\":\"stop\"}}\n"
                     "- (empty part)";
  EXPECT_EQ(BuildSummaryPrompt(messages), want);
  EXPECT_EQ(BuildSummaryPrompt({}), std::string(kInstruction) + "\n\nConversation:");
}

TEST(SummaryMessageTest, MarkedSystemMessage) {
  // "\n done \n" is trimmed to "done" before the prefix is added.
  EXPECT_EQ(Dump({MakeSummaryMessage("\n done \n")}),
            R"({"role":"system","parts":[{"type":"text","data":{"text":"Conversation summary:\ndone"}}],)"
            R"("metadata":{"context_manager_summary":true}})"
            "\n");
}

TEST(SummaryMessageTest, CollectsTheFirstMarkedSummary) {
  // blank has the mark but a blank text, unmarked has the prefix but no mark, marked_string has
  // the mark as a string, and media_first has a media part before its text.
  core::Message blank = MakeSummaryMessage("");
  blank.parts = {std::make_shared<event::TextEvent>("  ")};
  core::Message unmarked = Msg(core::kRoleSystem, {std::make_shared<event::TextEvent>("Conversation summary:\nno")});
  core::Message marked_string = MakeSummaryMessage("no");
  marked_string.metadata[std::string(kSummaryMetadataKey)] = "true";
  core::Message media_first = MakeSummaryMessage("first");
  media_first.parts.insert(media_first.parts.begin(), std::make_shared<event::MediaEvent>("image", "u", "", ""));

  // Each of these is rejected, and a user message is not a summary, so the result is empty.
  EXPECT_EQ(CollectContextSummaryText(std::vector<core::Message>{blank, unmarked, marked_string, User("x")}), "");
  // The blank message is skipped, and media_first is found through its first text part. The later
  // "second" is never reached.
  EXPECT_EQ(CollectContextSummaryText(std::vector<core::Message>{blank, media_first, MakeSummaryMessage("second")}),
            "first");
  core::Message bare = MakeSummaryMessage("");
  // The prefix is optional: text without it is returned trimmed.
  bare.parts = {std::make_shared<event::TextEvent>("  plain text ")};
  EXPECT_EQ(CollectContextSummaryText(std::vector<core::Message>{bare}), "plain text");
}

TEST(SummarizeMessagesTest, OneUserPromptWithTheCallsSettings) {
  auto llm = ScriptedModel::Saying("  the summary \n");
  // The system prompt and request id set here must not reach the summary call.
  model::Options call =
      model::BuildOptions({model::WithModel("gpt-x"), model::WithTemperature(0), model::WithUser("u1"),
                           model::WithSystem("sys"), model::WithRequestID("r")});
  std::vector<core::Message> older = {User("hello")};
  auto summary = SummarizeMessages(platform::cancel::Background(), llm.get(), call, older);
  ASSERT_TRUE(summary.ok()) << summary.error().text();
  EXPECT_EQ(*summary, "the summary");
  ASSERT_EQ(llm->requests.size(), 1u);
  // The request is a single user message that holds the prompt built from the same messages.
  EXPECT_EQ(Dump(llm->requests[0]), Dump({User(BuildSummaryPrompt(older))}));
  const model::Options& sent = llm->request_options[0];
  EXPECT_EQ(sent.model, "gpt-x");
  EXPECT_EQ(sent.temperature, 0.0);
  EXPECT_EQ(sent.user, "u1");
  EXPECT_EQ(sent.system, "");
  EXPECT_EQ(sent.request_id, "");
  // No tools are sent, so the model has nothing to call.
  EXPECT_TRUE(sent.tools.empty());

  // A model name of blanks is not forwarded, and a temperature that was never set stays absent.
  SummarizeMessages(platform::cancel::Background(), llm.get(), model::BuildOptions({model::WithModel("  ")}), older)
      .value();
  EXPECT_EQ(llm->request_options[1].model, "");
  EXPECT_FALSE(llm->request_options[1].temperature.has_value());
}

TEST(SummarizeMessagesTest, Failures) {
  const auto bg = platform::cancel::Background();
  EXPECT_EQ(SummarizeMessages(bg, nullptr, {}, {}).error().text(), "llm summarizer unavailable");

  ScriptedModel failing([](const std::vector<core::Message>&) -> platform::Result<model::Response> {
    return platform::Error("POST \"x\": 500 Internal Server Error");
  });
  // The model's error text arrives unchanged, with no extra wording.
  EXPECT_EQ(SummarizeMessages(bg, &failing, {}, {}).error().text(), "POST \"x\": 500 Internal Server Error");

  ScriptedModel calling([](const std::vector<core::Message>&) -> platform::Result<model::Response> {
    model::Response r;
    r.message = Assistant({Call("c", "ls")});
    return r;
  });
  EXPECT_EQ(SummarizeMessages(bg, &calling, {}, {}).error().text(),
            "llm summarizer returned tool calls instead of text");

  // A blank answer without tool calls is a success with an empty summary, not an error.
  auto silent = ScriptedModel::Saying("   ");
  EXPECT_EQ(SummarizeMessages(bg, silent.get(), {}, {}).value(), "");
}

}  // namespace
}  // namespace kelvar::middleware::context_manager
