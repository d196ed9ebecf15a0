/*
 * Tests the client against a local fake HTTP server. The tests check how the base URL becomes the
 * request path, which headers go out, and which answers are retried and how often. They also cover
 * the middleware, transport failures, credential masking in error texts, redirects to another
 * origin, cancellation during a retry pause and a base URL that does not parse. Each test builds
 * its Client from Options, which sets a key and a back-off of a millisecond or two so retries run
 * fast. The last tests cover the environment lookup and APIError formatting.
 */
#include "kelvar/model/openai_api/client.h"

#include <thread>

#include <gtest/gtest.h>

#include "kelvar/model/openai_api/api_error.h"
#include "platform/testing/fake_http_server.h"

namespace kelvar::model::openai_api {
namespace {

using platform::testing::FakeHttpServer;
using platform::testing::FakeResponse;
using platform::testing::FakeStream;

// Long enough to pass kMinSecretSize, so the masking code treats it as a secret.
constexpr char kKey[] = "sk-test-secret-key-0123456789";

class ClientTest : public ::testing::Test {
 protected:
  ClientOptions Options(std::string base_url) {
    ClientOptions options;
    options.base_url = std::move(base_url);
    options.api_key = kKey;
    // Keeps back-off pauses at 1–2 ms so retried cases finish quickly.
    options.backoff = Backoff{.initial = std::chrono::milliseconds(1), .max = std::chrono::milliseconds(2)};
    return options;
  }

  // POSTs and reads the whole accepted body.
  platform::Result<std::string> PostAndRead(const Client& client, const platform::cancel::Context& ctx) {
    auto body = client.Post(ctx, "chat/completions", R"({"x":1})", {});
    if (!body.ok()) return body.error();
    return (*body)->ReadAll();
  }

  platform::cancel::Context ctx_ = platform::cancel::Background();
  FakeHttpServer server_;
};

TEST_F(ClientTest, SendsHeadersAndBodyBelowTheBaseURL) {
  // "*" matches any path, so each case can check the path the server actually saw.
  server_.Respond("POST", "*", FakeResponse::Text("ok"));
  struct Case {
    std::string base;
    const char* path;
  } cases[] = {
      {server_.Url("/v1"), "/v1/chat/completions"},
      {server_.Url("/v1/"), "/v1/chat/completions"},
      {server_.Url("/api/v2?unused=1"), "/api/v2/chat/completions"},
      {server_.base_url(), "/chat/completions"},
  };
  for (const Case& c : cases) {
    ClientOptions options = Options(c.base);
    options.organization = "org-1";
    options.project = "proj-1";
    Client client(std::move(options));
    platform::http::Headers extra;
    extra.Set("x-request-id", "req-7");
    auto body = client.Post(ctx_, "chat/completions", R"({"model":"m"})", extra);
    ASSERT_TRUE(body.ok()) << body.error().text();
    EXPECT_EQ(*(*body)->ReadAll(), "ok");
    // Only the last request is inspected; earlier cases left theirs on the shared server.
    const auto req = server_.request(server_.request_count() - 1);
    EXPECT_EQ(req.path, c.path) << c.base;
    EXPECT_EQ(req.query, "");
    EXPECT_EQ(req.body, R"({"model":"m"})");
    EXPECT_EQ(req.Header("Authorization"), std::string("Bearer ") + kKey);
    EXPECT_EQ(req.Header("Content-Type"), "application/json");
    EXPECT_EQ(req.Header("OpenAI-Organization"), "org-1");
    EXPECT_EQ(req.Header("OpenAI-Project"), "proj-1");
    EXPECT_EQ(req.Header("X-Request-Id"), "req-7");
  }

  // Without a key no authorization goes out.
  Client anonymous(ClientOptions{.base_url = server_.base_url()});
  ASSERT_TRUE(PostAndRead(anonymous, ctx_).ok());
  EXPECT_FALSE(server_.request(server_.request_count() - 1).headers.Has("Authorization"));
}

TEST_F(ClientTest, RetriesAsTheAnswersAsk) {
  const std::string path = "/v1/chat/completions";
  struct Case {
    const char* name;
    std::vector<FakeResponse> answers;
    size_t want_requests;
    std::string want;  // the body read, or the error text with {url} for the request URL
  } cases[] = {
      {"overload then success",
       {FakeResponse::Json("{}", 503).WithHeader("Retry-After-Ms", "1"), FakeResponse::Text("data")},
       2,
       "data"},
      {"rate limit twice without hints",
       {FakeResponse::Json("{}", 429), FakeResponse::Json("{}", 429), FakeResponse::Text("data")},
       3,
       "data"},
      {"client errors are final",
       {FakeResponse::Json(R"({"error":{"message":"bad"}})", 400)},
       1,
       R"(POST "{url}": 400 Bad Request {"message":"bad"})"},
      {"the server forbids a retry",
       {FakeResponse::Json(R"({"error":"down"})", 503).WithHeader("x-should-retry", "false")},
       1,
       R"(POST "{url}": 503 Service Unavailable "down")"},
      {"the server asks for a retry",
       {FakeResponse::Json("{}", 401).WithHeader("x-should-retry", "true"), FakeResponse::Text("data")},
       2,
       "data"},
      {"retries run out",
       {FakeResponse::Json("{}", 500), FakeResponse::Json("{}", 500), FakeResponse::Json("{}", 500),
        FakeResponse::Json(R"({"note":"no error member"})", 502)},
       4,
       R"(POST "{url}": 502 Bad Gateway )"},
  };
  for (const Case& c : cases) {
    FakeHttpServer server;
    for (const FakeResponse& answer : c.answers) server.Enqueue("POST", path, answer);
    Client client(Options(server.Url("/v1")));
    auto got = PostAndRead(client, ctx_);
    std::string want = c.want;
    // 5 is the length of "{url}".
    if (size_t at = want.find("{url}"); at != std::string::npos) want.replace(at, 5, server.Url(path));
    EXPECT_EQ(got.ok() ? *got : got.error().text(), want) << c.name;
    EXPECT_EQ(server.request_count(), c.want_requests) << c.name;
    if (!got.ok()) {
      // Every failing case here ends in an APIError, so each must carry its code.
      EXPECT_TRUE(got.error().Is(kAPIErrorCode)) << c.name;
    }
  }
}

TEST_F(ClientTest, MiddlewareWrapsEveryAttempt) {
  // Without the middleware the 202 would be accepted after one attempt; the middleware's mark
  // forces a second.
  server_.Enqueue("POST", "*", FakeResponse::Text("first", 202));
  server_.Enqueue("POST", "*", FakeResponse::Text("second", 200));
  ClientOptions options = Options(server_.base_url());
  int attempts = 0;
  options.middleware = [&](const platform::http::Request& request, const RoundTrip& next) {
    ++attempts;
    auto answer = next(request);
    if (answer.ok() && answer->head.status != 200) answer->head.headers.Set("x-should-retry", "true");
    return answer;
  };
  Client client(std::move(options));
  EXPECT_EQ(*PostAndRead(client, ctx_), "second");
  EXPECT_EQ(attempts, 2);
}

TEST_F(ClientTest, TransportFailuresAreRetriedThenReported) {
  // A port that nothing listens on: take one from a server that is gone.
  std::string dead;
  {
    // The server is destroyed at the end of the block, leaving its port unused.
    FakeHttpServer gone;
    dead = gone.Url("/v1");
  }
  Client client(Options(dead));
  auto got = PostAndRead(client, ctx_);
  ASSERT_FALSE(got.ok());
  // Only the prefix is checked, since the transport's own error text follows it.
  EXPECT_EQ(got.error().text().rfind("POST \"" + dead + "/chat/completions\": ", 0), 0u) << got.error().text();
}

// A gateway echoes what it was sent in its own forms: a key with "/" comes
// back JSON-escaped, the base URL's password percent-encoded.
TEST_F(ClientTest, ErrorsNeverShowCredentials) {
  constexpr char kSlashKey[] = "sk-proj/slash+key-0123456789";
  constexpr char kOther[] = "search-key-of-the-program";
  struct Case {
    const char* name;
    std::string echoed;  // JSON text inside the gateway's error message
  } cases[] = {
      {"key as it is", std::string("key ") + kSlashKey},
      {"key JSON-escaped", R"(key sk-proj\/slash+key-0123456789)"},
      {"password percent-encoded", "auth user:gateway%2Dpassword"},
      {"password as it is", "auth user:gateway-password"},
      {"a secret of the program", std::string("other ") + kOther},
  };
  std::string base = server_.Url("/v1");
  // Inserts user information right after "//", giving the base URL a user and password to mask.
  base.replace(base.find("//") + 2, 0, "user:gateway-password@");
  ClientOptions options = Options(base);
  options.api_key = kSlashKey;
  // No retries, so each case makes exactly one request.
  options.max_retries = 0;
  auto program = std::make_shared<platform::text::KnownSecrets>(MakeKnownSecrets());
  program->Add(kOther);
  options.secrets = program;
  Client client(std::move(options));
  for (const Case& c : cases) {
    // Wraps the echoed text in a 401's error message so it reaches APIError's text.
    server_.Enqueue("POST", "*", FakeResponse::Json(R"({"error":{"message":"Incorrect: )" + c.echoed + R"("}})", 401));
    auto got = PostAndRead(client, ctx_);
    ASSERT_FALSE(got.ok()) << c.name;
    const std::string text = got.error().text();
    EXPECT_NE(text.find(R"("message":"Incorrect: )"), std::string::npos) << c.name << ": " << text;
    // Neither the raw nor the percent-encoded forms of the key, password or program secret may
    // appear.
    for (const char* secret : {"slash+key", "gateway-password", "gateway%2Dpassword", kOther}) {
      EXPECT_EQ(text.find(secret), std::string::npos) << c.name << ": " << text;
    }
    EXPECT_NE(text.find("***"), std::string::npos) << c.name << ": " << text;
    // The URL's user information must read "***" in the quoted request URL.
    EXPECT_NE(text.find("http://***@127.0.0.1"), std::string::npos) << c.name << ": " << text;
  }
}

// A gateway that sends the call on to another origin (here: the same host,
// another port) never hands that one the key.
TEST_F(ClientTest, RedirectsTakeTheKeyToNoOtherOrigin) {
  FakeHttpServer other;
  other.Respond("*", "*", FakeResponse::Text("moved"));
  ClientOptions options = Options(server_.Url("/v1"));
  options.organization = "org-1";
  Client client(std::move(options));
  for (int code : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(code);
    // Each redirect points at the other server's port, a different origin on the same host.
    server_.Enqueue("POST", "/v1/chat/completions", FakeResponse::Redirect(other.Url("/v1/chat/completions"), code));
    auto got = PostAndRead(client, ctx_);
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(*got, "moved");
    const auto there = other.request(other.request_count() - 1);
    EXPECT_FALSE(there.headers.Has("Authorization"));
    EXPECT_FALSE(there.headers.Has("OpenAI-Organization"));
    // The header must survive only 307 and 308, the codes that keep the method and body of a POST.
    EXPECT_EQ(there.Header("Content-Type"), code == 307 || code == 308 ? "application/json" : "");
  }
  // One request per redirect code reached the other server.
  EXPECT_EQ(other.request_count(), 5u);
}

TEST_F(ClientTest, CancellationEndsTheRetryPause) {
  // A 30-second hinted pause, long enough that only cancellation can end the test quickly.
  server_.Respond("POST", "*", FakeResponse::Json("{}", 503).WithHeader("Retry-After-Ms", "30000"));
  Client client(Options(server_.base_url()));
  auto [ctx, cancel] = platform::cancel::WithCancel(ctx_);
  std::thread canceller([&, cancel = cancel] {
    // Cancels only after the first request arrived, so the client is in or about to enter its
    // pause.
    server_.WaitForRequests(1);
    cancel();
  });
  auto got = PostAndRead(client, ctx);
  canceller.join();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(), "context canceled");
  // The pause was cut short before any second attempt.
  EXPECT_EQ(server_.request_count(), 1u);
}

TEST_F(ClientTest, InvalidBaseURLFailsEveryRequest) {
  // The \x01 control character makes the URL fail to parse.
  Client client(Options("http://host/\x01v1"));
  auto got = PostAndRead(client, ctx_);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(), "invalid base url: invalid control character in URL");
}

TEST(ClientOptionsTest, FromEnvironment) {
  std::map<std::string, std::string> env = {
      {"OPENAI_BASE_URL", "http://gw/v1"}, {"OPENAI_API_KEY", "k"}, {"OPENAI_ORG_ID", "o"}};
  ClientOptions options = ClientOptionsFromEnvironment([&](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
  EXPECT_EQ(options.base_url, "http://gw/v1");
  EXPECT_EQ(options.api_key, "k");
  EXPECT_EQ(options.organization, "o");
  EXPECT_EQ(options.project, std::nullopt);
  // With nothing set, the base URL falls back to kDefaultBaseURL.
  EXPECT_EQ(ClientOptionsFromEnvironment([](const char*) { return std::nullopt; }).base_url, kDefaultBaseURL);
}

TEST(APIErrorTest, QuotesLikeAnErrorText) {
  // A JSON null member appears as the raw text "null", and the URL's "u:p" reads "***".
  EXPECT_EQ(APIError("POST", "https://u:p@h/v1/x", 418, R"({"error":null})").text(),
            "POST \"https://***@h/v1/x\": 418 I'm a teapot null");
  // 599 has no reason phrase and the body is no JSON object, so both slots stay empty between the
  // spaces.
  EXPECT_EQ(APIError("POST", "https://h/x", 599, "not json").text(), "POST \"https://h/x\": 599  ");
}

}  // namespace
}  // namespace kelvar::model::openai_api
