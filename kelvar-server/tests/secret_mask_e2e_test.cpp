// Drives the built kelvar-server against a fake model and a fake search
// service that echo the keys they were sent, the way real services quote a
// rejected key in their error bodies: every key the host gave reads "***" in
// every event, in what the model is sent next and in the transcripts.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "kelvar-server/testing/e2e_support.h"
#include "platform/testing/fake_http_server.h"
#include "platform/text/known_secrets.h"

namespace kelvar_server {
namespace {

using namespace e2e;  // NOLINT: the shared host helpers
using platform::testing::FakeResponse;

// Both hold a "/", which a JSON answer may echo as "\/".
constexpr char kModelKey[] = "sk-proj/e2e+model-key-4711";
constexpr char kSearchKey[] = "fc-search/e2e+key-0815";
constexpr char kGatewayPassword[] = "gateway-password-2342";

class SecretMaskE2E : public HostTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Launch());
    json params = InitializeParams();
    std::string base = model_.Url("/v1");
    base.insert(base.find("//") + 2, std::string("gateway-user:") + kGatewayPassword + "@");
    params["baseURL"] = base;
    params["apiKey"] = kModelKey;
    params["webSearchKey"] = kSearchKey;
    params["webSearchURL"] = search_.base_url();
    ASSERT_NO_FATAL_FAILURE(Initialize(params));
  }

  // Fails when `text` shows any of the secrets in any form (as it is,
  // JSON-escaped at any depth, percent-encoded, ...).
  static void ExpectNoSecret(const std::string& what, const std::string& text) {
    platform::text::KnownSecrets forms("<found>", 8);
    for (const char* secret : {kModelKey, kSearchKey, kGatewayPassword}) forms.Add(secret);
    EXPECT_EQ(forms.Mask(text), text) << what << " shows a secret";
  }

  std::string Stored(const std::string& relative) const { return ReadFile(sessions_.Join(relative)); }

  platform::testing::FakeHttpServer search_;
};

// The search service rejects the key and quotes it, JSON-escaped, in its
// error body; the tool's error carries that body whole.
TEST_F(SecretMaskE2E, KeyQuotedByTheSearchServiceReachesNeitherTheModelNorTheTranscripts) {
  search_.Respond("POST", "/v2/search",
                  FakeResponse::Json(R"({"error":"Invalid token: Bearer fc-search\/e2e+key-0815"})", 401));
  model_.Enqueue("POST", kChatPath, ChatToolCallsAnswer({{"s1", "web_search", R"({"query":"weather"})"}}));
  model_.Enqueue("POST", kChatPath, ChatTextAnswer("done"));

  Turn turn = OpenAndRun("newSession", "s1", "look it up");
  ASSERT_EQ(turn.status, "completed") << json(turn.events).dump();
  ASSERT_EQ(search_.request_count(), 1u);
  EXPECT_EQ(search_.request(0).Header("Authorization"), std::string("Bearer ") + kSearchKey);

  const std::string masked = R"(web_search: firecrawl: http 401: {"error":"Invalid token: Bearer ***"})";
  ASSERT_EQ(model_.request_count(), 2u);
  json tool_message;
  for (const json& message : SentMessages(1)) {
    if (message.value("role", "") == "tool") tool_message = message;
  }
  EXPECT_EQ(tool_message.value("content", ""), masked) << SentMessages(1).dump();
  ExpectNoSecret("the next model request", model_.request(1).body);

  std::vector<json> errors = turn.Data("tool_error");
  ASSERT_EQ(errors.size(), 1u) << json(turn.events).dump();
  EXPECT_EQ(errors[0].value("error", ""), masked);
  ExpectNoSecret("the events", json(turn.events).dump());

  const std::string current = Stored("session/s1/current.jsonl");
  EXPECT_NE(current.find("Bearer ***"), std::string::npos) << current;
  ExpectNoSecret("current.jsonl", current);
  ExpectNoSecret("the archive", Stored("session/s1/archive/" + Today() + ".jsonl"));
}

// The gateway rejects the key and echoes it JSON-escaped, with the base
// URL's password percent-encoded; the turn's error events show neither.
TEST_F(SecretMaskE2E, KeyEchoedByTheGatewayIsMaskedInTheErrorEvents) {
  model_.Respond("POST", kChatPath,
                 FakeResponse::Json(R"j({"error":{"message":"Incorrect API key provided: sk-proj\/e2e+model-key-4711)j"
                                    R"j( (user gateway-user:gateway%2Dpassword-2342)"}})j",
                                    401));

  Turn turn = OpenAndRun("newSession", "s2", "hi");
  EXPECT_EQ(turn.status, "failed");
  std::vector<json> errors = turn.Data("error");
  ASSERT_FALSE(errors.empty()) << json(turn.events).dump();
  for (const json& error : errors) {
    const std::string text = error.value("error", "");
    EXPECT_NE(text.find("Incorrect API key provided: ***"), std::string::npos) << text;
    EXPECT_EQ(text.find("gateway%2Dpassword"), std::string::npos) << text;
  }
  ExpectNoSecret("the events", json(turn.events).dump());
}

// A model repeats the keys in a tool call's arguments and in its answer: no
// tool result mask sees the model's own words, yet the transcripts and
// getHistory must show them masked as the events do.
TEST_F(SecretMaskE2E, KeysTheModelRepeatsAreMaskedInTheTranscripts) {
  const std::string command = std::string("true ") + kSearchKey;
  model_.Enqueue("POST", kChatPath,
                 ChatToolCallsAnswer({{"c1", "shell_exec", json({{"action", "run"}, {"command", command}}).dump()}}));
  model_.Enqueue("POST", kChatPath,
                 ChatTextAnswer(std::string("Your key is ") + kModelKey + ", the gateway's gateway%2Dpassword-2342"));

  Turn turn = OpenAndRun("newSession", "s3", "which key?");
  ASSERT_EQ(turn.status, "completed") << json(turn.events).dump();

  const std::string current = Stored("session/s3/current.jsonl");
  EXPECT_NE(current.find("Your key is ***, the gateway's ***"), std::string::npos) << current;
  EXPECT_NE(current.find("true ***"), std::string::npos) << current;
  ExpectNoSecret("current.jsonl", current);
  ExpectNoSecret("the archive", Stored("session/s3/archive/" + Today() + ".jsonl"));
  ExpectNoSecret("getHistory",
                 Request({{"id", "h"}, {"method", "getHistory"}, {"params", {{"sessionId", "s3"}}}}).dump());
}

// A workspace file holds the model key where file_read cuts it: the read
// masks it before the cut, so neither the model, the events nor the
// transcripts see its first bytes, and the note, which the context manager's
// preview keeps, says its count is of the masked text.
TEST_F(SecretMaskE2E, KeyAcrossTheReadCutShowsNoHead) {
  const size_t limit = size_t{256} << 10;
  workspace_.WriteFile("big.txt", std::string(limit - 11, 'a') + kModelKey + std::string(4096, 'b'));
  model_.Enqueue("POST", kChatPath, ChatToolCallsAnswer({{"r1", "file_read", R"({"path":"big.txt"})"}}));
  model_.Enqueue("POST", kChatPath, ChatTextAnswer("done"));

  Turn turn = OpenAndRun("newSession", "s4", "read it");
  ASSERT_EQ(turn.status, "completed") << turn.Types().size() << " events";
  ASSERT_EQ(model_.request_count(), 2u);
  const std::string head = std::string(kModelKey).substr(0, 7);  // "sk-proj"
  const std::string events = json(turn.events).dump();
  EXPECT_NE(events.find("[file cut: only the first 262144 bytes of its text, with secrets masked, are shown; "
                        "the file holds 266255 bytes]"),
            std::string::npos);
  for (const auto& [what, text] : std::vector<std::pair<std::string, std::string>>{
           {"the events", events},
           {"the next model request", model_.request(1).body},
           {"current.jsonl", Stored("session/s4/current.jsonl")},
           {"the archive", Stored("session/s4/archive/" + Today() + ".jsonl")}}) {
    EXPECT_EQ(text.find(head), std::string::npos) << what << " shows the key's first bytes";
    ExpectNoSecret(what, text);
  }
}

// The host's own text comes back in answers: an id, a session id, an
// unknown method's name (a long one is written from the request's line).
// The server writes every '&' as "\u0026", so a key written in HTML
// character references reaches the mask with its ampersands JSON-escaped.
TEST_F(SecretMaskE2E, KeysInTheHostsTextAreMaskedInTheAnswers) {
  std::string references;
  for (const char c : std::string(kModelKey)) references += "&#" + std::to_string(c) + ";";
  const std::string long_name(5000, 'm');
  EXPECT_EQ(Request({{"id", references}, {"method", "newSession"}, {"params", {{"sessionId", "s-" + references}}}}),
            json({{"id", "***"}, {"result", {{"sessionId", "s-***"}}}}));
  EXPECT_EQ(Request({{"id", 2}, {"method", long_name + references}}),
            json({{"id", 2}, {"error", {{"code", -32601}, {"message", "unknown method: " + long_name + "***"}}}}));
  EXPECT_EQ(Request({{"id", 3}, {"method", references + long_name}}),
            json({{"id", 3}, {"error", {{"code", -32601}, {"message", "unknown method: ***" + long_name}}}}));
}

}  // namespace
}  // namespace kelvar_server
