// Drives the built kelvar-server through turns against a fake model API on
// 127.0.0.1 and checks the agent's memory: the conversation restored before
// and stored after each turn (also across a restart of the server), what
// getHistory and the session files hold, the memory tools over MEMORY.md,
// and agents started as internal, which keep no history.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kelvar-server/testing/e2e_support.h"
#include "platform/testing/fake_http_server.h"

namespace kelvar_server {
namespace {

using namespace e2e;  // NOLINT: the shared host helpers
using platform::testing::FakeStream;

// A streamed answer that calls the tool `name` with `arguments` (JSON text).
FakeStream ToolCallAnswer(const std::string& id, const std::string& name, const std::string& arguments) {
  return ChatToolCallsAnswer({{id, name, arguments}});
}

// kelvar-server processes over one workspace and one session root, against
// one fake model.
class MemoryE2E : public HostTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartServer()); }

  // Starts a fresh server (ending the running one) and initialises it.
  void StartServer(bool internal = false) {
    ASSERT_NO_FATAL_FAILURE(Launch());
    json params = InitializeParams();
    params["internal"] = internal;
    Initialize(params);
  }

  // Opens `session` and runs one turn on it to its turnComplete.
  Turn RunTurn(const std::string& session, const std::string& prompt) {
    return OpenAndRun("resumeSession", session, prompt);
  }

  json History(const std::string& session) {
    return Request({{"id", "h"}, {"method", "getHistory"}, {"params", {{"sessionId", session}}}});
  }

  // The parsed lines of a file below the session root.
  std::vector<json> Lines(const std::string& relative) const { return JsonLines(sessions_.Join(relative)); }
};

TEST_F(MemoryE2E, HistoryIsRestoredAndStoredTurnAfterTurnAndAcrossARestart) {
  model_.Enqueue("POST", kChatPath, ChatTextAnswer("Hello Ada"));
  model_.Enqueue("POST", kChatPath, ChatTextAnswer("You are Ada"));
  model_.Enqueue("POST", kChatPath, ChatTextAnswer("Still Ada"));

  ASSERT_EQ(RunTurn("s1", "I am Ada").status, "completed");
  ASSERT_EQ(RunTurn("s1", "Who am I?").status, "completed");
  EXPECT_EQ(SentMessages(1), json::array({WireSystem(kSystemPrompt), WireUser("I am Ada"), WireAssistant("Hello Ada"),
                                          WireUser("Who am I?")}));

  const json stored = json::array({StoredText("user", "I am Ada"), StoredText("assistant", "Hello Ada"),
                                   StoredText("user", "Who am I?"), StoredText("assistant", "You are Ada")});
  EXPECT_EQ(History("s1"), json({{"id", "h"}, {"result", {{"messages", stored}}}}));
  EXPECT_EQ(json(Lines("session/s1/current.jsonl")), stored);
  EXPECT_EQ(json(Lines("session/s1/archive/" + Today() + ".jsonl")), stored);
  EXPECT_EQ(History("never-used"), json({{"id", "h"}, {"result", {{"messages", nullptr}}}}));

  // A new server process knows the conversation from the files alone.
  ASSERT_NO_FATAL_FAILURE(StartServer());
  ASSERT_EQ(RunTurn("s1", "And now?").status, "completed");
  json want = json::array({WireSystem(kSystemPrompt), WireUser("I am Ada"), WireAssistant("Hello Ada"),
                           WireUser("Who am I?"), WireAssistant("You are Ada"), WireUser("And now?")});
  EXPECT_EQ(SentMessages(2), want);
  EXPECT_EQ(Lines("session/s1/current.jsonl").size(), 6u);
  EXPECT_EQ(Lines("session/s1/archive/" + Today() + ".jsonl").size(), 6u);
}

// A session id outside ASCII names its folder with the bytes the host sent;
// a session an earlier server stored under the decomposed form of its id is
// still found under the id, and goes on in the folder it has.
TEST_F(MemoryE2E, SessionFoldersTakeTheIdAsSentAndOldDecomposedOnesAreFound) {
  const std::string id = "s\u00E9ance-\u00E9t\u00E9";
  model_.Enqueue("POST", kChatPath, ChatTextAnswer("Bonjour"));
  ASSERT_EQ(RunTurn(id, "Salut").status, "completed");
  EXPECT_EQ(json(Lines("session/" + id + "/current.jsonl")),
            json::array({StoredText("user", "Salut"), StoredText("assistant", "Bonjour")}));
  EXPECT_EQ(Lines("session/" + id + "/archive/" + Today() + ".jsonl").size(), 2u);

  const json earlier = json::array({StoredText("user", "Before"), StoredText("assistant", "Earlier")});
  sessions_.WriteFile("session/cafe\u0301/current.jsonl", earlier[0].dump() + "\n" + earlier[1].dump() + "\n");
  EXPECT_EQ(History("caf\u00E9"), json({{"id", "h"}, {"result", {{"messages", earlier}}}}));
  model_.Enqueue("POST", kChatPath, ChatTextAnswer("Again"));
  ASSERT_EQ(RunTurn("caf\u00E9", "More").status, "completed");
  EXPECT_EQ(Lines("session/cafe\u0301/current.jsonl").size(), 4u);
  std::vector<std::string> folders;
  for (const auto& entry : std::filesystem::directory_iterator(sessions_.Join("session"))) {
    folders.push_back(entry.path().filename());
  }
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, (std::vector<std::string>{"cafe\u0301", id}));
}

TEST_F(MemoryE2E, MemoryToolsWriteSearchAndRead) {
  model_.Enqueue("POST", kChatPath,
                 ToolCallAnswer("c1", "memory_write", R"({"content":"# Memory\nlikes green tea\n"})"));
  model_.Enqueue("POST", kChatPath, ToolCallAnswer("c2", "memory_search", R"({"query":"TEA"})"));
  model_.Enqueue("POST", kChatPath, ToolCallAnswer("c3", "memory_get", R"({"path":"MEMORY.md","from":2,"lines":1})"));
  model_.Enqueue("POST", kChatPath, ToolCallAnswer("c4", "memory_write", R"({"text":"wrong member"})"));
  model_.Enqueue("POST", kChatPath, ChatTextAnswer("Noted"));

  Turn turn = RunTurn("tools", "Remember that I like green tea");
  ASSERT_EQ(turn.status, "completed");
  std::vector<json> results = turn.Data("tool_result");
  ASSERT_EQ(results.size(), 3u) << json(turn.events).dump();
  EXPECT_EQ(results[0].value("result", ""), "memory updated");
  EXPECT_EQ(results[1].value("result", ""), "Source: MEMORY.md#2 (score=1.00)\n# Memory\nlikes green tea");
  EXPECT_EQ(results[2].value("result", ""), "Source: MEMORY.md#2\n\nlikes green tea");
  EXPECT_EQ(turn.Data("tool_error"),
            std::vector<json>{json({{"tool_call_id", "c4"},
                                    {"error", R"(memory_write: unknown argument "text"; missing required argument )"
                                              R"("content"; the arguments are: content (required))"}})});
  // The refused write left the memory as it was.
  EXPECT_EQ(workspace_.ReadFile("MEMORY.md"), "# Memory\nlikes green tea\n");

  // The tools are offered in their order, with their schemas.
  json tools = Parse(model_.request(0).body)["tools"];
  std::vector<std::string> names;
  for (const json& t : tools) names.push_back(t["function"].value("name", ""));
  auto at = std::find(names.begin(), names.end(), "memory_write");
  ASSERT_NE(at, names.end());
  ASSERT_LE(at + 3, names.end());
  EXPECT_EQ(std::vector<std::string>(at, at + 3),
            (std::vector<std::string>{"memory_write", "memory_search", "memory_get"}));
}

// What a kill during an append leaves behind: the last line cut short, without
// its line feed. The session goes on; the cut bytes are kept beside the file.
TEST_F(MemoryE2E, TornLastLineOfACrashIsSetAsideAndTheSessionGoesOn) {
  const std::string good = StoredText("user", "old question").dump();
  const std::string torn = R"({"role":"assistant","parts":[{"type":"text","data":{"text":"half an ans)";
  sessions_.WriteFile("session/torn/current.jsonl", good + "\n" + torn);
  model_.Respond("POST", kChatPath, ChatTextAnswer("Fine"));

  json history = History("torn");
  ASSERT_TRUE(history.contains("result")) << history.dump();
  EXPECT_EQ(history["result"]["messages"].size(), 1u);

  ASSERT_EQ(RunTurn("torn", "hello").status, "completed");
  EXPECT_EQ(SentMessages(0), json::array({WireSystem(kSystemPrompt), WireUser("old question"), WireUser("hello")}));
  std::vector<json> lines = Lines("session/torn/current.jsonl");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], StoredText("user", "hello"));
  std::string aside;
  for (const auto& entry : std::filesystem::directory_iterator(sessions_.Join("session/torn"))) {
    if (entry.path().filename().string().starts_with("current.jsonl.torn-")) aside = entry.path();
  }
  ASSERT_FALSE(aside.empty());
  EXPECT_EQ(ReadFile(aside), torn);
}

TEST_F(MemoryE2E, MalformedTranscriptFailsTheTurnUntilRepaired) {
  const std::string good = StoredText("user", "old question").dump();
  sessions_.WriteFile("session/bad/current.jsonl", good + "\n{not a message\n");
  model_.Respond("POST", kChatPath, ChatTextAnswer("Fine"));

  Turn failed = RunTurn("bad", "hello");
  EXPECT_EQ(failed.status, "failed");
  std::vector<json> errors = failed.Data("error");
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors.back().value("error", "").find("memory: unmarshal current.jsonl: "), std::string::npos)
      << errors.back().dump();
  EXPECT_EQ(model_.request_count(), 0u);

  // With the bad line gone the whole file is the history again: the old
  // question and the prompt of the failed turn, then the new prompt.
  std::string text = sessions_.ReadFile("session/bad/current.jsonl");
  size_t bad = text.find("{not a message\n");
  ASSERT_NE(bad, std::string::npos) << text;
  sessions_.WriteFile("session/bad/current.jsonl", text.erase(bad, 15));
  ASSERT_EQ(RunTurn("bad", "again").status, "completed");
  ASSERT_EQ(model_.request_count(), 1u);
  EXPECT_EQ(SentMessages(0),
            json::array({WireSystem(kSystemPrompt), WireUser("old question"), WireUser("hello"), WireUser("again")}));
}

TEST_F(MemoryE2E, InternalAgentKeepsNoHistory) {
  ASSERT_NO_FATAL_FAILURE(StartServer(/*internal=*/true));
  model_.Respond("POST", kChatPath, ChatTextAnswer("Hi"));
  ASSERT_EQ(RunTurn("quiet", "first").status, "completed");
  ASSERT_EQ(RunTurn("quiet", "second").status, "completed");
  EXPECT_EQ(SentMessages(1), json::array({WireSystem(kSystemPrompt), WireUser("second")}));
  EXPECT_EQ(History("quiet"), json({{"id", "h"}, {"result", {{"messages", nullptr}}}}));
}

}  // namespace
}  // namespace kelvar_server
