/*
 * Tests Agent::Prompt against a fake HTTP gateway that answers queued replies in order; each test
 * enqueues chat-completion bodies and then inspects the requests the agent sent. MakeAgent builds
 * an agent with one EchoTool and an outgoing filter that wraps every tool result in angle
 * brackets, so the tests can tell filtered text from raw text. ChatClient's masking of a quoted
 * key, its cap on answer size and its refusal of a key that is no header value are covered too.
 */
#include "lumora-doctor/src/llm/agent.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/testing/fake_http_server.h"

namespace lumora_doctor::llm {
namespace {

using platform::testing::FakeHttpServer;
using platform::testing::FakeResponse;
using platform::testing::FakeStream;
using platform::testing::StallGate;

// Echoes its arguments, or fails when they say so.
class EchoTool : public Tool {
 public:
  std::string name() const override { return "echo"; }
  ToolSpec Definition(std::string_view) const override {
    return {"echo", "Echo.", R"({"type":"object","properties":{}})"};
  }
  platform::Result<std::string> Call(std::string_view arguments) override {
    // Only the exact JSON string "fail" fails; it drives the failed-tool case below.
    if (arguments == "\"fail\"") return platform::Error("user skipped");
    return "got " + std::string(arguments);
  }
};

// A reply with null content and a single call; name defaults to the one tool the agent has.
std::string ToolCallReply(const std::string& id, const std::string& arguments, const std::string& name = "echo") {
  nlohmann::json call = {{"id", id}, {"type", "function"}, {"function", {{"name", name}, {"arguments", arguments}}}};
  nlohmann::json body = {
      {"choices", {{{"message", {{"role", "assistant"}, {"content", nullptr}, {"tool_calls", {call}}}}}}}};
  return body.dump();
}

std::string TextReply(const std::string& text) {
  return nlohmann::json{{"choices", {{{"message", {{"role", "assistant"}, {"content", text}}}}}}}.dump();
}

Agent MakeAgent(FakeHttpServer& server, const std::string& key = "k",
                std::function<void(std::string_view)> unknown_tool = {}) {
  // The 30-second timeout only bounds a request that hangs; the fake answers at once.
  auto client = ChatClient::Create(server.Url("/v1"), key, std::chrono::seconds(30));
  EXPECT_TRUE(client.ok());
  std::vector<std::unique_ptr<Tool>> tools;
  tools.push_back(std::make_unique<EchoTool>());
  // Wrapping in "<" and ">" shows in each sent tool message that outgoing was applied.
  auto outgoing = [](std::string_view t) { return "<" + std::string(t) + ">"; };
  return Agent(*client, "m", "be brief", std::move(tools), outgoing, std::move(unknown_tool));
}

// The second request holds four messages: system, user, the assistant's reply with its tool call,
// and the tool's filtered result.
TEST(AgentTest, RunsToolCallsAndSendsTheirResultsBack) {
  FakeHttpServer server;
  server.Enqueue("POST", "/v1/chat/completions", FakeResponse::Json(ToolCallReply("c1", R"({"a":1})")));
  server.Enqueue("POST", "/v1/chat/completions", FakeResponse::Json(TextReply("all done")));
  Agent agent = MakeAgent(server);
  auto reply = agent.Prompt("hello", 20);
  ASSERT_TRUE(reply.ok()) << reply.error().text();
  EXPECT_EQ(*reply, "all done");
  ASSERT_EQ(server.request_count(), 2u);
  EXPECT_EQ(server.request(0).Header("Authorization"), "Bearer k");
  nlohmann::json first = nlohmann::json::parse(server.request(0).body);
  EXPECT_EQ(first["model"], "m");
  EXPECT_EQ(first["messages"][0], (nlohmann::json{{"role", "system"}, {"content", "be brief"}}));
  EXPECT_EQ(first["messages"][1], (nlohmann::json{{"role", "user"}, {"content", "hello"}}));
  EXPECT_EQ(first["tools"][0]["function"]["name"], "echo");
  // No temperature field is sent, so the gateway's default applies.
  EXPECT_FALSE(first.contains("temperature"));
  nlohmann::json second = nlohmann::json::parse(server.request(1).body);
  ASSERT_EQ(second["messages"].size(), 4u);
  // The call's arguments go back exactly as the model wrote them, not re-encoded.
  EXPECT_EQ(second["messages"][2]["tool_calls"][0]["function"]["arguments"], R"({"a":1})");
  EXPECT_EQ(second["messages"][3],
            (nlohmann::json{{"role", "tool"}, {"content", R"(<got {"a":1}>)"}, {"tool_call_id", "c1"}}));
}

// A reply of many calls runs the first kMaxToolCallsPerReply of them; each
// of the rest is answered, in its place, without running.
TEST(AgentTest, RunsABoundedNumberOfTheCallsOfOneReply) {
  // Twenty calls: sixteen run and four are answered without running.
  const size_t asked = kMaxToolCallsPerReply + 4;
  nlohmann::json calls = nlohmann::json::array();
  for (size_t i = 0; i < asked; ++i) {
    calls.push_back({{"id", "c" + std::to_string(i)},
                     {"type", "function"},
                     {"function", {{"name", "echo"}, {"arguments", std::to_string(i)}}}});
  }
  nlohmann::json many = {
      {"choices", {{{"message", {{"role", "assistant"}, {"content", nullptr}, {"tool_calls", calls}}}}}}};
  FakeHttpServer server;
  server.Enqueue("POST", "/v1/chat/completions", FakeResponse::Json(many.dump()));
  server.Enqueue("POST", "/v1/chat/completions", FakeResponse::Json(TextReply("done")));
  Agent agent = MakeAgent(server);
  auto reply = agent.Prompt("x", 20);
  ASSERT_TRUE(reply.ok()) << reply.error().text();
  ASSERT_EQ(server.request_count(), 2u);
  nlohmann::json sent = nlohmann::json::parse(server.request(1).body)["messages"];
  // System, user and assistant messages, then one tool message per call: 3 + 20 = 23.
  ASSERT_EQ(sent.size(), 3 + asked);
  for (size_t i = 0; i < asked; ++i) {
    const nlohmann::json& answer = sent[3 + i];
    EXPECT_EQ(answer["tool_call_id"], "c" + std::to_string(i));
    if (i < kMaxToolCallsPerReply) {
      EXPECT_EQ(answer["content"], "<got " + std::to_string(i) + ">");
    } else {
      // The 16 in the text is kMaxToolCallsPerReply; the error is wrapped like any other outgoing
      // text.
      EXPECT_EQ(answer["content"],
                R"(<{"error":"not run: one reply may ask for at most 16 tool calls; ask again for the ones still )"
                R"(needed"}>)");
    }
  }
}

// A call of a tool the agent does not have is answered in its place with
// the tools there are, and the reply's other calls run; a reply of only
// such calls goes on to the model's next reply. The owner hears of each
// such call as it is answered, before the answer goes out.
TEST(AgentTest, AnswersACallOfAnUnknownToolAndRunsTheOthers) {
  nlohmann::json calls = nlohmann::json::array();
  // The middle call asks for "shell", a tool the agent does not have, between two runnable calls.
  const std::vector<std::pair<std::string, std::string>> asked = {{"c0", "echo"}, {"c1", "shell"}, {"c2", "echo"}};
  for (const auto& [id, name] : asked) {
    calls.push_back({{"id", id}, {"type", "function"}, {"function", {{"name", name}, {"arguments", id}}}});
  }
  nlohmann::json mixed = {
      {"choices", {{{"message", {{"role", "assistant"}, {"content", nullptr}, {"tool_calls", calls}}}}}}};
  FakeHttpServer server;
  server.Enqueue("POST", "/v1/chat/completions", FakeResponse::Json(mixed.dump()));
  // A name with a quote in it checks that the name is escaped inside the error text.
  server.Enqueue("POST", "/v1/chat/completions", FakeResponse::Json(ToolCallReply("d", "{}", "sh\"ell")));
  server.Enqueue("POST", "/v1/chat/completions", FakeResponse::Json(TextReply("done")));
  std::vector<std::pair<std::string, size_t>> told;  // each name, with the requests sent by then
  // Each report records how many requests had been sent by then, showing when the owner was told.
  Agent agent = MakeAgent(server, "k", [&](std::string_view name) { told.emplace_back(name, server.request_count()); });
  auto reply = agent.Prompt("x", 20);
  ASSERT_TRUE(reply.ok()) << reply.error().text();
  EXPECT_EQ(*reply, "done");
  // "shell" is reported after the first request and "sh\"ell" after the second, each before the
  // answer carrying it goes out.
  EXPECT_EQ(told, (std::vector<std::pair<std::string, size_t>>{{"shell", 1}, {"sh\"ell", 2}}));
  ASSERT_EQ(server.request_count(), 3u);
  nlohmann::json sent = nlohmann::json::parse(server.request(1).body)["messages"];
  // Six messages: system, user, assistant, and one tool message for each of the three calls, in
  // their order.
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(sent[3]["content"], "<got c0>");
  EXPECT_EQ(sent[4], (nlohmann::json{{"role", "tool"},
                                     {"content", R"(<{"error":"there is no tool \"shell\"; the tools are: echo"}>)"},
                                     {"tool_call_id", "c1"}}));
  EXPECT_EQ(sent[5]["content"], "<got c2>");
  nlohmann::json last = nlohmann::json::parse(server.request(2).body)["messages"];
  // The backslashes double up because the name is escaped once as a JSON string and again when the
  // whole result is dumped.
  EXPECT_EQ(last.back()["content"], R"(<{"error":"there is no tool \"sh\\\"ell\"; the tools are: echo"}>)");
}

// An empty code means the failure carries neither agent code. The gateway cases check the client's
// own error texts.
TEST(AgentTest, EndsAtAFailedToolTheTurnLimitOrAGatewayError) {
  struct Case {
    std::vector<FakeResponse> replies;
    int max_turns;
    std::string error;
    std::string code;  // the agent's code, if any
  } cases[] = {
      {{FakeResponse::Json(ToolCallReply("c", "\"fail\""))}, 20, "tool echo: user skipped", kToolFailedCode},
      {{FakeResponse::Json(ToolCallReply("c", "{}")), FakeResponse::Json(ToolCallReply("d", "{}"))},
       1,
       "reached the limit of 1 tool-calling turns",
       kTurnLimitCode},
      {{FakeResponse::Json(R"({"error":{"message":"no such model"}})", 404)},
       20,
       R"(gateway answered 404 Not Found: {"error":{"message":"no such model"}})",
       ""},
      {{FakeResponse::Json(R"({"error":{"message":"quota"}})")}, 20, "gateway error: quota", ""},
      {{FakeResponse::Json("not json")}, 20, "decode chat response: ", ""},
  };
  for (const Case& c : cases) {
    FakeHttpServer server;
    for (const FakeResponse& r : c.replies) server.Enqueue("POST", "/v1/chat/completions", r);
    Agent agent = MakeAgent(server);
    auto reply = agent.Prompt("x", c.max_turns);
    ASSERT_FALSE(reply.ok()) << c.error;
    // Only a prefix is compared: the decode error goes on with the JSON parser's own message.
    EXPECT_EQ(reply.error().text().substr(0, c.error.size()), c.error);
    // Each code is checked both ways, so a failure must carry its own code and never the other.
    for (const char* code : {kToolFailedCode, kTurnLimitCode}) {
      EXPECT_EQ(reply.error().Is(code), c.code == code) << c.error << " / " << code;
    }
  }
}

// A gateway that quotes the refused key where the error's cut falls: the key
// is masked whole first, never cut into a piece no later mask knows.
TEST(AgentTest, AQuotedKeyIsMaskedBeforeTheErrorIsCut) {
  const std::string key = "lm-0123456789abcdef0123456789abcdef01234";
  FakeHttpServer server;
  // 180 'e' characters come before the key, so that the cut of the error text falls inside the
  // key.
  server.Enqueue("POST", "/v1/chat/completions", FakeResponse::Text(std::string(180, 'e') + key + " refused", 401));
  Agent agent = MakeAgent(server, key);
  auto reply = agent.Prompt("x", 20);
  ASSERT_FALSE(reply.ok());
  // The key is gone whole, replaced by "(redacted)", while the text around it stays intact.
  EXPECT_EQ(reply.error().text(), "gateway answered 401 Unauthorized: " + std::string(180, 'e') + "(redacted) refused");
}

// An answer is read up to the cap and no further: one that never ends fails
// while it is still arriving, and one of exactly the cap is whole.
TEST(AgentTest, AnAnswerAboveTheCapEndsThePromptWhileItStillArrives) {
  FakeHttpServer server;
  auto gate = std::make_shared<StallGate>();
  // The stream sends a full cap of content and then stalls with the body unfinished, so only the
  // read cap can end the request.
  server.Enqueue("POST", "/v1/chat/completions",
                 FakeStream()
                     .WithHeader("Content-Type", "application/json")
                     .Write(R"({"choices":[{"message":{"content":")" + std::string(kMaxAnswerBytes, 'a'))
                     .Stall(gate));
  // 11 is the length of "content":" so the padding goes between the quotes, growing the reply to
  // exactly kMaxAnswerBytes.
  std::string at_cap = TextReply("");
  at_cap.insert(at_cap.find(R"("content":"")") + 11, std::string(kMaxAnswerBytes - at_cap.size(), 'b'));
  ASSERT_EQ(at_cap.size(), kMaxAnswerBytes);
  server.Enqueue("POST", "/v1/chat/completions", FakeResponse::Json(at_cap));
  Agent agent = MakeAgent(server);
  auto endless = agent.Prompt("x", 20);
  // Released only after Prompt has returned, proving the prompt failed while the answer was still
  // arriving.
  gate->Release();
  ASSERT_FALSE(endless.ok());
  EXPECT_EQ(endless.error().text(), "gateway answer is larger than 4 MiB");
  auto whole = agent.Prompt("x", 20);
  ASSERT_TRUE(whole.ok()) << whole.error().text();
  // The returned text is the padding alone: the cap minus the bytes of the empty reply.
  EXPECT_EQ(whole->size(), kMaxAnswerBytes - TextReply("").size());
}

TEST(AgentTest, RefusesAKeyThatIsNoHeaderValue) {
  // A key with a newline fails at Create, so no such client can ever send a request.
  EXPECT_FALSE(ChatClient::Create("http://127.0.0.1:1/v1", "a\nb", std::chrono::seconds(1)).ok());
}

}  // namespace
}  // namespace lumora_doctor::llm
