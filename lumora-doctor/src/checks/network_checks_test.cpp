// The checks that talk to the gateway and the registry, against a fake server.

#include <future>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumora-doctor/src/checks/gateway.h"
#include "lumora-doctor/src/checks/models.h"
#include "lumora-doctor/src/checks/registry_probe.h"
#include "platform/testing/fake_http_server.h"

namespace lumora_doctor::checks {
namespace {

using platform::testing::FakeHttpServer;
using platform::testing::FakeResponse;
using platform::testing::FakeStream;
using report::CheckStatus;
using std::chrono::milliseconds;
using ::testing::HasSubstr;

// Builds auth with the token "tok" and the base URL of the fake server plus `suffix`, "/llm/" by
// default.
host::LoadedAuth AuthFor(const FakeHttpServer& server, const std::string& suffix = "/llm/") {
  return host::LoadedAuth{"/auth.json", host::StoredAuth{"tok", {}, {}, {}}, server.Url(suffix)};
}

// 2xx passes. 400, 403 and 404 each get their own hint. Any other status, such as 402 or the
// unnamed 599, gets the generic network hint.
TEST(GatewayCheckTest, StatusesAndHints) {
  struct Case {
    int status;
    report::CheckStatus want;
    std::string detail_end;
    std::string hint_part;
  } cases[] = {
      {204, report::CheckStatus::kPass, "-> 204 No Content", ""},
      {400, report::CheckStatus::kFail, "-> 400 Bad Request", "verify the configured model (gpt-5.5-ops)"},
      {403, report::CheckStatus::kFail, "-> 403 Forbidden", "Authentication was rejected"},
      {404, report::CheckStatus::kFail, "-> 404 Not Found", "Gateway endpoint was not found"},
      {402, report::CheckStatus::kFail, "-> 402 Payment Required", "Check network/proxy, VPN"},
      {599, report::CheckStatus::kFail, "-> 599 <unknown status code>", "Check network/proxy, VPN"},
  };
  for (const Case& c : cases) {
    FakeHttpServer server;
    // A 300-character body lets each failing row show that its error keeps only the first 200
    // characters.
    server.Respond("POST", "/llm/v1/chat/completions", FakeResponse::Text(std::string(300, 'e'), c.status));
    // The "/llm///" suffix checks that trailing slashes are dropped, since the detail shows
    // "/llm/v1/chat/completions".
    report::CheckResult r = CheckGateway(AuthFor(server, "/llm///"), milliseconds(15000));
    EXPECT_EQ(r.status, c.want) << c.status;
    EXPECT_EQ(r.detail, "POST " + server.Url("/llm") + "/v1/chat/completions " + c.detail_end);
    if (c.want == report::CheckStatus::kFail) {
      EXPECT_EQ(r.error, std::string(200, 'e'));
      EXPECT_THAT(r.remediation_hint.value_or(""), HasSubstr(c.hint_part));
    }
  }
}

// The refused key quoted where the row's cut falls is masked whole, never
// cut into a piece no later mask knows.
TEST(GatewayCheckTest, AQuotedKeyIsMaskedBeforeTheErrorIsCut) {
  const std::string key = "lm-0123456789abcdef0123456789abcdef01234";
  FakeHttpServer server;
  server.Respond("POST", "/llm/v1/chat/completions",
                 FakeResponse::Text(std::string(195, 'e') + key + " is not a valid key", 401));
  host::LoadedAuth auth = AuthFor(server);
  auth.auth.token = key;
  // 195 'e's plus the masked key give "...(redacted)". The cut at 200 keeps 195 'e's and the five
  // characters "(reda", with no piece of the key left.
  EXPECT_EQ(CheckGateway(auth, milliseconds(15000)).error, std::string(195, 'e') + "(reda");
}

TEST(GatewayCheckTest, TimeoutAndRefusedConnectionNameTheirKind) {
  FakeHttpServer server;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The handler holds back its reply until it is released or 10 seconds pass, so no response head
  // arrives within the check's limit.
  server.Handle("POST", "/llm/v1/chat/completions", [released](const platform::testing::RecordedRequest&) {
    released.wait_for(std::chrono::seconds(10));  // no head until the check gave up
    return platform::testing::FakeReply(FakeResponse::Json("{}"));
  });
  // The 300 ms limit runs out while the handler waits, so the failure kind is timeout.
  report::CheckResult slow = CheckGateway(AuthFor(server), milliseconds(300));
  // Released only after the check returned, so the server thread can finish its reply.
  release.set_value();
  EXPECT_EQ(slow.status, report::CheckStatus::kFail);
  EXPECT_THAT(slow.detail, ::testing::EndsWith("failed (inner_kind=timeout)"));
  // The error starts with the kind, then " | " and the error chain.
  EXPECT_THAT(slow.error.value_or(""), ::testing::StartsWith("inner_kind=timeout | "));

  // The test expects nothing to listen on loopback port 1, so the connection is refused and the
  // kind is connect.
  host::LoadedAuth closed{"/a", host::StoredAuth{"tok", {}, {}, {}}, "http://127.0.0.1:1/llm"};
  report::CheckResult refused = CheckGateway(closed, milliseconds(5000));
  EXPECT_EQ(refused.detail, "POST http://127.0.0.1:1/llm/v1/chat/completions failed (inner_kind=connect)");
  EXPECT_EQ(refused.remediation_hint, "Verify network/proxy/VPN and that the base_url in auth.json is reachable");
}

TEST(ModelListingTest, ErrorsAndIds) {
  FakeHttpServer server;
  std::string url = server.Url("/llm") + "/v1/models";
  // The "/llm///" base checks that trailing slashes are trimmed before "/v1/models" is appended.
  auto list = [&] { return ListGatewayModels(server.Url("/llm///"), "tok", milliseconds(10000)); };

  server.Enqueue("GET", "/llm/v1/models", FakeResponse::Json(R"({"data":[{"id":"gpt-4.1"},{"id":"o3"}],"x":1})"));
  auto ok = list();
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, (std::vector<std::string>{"gpt-4.1", "o3"}));
  // The token goes out both as the bearer value and as x-api-key; only the latter is checked here.
  EXPECT_EQ(server.request(0).Header("x-api-key"), "tok");
  // What the shared parser takes is a list: a lone surrogate or invalid
  // UTF-8 in an id reads as U+FFFD.
  server.Enqueue("GET", "/llm/v1/models",
                 FakeResponse::Json(R"({"data":[{"id":"gpt-\ud800"},{"id":"o)"
                                    "\xff"
                                    R"("}]})"));
  auto odd = list();
  ASSERT_TRUE(odd.ok()) << odd.error().text();
  EXPECT_EQ(*odd, (std::vector<std::string>{"gpt-\xef\xbf\xbd", "o\xef\xbf\xbd"}));

  // Each case is an answer that must turn into exactly one error message.
  struct Case {
    FakeResponse answer;
    std::string want;
  } cases[] = {
      {FakeResponse::Json(R"({"data":[]})"), "gateway returned no models"},
      {FakeResponse::Text(std::string(5000, 'h'), 404), url + " -> 404 Not Found: " + std::string(200, 'h')},
      {FakeResponse::Text("OK"), "parse /v1/models response: OK"},
      {FakeResponse::Json(R"({"data":[{"id":7}]})"), R"(parse /v1/models response: {"data":[{"id":7}]})"},
      // The library alone would stop at the NUL and call the first part the answer.
      {FakeResponse::Json(std::string(R"({"data":[]})") + '\0' + R"({"data":[{"id":"x"}]})"),
       std::string(R"(parse /v1/models response: {"data":[]})") + '\0' + R"({"data":[{"id":"x"}]})"},
  };
  for (const Case& c : cases) {
    server.Enqueue("GET", "/llm/v1/models", c.answer);
    auto r = list();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), c.want);
  }
  // A body that breaks off counts as empty text, not as a failed request.
  server.Enqueue("GET", "/llm/v1/models", FakeStream().Status(502).Write("partial").CutShort());
  EXPECT_EQ(list().error().message(), url + " -> 502 Bad Gateway: ");
  server.Enqueue("GET", "/llm/v1/models",
                 FakeStream().WithHeader("Content-Type", "application/json").Write("{").CutShort());
  EXPECT_EQ(list().error().message(), "parse /v1/models response: ");

  // The newline makes "Bearer a\nb" an invalid header value, so nothing is sent and only "GET URL"
  // remains.
  auto unsendable = ListGatewayModels(server.Url("/llm"), "a\nb", milliseconds(1000));
  EXPECT_EQ(unsendable.error().message(), "GET " + url);
}

// The token quoted where the 200-character preview ends is masked whole,
// in a refusal and in an answer that is no model list alike.
TEST(ModelListingTest, AQuotedTokenIsMaskedBeforeThePreviewIsCut) {
  FakeHttpServer server;
  const std::string token = "lm-0123456789abcdef0123456789abcdef01234";
  // 190 'q's plus the 40-byte token are masked to 190 'q's plus "(redacted)", exactly 200
  // characters, so " rejected" falls past the preview.
  const std::string quoted = std::string(190, 'q') + token + " rejected";
  const std::string url = server.Url("/llm") + "/v1/models";
  const std::pair<FakeResponse, std::string> cases[] = {
      {FakeResponse::Text(quoted, 401), url + " -> 401 Unauthorized: " + std::string(190, 'q') + "(redacted)"},
      {FakeResponse::Text(quoted), "parse /v1/models response: " + std::string(190, 'q') + "(redacted)"},
  };
  for (const auto& [answer, want] : cases) {
    server.Enqueue("GET", "/llm/v1/models", answer);
    auto r = ListGatewayModels(server.Url("/llm"), token, milliseconds(10000));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), want);
  }
}

TEST(ModelListingTest, PickModel) {
  // "codex" is searched before "gpt", with case ignored, so the last id wins here.
  EXPECT_EQ(PickModel({"gpt-4.1", "o3", "GPT-5-Codex"}), "GPT-5-Codex");
  EXPECT_EQ(PickModel({"claude-x", "llama-y"}), "claude-x");
  // "gpt-codex" beats the earlier "my-gpt" because the whole list is searched for "codex" before
  // any id is tried for "gpt".
  EXPECT_EQ(PickModel({"my-gpt", "gpt-codex"}), "gpt-codex");
  // With no codex id, the first id containing "gpt" wins regardless of case.
  EXPECT_EQ(PickModel({"o3", "GPT-4"}), "GPT-4");
}

// Any status, 404 included, proves the registry answered and passes.
TEST(RegistryProbeTest, AnyStatusIsReachable) {
  FakeHttpServer server;
  server.Respond("*", "/@openai/codex", FakeResponse::Text("", 404));
  report::CheckResult r = CheckRegistry(server.Url("/@openai/codex"), milliseconds(10000));
  EXPECT_EQ(r.status, report::CheckStatus::kPass);
  EXPECT_THAT(r.detail, ::testing::StartsWith("HEAD " + server.Url("/@openai/codex") + " -> 404 in "));
  // The probe must use HEAD, not GET.
  EXPECT_EQ(server.request(0).method, "HEAD");
}

}  // namespace
}  // namespace lumora_doctor::checks
