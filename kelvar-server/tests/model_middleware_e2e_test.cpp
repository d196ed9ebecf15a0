// Drives the built kelvar-server through whole turns against a fake model API
// on 127.0.0.1 and checks what the context manager and the model fallback do
// to the model calls: failed calls repeated, context overflows compacted and
// called again, long histories summarised before the call, and stored
// histories with broken tool-call pairing repaired before the model sees them.
// What the model receives is checked request body by request body.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelvar-server/testing/e2e_support.h"
#include "platform/testing/fake_http_server.h"

namespace kelvar_server {
namespace {

using namespace e2e;  // NOLINT: the shared host helpers
using platform::testing::FakeResponse;
using platform::testing::FakeStream;

constexpr char kSummaryInstruction[] =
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

// A streamed chat-completions answer holding `text`.
FakeStream TextAnswer(const std::string& text) { return ChatTextAnswer(text, ChatUsage::kReported); }

// An API error answer; the client is told to repeat it at once.
FakeResponse ApiError(int status, const std::string& message) {
  json body = {{"error", {{"message", message}, {"type", "invalid_request_error"}}}};
  return FakeResponse::Json(body.dump(), status).WithHeader("Retry-After-Ms", "1");
}

// Stored-message lines as the session files hold them.
std::string UserLine(const std::string& text) { return StoredText("user", text).dump(); }
std::string AssistantLine(const std::string& text) { return StoredText("assistant", text).dump(); }

// One kelvar-server initialised against the fake model, with a workspace and a
// session root of its own.
class ModelMiddlewareE2E : public HostTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Launch());
    Initialize(InitializeParams());
  }

  // Opens `session` and runs one turn on it to its turnComplete.
  Turn RunTurn(const std::string& session, const std::string& prompt) {
    return OpenAndRun("newSession", session, prompt);
  }

  std::string CurrentPath(const std::string& session) const {
    return sessions_.Join("session/" + session + "/current.jsonl");
  }

  void WriteHistory(const std::string& session, const std::vector<std::string>& lines) {
    std::string content;
    for (const std::string& line : lines) content += line + "\n";
    sessions_.WriteFile("session/" + session + "/current.jsonl", content);
  }

  // The lines of the session's current.jsonl, parsed.
  std::vector<json> History(const std::string& session) const { return JsonLines(CurrentPath(session)); }
};

TEST_F(ModelMiddlewareE2E, FailingCallIsRepeatedUntilItSucceeds) {
  // The client repeats every failed request 3 times itself, so the first model
  // call fails after 4 requests; the fallback's second attempt gets through
  // on its second request.
  for (int i = 0; i < 5; ++i) model_.Enqueue("POST", kChatPath, ApiError(503, "upstream busy"));
  model_.Respond("POST", kChatPath, TextAnswer("Hello there"));

  Turn turn = RunTurn("retry", "hi");
  EXPECT_EQ(turn.status, "completed");
  EXPECT_EQ(model_.request_count(), 6u);
  for (size_t i = 0; i < model_.request_count(); ++i) {
    EXPECT_EQ(SentMessages(i), json::array({WireSystem(kSystemPrompt), WireUser("hi")})) << "request " << i;
  }
  std::vector<json> deltas = turn.Data("text_delta");
  ASSERT_FALSE(deltas.empty());
  EXPECT_EQ(deltas.back()["delta"], "Hello there");
}

TEST_F(ModelMiddlewareE2E, ModelThatKeepsFailingFailsTheTurnAfterFourAttempts) {
  model_.Respond("POST", kChatPath, ApiError(503, "upstream busy"));

  Turn turn = RunTurn("down", "hi");
  EXPECT_EQ(turn.status, "failed");
  EXPECT_EQ(model_.request_count(), 16u);  // 4 attempts of 4 requests each
  std::vector<json> errors = turn.Data("error");
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors.back().value("error", "").find("503 Service Unavailable"), std::string::npos)
      << errors.back().dump();
  EXPECT_TRUE(turn.Data("context-overflow").empty());
}

// A gateway that answers 200 with a JSON error page instead of an event
// stream: the turn fails with what came back, and no assistant message the
// model never sent is stored.
TEST_F(ModelMiddlewareE2E, AnswerWithoutEventsFailsTheTurnAndStoresNoAssistantMessage) {
  model_.Respond("POST", kChatPath, FakeResponse::Json(R"({"message":"upstream timed out")", 200));

  Turn turn = RunTurn("no-events", "hi");
  EXPECT_EQ(turn.status, "failed");
  std::vector<json> errors = turn.Data("error");
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(
      errors.back().value("error", ""),
      R"(model answer held no event: status 200, content type "application/json", body "{\"message\":\"upstream timed out\"")")
      << errors.back().dump();
  EXPECT_TRUE(turn.Data("text_delta").empty());
  std::vector<json> stored = History("no-events");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["role"], "user");
}

TEST_F(ModelMiddlewareE2E, ContextOverflowCompactsAndCallsOnceMore) {
  WriteHistory("overflow", {UserLine("first question"), AssistantLine("first answer"), UserLine("second question"),
                            AssistantLine("second answer"), UserLine("third question")});
  // Every request of the first call (the fallback's 4 attempts, the client's
  // 4 requests each) reports an overflow; the call after the compaction works.
  for (int i = 0; i < 16; ++i) {
    model_.Enqueue("POST", kChatPath,
                   ApiError(400, "This model's maximum context length is 8192 tokens. Please reduce the length."));
  }
  model_.Respond("POST", kChatPath, TextAnswer("Short answer"));

  Turn turn = RunTurn("overflow", "fourth question");
  EXPECT_EQ(turn.status, "completed");
  ASSERT_EQ(model_.request_count(), 17u);
  EXPECT_EQ(turn.Data("context-overflow"), std::vector<json>{json::object()});
  const json compacted = {{"strategy", "hard_compress"},
                          {"trigger", "overflow_recovery"},
                          {"dropped_messages", 2},
                          {"remaining_messages", 5}};
  EXPECT_EQ(turn.Data("context_compacted"), std::vector<json>{compacted});

  const std::string summary = "Conversation summary:\n[Emergency compression: dropped 2 oldest messages]";
  EXPECT_EQ(SentMessages(16),
            json::array({WireSystem(kSystemPrompt), WireSystem(summary), WireUser("second question"),
                         WireAssistant("second answer"), WireUser("third question"), WireUser("fourth question")}));

  // The memory manager rewrote current.jsonl to the compacted list; the
  // answer was appended after it.
  std::vector<json> stored = History("overflow");
  ASSERT_EQ(stored.size(), 6u);
  EXPECT_EQ(stored[0], json({{"role", "system"},
                             {"parts", {{{"type", "text"}, {"data", {{"text", summary}}}}}},
                             {"metadata", {{"context_manager_summary", true}}}}));
  EXPECT_EQ(stored[1], Parse(UserLine("second question")));
  EXPECT_EQ(stored[4], Parse(UserLine("fourth question")));
  EXPECT_EQ(stored[5], Parse(AssistantLine("Short answer")));
}

TEST_F(ModelMiddlewareE2E, LongHistoryIsSummarisedBeforeTheCall) {
  // About 100000 estimated tokens: with the factor 1.5 above the threshold of
  // 115000, and far above the 8000 tokens kept verbatim.
  const std::string big(400000, 'x');
  WriteHistory("long", {UserLine(big), AssistantLine("noted"), UserLine("next step?"), AssistantLine("run tests")});
  model_.Enqueue("POST", kChatPath, TextAnswer("  The user shared a very large text.  "));
  model_.Respond("POST", kChatPath, TextAnswer("Tests pass"));

  Turn turn = RunTurn("long", "what now?");
  EXPECT_EQ(turn.status, "completed");
  ASSERT_EQ(model_.request_count(), 2u);

  // The summary call: one user message with the prompt, the call's model, no
  // system prompt and no tools.
  json summary_call = Parse(model_.request(0).body);
  EXPECT_EQ(summary_call["model"], kModel);
  EXPECT_FALSE(summary_call.contains("tools"));
  EXPECT_EQ(summary_call["messages"],
            json::array({WireUser(std::string(kSummaryInstruction) + "\n\nConversation:\nUSER:\n- " + big)}));

  const std::string summary = "Conversation summary:\nThe user shared a very large text.";
  EXPECT_EQ(SentMessages(1), json::array({WireSystem(kSystemPrompt), WireSystem(summary), WireAssistant("noted"),
                                          WireUser("next step?"), WireAssistant("run tests"), WireUser("what now?")}));
  EXPECT_TRUE(Parse(model_.request(1).body).contains("tools"));
  const json announced = {{"strategy", "summarize_and_compact"},
                          {"trigger", "proactive"},
                          {"dropped_messages", 1},
                          {"remaining_messages", 5}};
  EXPECT_EQ(turn.Data("context_compacted"), std::vector<json>{announced});
  // The compaction is announced before the model call that uses it.
  std::vector<std::string> types = turn.Types();
  auto compacted = std::find(types.begin(), types.end(), "context_compacted");
  auto answered = std::find(types.begin(), types.end(), "text_delta");
  EXPECT_LT(compacted, answered);

  std::vector<json> stored = History("long");
  ASSERT_EQ(stored.size(), 6u);
  EXPECT_EQ(stored[0]["parts"][0]["data"]["text"], summary);
  EXPECT_EQ(stored[1], Parse(AssistantLine("noted")));
  EXPECT_EQ(stored[5], Parse(AssistantLine("Tests pass")));
}

TEST_F(ModelMiddlewareE2E, StoredHistoryWithBrokenToolPairingIsRepairedOnEveryTurn) {
  // A call whose answer never arrived, and an answer to a call that does not
  // exist.
  const std::string dangling_call =
      json({{"role", "assistant"},
            {"parts",
             {{{"type", "tool_call"},
               {"data", {{"id", "c1"}, {"tool_name", "file_list"}, {"args_json", R"({"path":"."})"}}}}}}})
          .dump();
  const std::string orphan_answer =
      json({{"role", "tool"},
            {"parts",
             {{{"type", "tool_result"},
               {"data", {{"tool_call_id", "ghost"}, {"tool_name", "file_read"}, {"result", "stale"}}}}}}})
          .dump();
  WriteHistory("broken",
               {UserLine("list files"), dangling_call, UserLine("never mind"), AssistantLine("ok"), orphan_answer});
  model_.Respond("POST", kChatPath, TextAnswer("Hi"));

  const json repaired_history = json::array(
      {WireSystem(kSystemPrompt),
       WireUser("list files"),
       {{"role", "assistant"},
        {"tool_calls", json::array({{{"id", "c1"},
                                     {"type", "function"},
                                     {"function", {{"name", "file_list"}, {"arguments", R"({"path":"."})"}}}}})}},
       {{"role", "tool"},
        {"content", "[Tool call was not executed or result was lost during context compaction]"},
        {"tool_call_id", "c1"}},
       WireUser("never mind"),
       WireAssistant("ok")});

  Turn first = RunTurn("broken", "hello");
  EXPECT_EQ(first.status, "completed") << json(first.Data("error")).dump();
  ASSERT_EQ(model_.request_count(), 1u);
  json want = repaired_history;
  want.push_back(WireUser("hello"));
  EXPECT_EQ(SentMessages(0), want);

  // The stored history keeps its raw form; the next turn is repaired again.
  Turn second = RunTurn("broken", "again");
  EXPECT_EQ(second.status, "completed");
  ASSERT_EQ(model_.request_count(), 2u);
  want.push_back(WireAssistant("Hi"));
  want.push_back(WireUser("again"));
  EXPECT_EQ(SentMessages(1), want);
}

}  // namespace
}  // namespace kelvar_server
