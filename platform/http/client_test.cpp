#include "platform/http/client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/cancel/context.h"
#include "platform/http/error_kind.h"
#include "platform/http/sse_reader.h"
#include "platform/testing/fake_http_server.h"

namespace platform::http {
namespace {

using platform::testing::FakeHttpServer;
using platform::testing::FakeResponse;
using platform::testing::FakeStream;
using platform::testing::RecordedRequest;
using platform::testing::StallGate;
using std::chrono::milliseconds;

// gzip of "hello, gzip world\n" repeated 20 times.
const std::string kGzipBody(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xcb\x48\xcd\xc9\xc9\xd7\x51\x48\xaf\xca\x2c\x50\x28\xcf\x2f\xca"
    "\x49\xe1\xca\x18\x15\xa1\x81\x08\x00\x74\x49\x7a\x09\x68\x01\x00\x00",
    43);

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  void Set(const char* name, const std::string& value) {
    Save(name);
    setenv(name, value.c_str(), 1);
  }
  void Unset(const char* name) {
    Save(name);
    unsetenv(name);
  }
  ~ScopedEnv() {
    for (auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  void Save(const char* name) {
    const char* v = std::getenv(name);
    saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Reads a streamed body through an SseReader; stops at the first error.
struct SseResult {
  std::vector<std::string> data;
  std::optional<Error> error;
};

SseResult ReadEvents(BodyStream& stream, size_t stop_after = SIZE_MAX) {
  SseResult out;
  SseReader reader;
  while (out.data.size() < stop_after) {
    auto chunk = stream.ReadChunk();
    if (!chunk.ok()) {
      out.error = chunk.error();
      break;
    }
    if (chunk->empty()) {
      reader.End();
    } else {
      reader.Feed(*chunk);
    }
    while (auto e = reader.Next()) out.data.push_back(e->data);
    if (chunk->empty()) break;
  }
  return out;
}

// A port nothing listens on (a server that was just stopped).
int ClosedPort() {
  FakeHttpServer gone;
  return gone.port();
}

TEST(ClientTest, GetSendsHeadersAndReadsTheAnswer) {
  FakeHttpServer server;
  server.Respond("GET", "/items",
                 FakeResponse::Json(R"({"ok":true})").WithHeader("Set-Cookie", "a=1").WithHeader("Set-Cookie", "b=2"));
  Client client;
  Request req{.url = server.Url("/items?x=1&y=a%20b"), .headers = {{"X-Request-Id", "r-1"}, {"Accept", "*/*"}}};
  auto r = client.Do(cancel::Background(), req);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->reason, "OK");
  EXPECT_EQ(r->body, R"({"ok":true})");
  EXPECT_EQ(r->headers.Get("content-type"), "application/json");
  EXPECT_EQ(r->headers.Values("set-cookie"), (std::vector<std::string>{"a=1", "b=2"}));
  EXPECT_EQ(r->url, req.url);
  EXPECT_FALSE(r->truncated);

  auto seen = server.request(0);
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.path, "/items");
  EXPECT_EQ(seen.query, "x=1&y=a%20b");
  EXPECT_EQ(seen.Param("y"), "a b");
  EXPECT_EQ(seen.Header("X-Request-Id"), "r-1");
  EXPECT_EQ(seen.Header("Accept"), "*/*");
  EXPECT_EQ(seen.Header("User-Agent"), "lumora-tools");
  EXPECT_EQ(seen.Header("Accept-Encoding"), "gzip");
}

TEST(ClientTest, PostSendsTheBodyAndOnlyTheCallersHeaders) {
  FakeHttpServer server;
  server.Respond("*", "/echo", FakeResponse::Text("done", 201));
  Client client(ClientOptions{.user_agent = ""});
  std::string big = Repeat("0123456789", 300000);  // 3 MB, large enough for "Expect: 100-continue"
  struct Case {
    std::string method, body;
    std::string want_length;
  };
  const Case cases[] = {
      {"POST", R"({"a":1})", "7"}, {"PUT", "raw", "3"}, {"PATCH", "", "0"},
      {"POST", "", "0"},           {"DELETE", "", ""},  {"POST", big, std::to_string(big.size())},
  };
  for (const Case& c : cases) {
    size_t before = server.request_count();
    auto r = client.Do(cancel::Background(), Request{.method = c.method, .url = server.Url("/echo"), .body = c.body});
    ASSERT_TRUE(r.ok()) << c.method << ": " << r.error().text();
    EXPECT_EQ(r->status, 201);
    EXPECT_EQ(r->reason, "Created");
    auto seen = server.request(before);
    EXPECT_EQ(seen.method, c.method);
    EXPECT_EQ(seen.body, c.body) << c.method;
    EXPECT_EQ(seen.Header("Content-Length"), c.want_length) << c.method;
    // Nothing the caller did not ask for: no default type, accept, expect or agent.
    EXPECT_FALSE(seen.headers.Has("Content-Type")) << c.method;
    EXPECT_FALSE(seen.headers.Has("Accept")) << c.method;
    EXPECT_FALSE(seen.headers.Has("Expect")) << c.method;
    EXPECT_FALSE(seen.headers.Has("User-Agent")) << c.method;
  }
  auto typed = client.Do(cancel::Background(), Request{.method = "POST",
                                                       .url = server.Url("/echo"),
                                                       .headers = {{"Content-Type", "application/json"}},
                                                       .body = "{}"});
  ASSERT_TRUE(typed.ok());
  EXPECT_EQ(server.requests().back().Header("Content-Type"), "application/json");
}

TEST(ClientTest, StatusCodesAreAnswersNotErrors) {
  FakeHttpServer server;
  server.Respond("GET", "/missing", FakeResponse::Text("nope", 404));
  server.Respond("HEAD", "/head", FakeResponse::Text("ignored body", 200));
  Client client;
  auto r = client.Do(cancel::Background(), Request{.url = server.Url("/missing")});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(r->reason, "Not Found");
  EXPECT_EQ(r->body, "nope");

  auto head = client.Do(cancel::Background(), Request{.method = "HEAD", .url = server.Url("/head")});
  ASSERT_TRUE(head.ok()) << head.error().text();
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->body, "");
}

TEST(ClientTest, BodyCapKeepsTheFirstBytesAndTellsWhetherThereWasMore) {
  FakeHttpServer server;
  server.Respond("GET", "/body", FakeResponse::Text(std::string(100, 'x')));
  Client client;
  auto cut = client.Do(cancel::Background(), Request{.url = server.Url("/body")}, 10);
  ASSERT_TRUE(cut.ok());
  EXPECT_EQ(cut->body, std::string(10, 'x'));
  EXPECT_TRUE(cut->truncated);
  auto exact = client.Do(cancel::Background(), Request{.url = server.Url("/body")}, 100);
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ(exact->body.size(), 100u);
  EXPECT_FALSE(exact->truncated);
}

TEST(ClientTest, StreamedEventsArriveBeforeTheStreamEnds) {
  FakeHttpServer server;
  auto gate = std::make_shared<StallGate>();
  server.Respond("POST", "/v1/chat/completions",
                 FakeStream().Event(R"({"n":1})").Event(R"({"n":2})", milliseconds(20)).Stall(gate).Event("[DONE]"));
  Client client;
  auto stream = client.Open(cancel::Background(),
                            Request{.method = "POST", .url = server.Url("/v1/chat/completions"), .body = "{}"});
  ASSERT_TRUE(stream.ok()) << stream.error().text();
  EXPECT_EQ((*stream)->head().status, 200);
  EXPECT_EQ((*stream)->head().headers.Get("Content-Type"), "text/event-stream");
  // Both events come while the server is still holding the stream open.
  SseResult first = ReadEvents(**stream, 2);
  EXPECT_EQ(first.data, (std::vector<std::string>{R"({"n":1})", R"({"n":2})"}));
  gate->Release();
  SseResult rest = ReadEvents(**stream);
  EXPECT_FALSE(rest.error.has_value()) << rest.error->text();
  EXPECT_EQ(rest.data, (std::vector<std::string>{"[DONE]"}));
  EXPECT_EQ((*stream)->ReadChunk().value(), "");  // stays at the end
}

TEST(ClientTest, StreamReadsAreBoundedByOneNetworkRead) {
  FakeHttpServer server;
  std::string block = std::string(1 << 20, 'z');
  FakeStream big;
  for (int i = 0; i < 8; ++i) big.Write(block);
  server.Respond("GET", "/big", big.WithHeader("Content-Type", "application/octet-stream"));
  Client client;
  auto stream = client.Open(cancel::Background(), Request{.url = server.Url("/big")});
  ASSERT_TRUE(stream.ok());
  size_t total = 0, largest = 0;
  while (true) {
    auto chunk = (*stream)->ReadChunk();
    ASSERT_TRUE(chunk.ok()) << chunk.error().text();
    if (chunk->empty()) break;
    total += chunk->size();
    largest = std::max(largest, chunk->size());
  }
  EXPECT_EQ(total, 8u << 20);
  EXPECT_LE(largest, 64u * 1024);

  // Read and ReadAll take exactly what they are asked for.
  auto again = client.Open(cancel::Background(), Request{.url = server.Url("/big")});
  ASSERT_TRUE(again.ok());
  char buf[7];
  EXPECT_EQ((*again)->Read(buf, sizeof buf).value(), 7u);
  EXPECT_EQ((*again)->ReadAll(1000).value().size(), 1000u);
  (*again)->Close();
  EXPECT_EQ((*again)->ReadChunk().value(), "");
}

TEST(ClientTest, TimeLimitCoversTheBody) {
  FakeHttpServer server;
  auto gate = std::make_shared<StallGate>();
  server.Respond("GET", "/stall", FakeStream().Event("first").Stall(gate));
  Client client(ClientOptions{.timeout = milliseconds(1000)});

  auto stream = client.Open(cancel::Background(), Request{.url = server.Url("/stall")});
  ASSERT_TRUE(stream.ok()) << stream.error().text();  // the head came in time
  SseResult got = ReadEvents(**stream);
  EXPECT_EQ(got.data, std::vector<std::string>{"first"});
  ASSERT_TRUE(got.error.has_value());
  EXPECT_EQ(ErrorKind(*got.error), "timeout");
  EXPECT_EQ(got.error->text(),
            "GET \"" + server.Url("/stall") + "\": request timed out after 1s while reading the response body");
  // The error sticks.
  EXPECT_EQ(ErrorKind((*stream)->ReadChunk().error()), "timeout");

  // Do, and a per-request limit that overrides the client's.
  auto whole = client.Do(cancel::Background(), Request{.url = server.Url("/stall"), .timeout = milliseconds(100)});
  ASSERT_FALSE(whole.ok());
  EXPECT_TRUE(whole.error().Is(kErrTimeout));
  EXPECT_NE(whole.error().text().find("after 100ms"), std::string::npos) << whole.error().text();
  gate->Release();
}

TEST(ClientTest, CancellingTheContextAbortsAStalledStream) {
  FakeHttpServer server;
  auto gate = std::make_shared<StallGate>();
  server.Respond("GET", "/stall", FakeStream().Event("first").Stall(gate).Event("never"));
  Client client;
  auto [ctx, cancel] = cancel::WithCancel(cancel::Background());
  auto stream = client.Open(ctx, Request{.url = server.Url("/stall")});
  ASSERT_TRUE(stream.ok());
  EXPECT_EQ(ReadEvents(**stream, 1).data, std::vector<std::string>{"first"});
  std::thread canceller([&, cancel = cancel] {
    gate->WaitStalled();
    cancel();
  });
  SseResult got = ReadEvents(**stream);  // blocks in the stall until cancelled
  canceller.join();
  EXPECT_TRUE(got.data.empty());
  ASSERT_TRUE(got.error.has_value());
  EXPECT_EQ(got.error->text(), "GET \"" + server.Url("/stall") + "\": context canceled");
  EXPECT_TRUE(got.error->Is(kCanceled));
  EXPECT_EQ(ErrorKind(*got.error), "other");
  EXPECT_TRUE(gate->WaitClientGone());  // the connection was dropped
}

TEST(ClientTest, ContextDeadlineIsATimeout) {
  FakeHttpServer server;
  auto gate = std::make_shared<StallGate>();
  server.Respond("GET", "/stall", FakeStream().Stall(gate));
  auto [ctx, cancel] = cancel::WithTimeout(cancel::Background(), milliseconds(100));
  auto r = Client().Do(ctx, Request{.url = server.Url("/stall")});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "GET \"" + server.Url("/stall") + "\": context deadline exceeded");
  EXPECT_EQ(ErrorKind(r.error()), "timeout");

  // An already-ended context sends nothing.
  auto [done, cancel_done] = cancel::WithCancel(cancel::Background());
  cancel_done();
  size_t before = server.request_count();
  EXPECT_TRUE(Client().Do(done, Request{.url = server.Url("/stall")}).error().Is(kCanceled));
  gate->Release();
  EXPECT_EQ(server.request_count(), before);
}

TEST(ClientTest, DroppedStreamIsABodyError) {
  FakeHttpServer server;
  server.Respond("GET", "/drop", FakeStream().Event("a").Event("b").CutShort());
  auto stream = Client().Open(cancel::Background(), Request{.url = server.Url("/drop")});
  ASSERT_TRUE(stream.ok());
  SseResult got = ReadEvents(**stream);
  EXPECT_EQ(got.data, (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(got.error.has_value());
  EXPECT_EQ(ErrorKind(*got.error), "body") << got.error->text();
}

TEST(ClientTest, FollowsRedirectsUpToTen) {
  FakeHttpServer server;
  for (int i = 0; i < 11; ++i) {
    server.Respond("GET", "/hop" + std::to_string(i), FakeResponse::Redirect("/hop" + std::to_string(i + 1)));
  }
  server.Respond("GET", "/hop11", FakeResponse::Text("arrived"));
  Client client;

  auto ten = client.Do(cancel::Background(), Request{.url = server.Url("/hop1")});
  ASSERT_TRUE(ten.ok()) << ten.error().text();
  EXPECT_EQ(ten->body, "arrived");
  EXPECT_EQ(ten->url, server.Url("/hop11"));

  auto eleven = client.Do(cancel::Background(), Request{.url = server.Url("/hop0")});
  ASSERT_FALSE(eleven.ok());
  EXPECT_EQ(eleven.error().text(), "GET \"" + server.Url("/hop11") + "\": stopped after 10 redirects");
  EXPECT_EQ(ErrorKind(eleven.error()), "other");

  Client manual(ClientOptions{.follow_redirects = false});
  auto raw = manual.Do(cancel::Background(), Request{.url = server.Url("/hop0")});
  ASSERT_TRUE(raw.ok());
  EXPECT_EQ(raw->status, 302);
  EXPECT_EQ(raw->headers.Get("Location"), "/hop1");
}

TEST(ClientTest, RedirectMethodsFollowTheStatus) {
  FakeHttpServer server;
  server.Respond("*", "/found", FakeResponse::Redirect("/target", 302));
  server.Respond("*", "/temporary", FakeResponse::Redirect("/target", 307));
  server.Respond("*", "/target", FakeResponse::Text("ok"));
  Client client;
  Request post{.method = "POST", .url = server.Url("/found"), .headers = {{"Content-Type", "text/plain"}}, .body = "b"};
  ASSERT_TRUE(client.Do(cancel::Background(), post).ok());
  auto after_302 = server.requests().back();
  EXPECT_EQ(after_302.method, "GET");
  EXPECT_EQ(after_302.body, "");
  EXPECT_FALSE(after_302.headers.Has("Content-Type"));

  post.url = server.Url("/temporary");
  ASSERT_TRUE(client.Do(cancel::Background(), post).ok());
  auto after_307 = server.requests().back();
  EXPECT_EQ(after_307.method, "POST");
  EXPECT_EQ(after_307.body, "b");
}

// Credentials stay with the origin they were given for: here two servers on
// one host, told apart by their ports, for every redirect status. Once the
// request has left, a hop back to the first origin gets none either.
TEST(ClientTest, RedirectsTakeNoCredentialsToAnotherOrigin) {
  FakeHttpServer first, other;
  other.Respond("*", "/there", FakeResponse::Text("other"));
  other.Respond("*", "/back", FakeResponse::Redirect(first.Url("/here")));
  first.Respond("*", "/same", FakeResponse::Redirect("/here"));
  first.Respond("*", "/round", FakeResponse::Redirect(other.Url("/back")));
  first.Respond("*", "/here", FakeResponse::Text("here"));
  const Headers sent{{"Authorization", "Bearer k"},
                     {"Cookie", "c=1"},
                     {"X-Api-Key", "key1"},
                     {"Accept", "text/plain"},
                     {"User-Agent", "agent/1"}};
  const char* const kCredentials[] = {"Authorization", "Cookie", "X-Api-Key"};
  Client client;
  for (int code : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(code);
    const std::string away = "/away" + std::to_string(code);
    first.Respond("*", away, FakeResponse::Redirect(other.Url("/there"), code));
    auto reached = client.Do(cancel::Background(), Request{.method = "POST", .url = first.Url(away), .headers = sent});
    ASSERT_TRUE(reached.ok()) << reached.error().text();
    EXPECT_EQ(reached->body, "other");
    const RecordedRequest there = other.requests().back();
    for (const char* name : kCredentials) EXPECT_FALSE(there.headers.Has(name)) << name;
    EXPECT_EQ(there.Header("Accept"), "text/plain");
    EXPECT_EQ(there.Header("User-Agent"), "agent/1");
  }

  ASSERT_TRUE(client.Do(cancel::Background(), Request{.url = first.Url("/same"), .headers = sent}).ok());
  const RecordedRequest same = first.requests().back();
  EXPECT_EQ(same.path, "/here");
  for (const Header& h : sent) EXPECT_EQ(same.Header(h.name), h.value) << h.name;

  auto back = client.Do(cancel::Background(), Request{.url = first.Url("/round"), .headers = sent});
  ASSERT_TRUE(back.ok()) << back.error().text();
  const RecordedRequest returned = first.requests().back();
  EXPECT_EQ(returned.path, "/here");
  for (const char* name : kCredentials) EXPECT_FALSE(returned.headers.Has(name)) << name;
}

TEST(ClientTest, RedirectsAreCheckedBeforeTheyAreFollowed) {
  FakeHttpServer server;
  server.Respond("GET", "/to-ftp", FakeResponse::Redirect("ftp://127.0.0.1/file"));
  server.Respond("GET", "/to-file", FakeResponse::Redirect("file:///etc/passwd"));
  server.Respond("GET", "/to-blocked", FakeResponse::Redirect("http://blocked.invalid/x"));
  Client client(ClientOptions{.check_redirect = [](const Url& next) -> Status {
    if (next.host == "blocked.invalid") return Error("host not allowed: " + next.host);
    return OkStatus();
  }});
  auto ftp = client.Do(cancel::Background(), Request{.url = server.Url("/to-ftp")});
  ASSERT_FALSE(ftp.ok());
  EXPECT_EQ(ftp.error().text(), "GET \"ftp://127.0.0.1/file\": unsupported protocol scheme \"ftp\"");
  auto file = client.Do(cancel::Background(), Request{.url = server.Url("/to-file")});
  ASSERT_FALSE(file.ok());
  EXPECT_NE(file.error().text().find("unsupported protocol scheme \"file\""), std::string::npos);
  auto blocked = client.Do(cancel::Background(), Request{.url = server.Url("/to-blocked")});
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().text(), "GET \"http://blocked.invalid/x\": host not allowed: blocked.invalid");
  EXPECT_EQ(server.request_count(), 3u);
}

TEST(ClientTest, GzipIsDecodedUnlessTheCallerAskedForAnEncoding) {
  FakeHttpServer server;
  server.Respond("GET", "/gz", FakeResponse::Text(kGzipBody).WithHeader("Content-Encoding", "gzip"));
  server.Respond("GET", "/bad", FakeResponse::Text("not gzip at all").WithHeader("Content-Encoding", "gzip"));
  Client client;
  std::string plain = Repeat("hello, gzip world\n", 20);

  auto decoded = client.Do(cancel::Background(), Request{.url = server.Url("/gz")});
  ASSERT_TRUE(decoded.ok()) << decoded.error().text();
  EXPECT_EQ(decoded->body, plain);
  EXPECT_FALSE(decoded->headers.Has("Content-Encoding"));
  EXPECT_FALSE(decoded->headers.Has("Content-Length"));
  EXPECT_EQ(server.requests().back().Header("Accept-Encoding"), "gzip");

  auto stream = client.Open(cancel::Background(), Request{.url = server.Url("/gz")});
  ASSERT_TRUE(stream.ok());
  EXPECT_EQ((*stream)->ReadAll().value(), plain);

  auto raw =
      client.Do(cancel::Background(), Request{.url = server.Url("/gz"), .headers = {{"Accept-Encoding", "gzip"}}});
  ASSERT_TRUE(raw.ok());
  EXPECT_EQ(raw->body, kGzipBody);
  EXPECT_EQ(raw->headers.Get("Content-Encoding"), "gzip");

  auto bad = client.Do(cancel::Background(), Request{.url = server.Url("/bad")});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(ErrorKind(bad.error()), "decode") << bad.error().text();
}

TEST(ClientTest, RefusesUnsafeRequestsBeforeSendingAnything) {
  FakeHttpServer server;
  Client client;
  struct Case {
    const char* name;
    Request request;
    std::string want;  // error text after "<METHOD> \"<url>\": "
  };
  std::string url = server.Url("/x");
  const Case cases[] = {
      {"CRLF in value",
       {.url = url, .headers = {{"X-Test", "a\r\nX-Evil: 1"}}},
       "invalid header field value for \"X-Test\""},
      {"LF in value", {.url = url, .headers = {{"X-Test", "a\nb"}}}, "invalid header field value for \"X-Test\""},
      {"NUL in value",
       {.url = url, .headers = {{"X-Test", std::string("a\0b", 3)}}},
       "invalid header field value for \"X-Test\""},
      {"CRLF in name", {.url = url, .headers = {{"X-A\r\nX-B", "v"}}}, "invalid header field name \"X-A\\r\\nX-B\""},
      {"bad method", {.method = "GET /x HTTP/1.1\r\n", .url = url}, ""},
      {"ftp", {.url = "ftp://127.0.0.1/x"}, "unsupported protocol scheme \"ftp\""},
      {"file", {.url = "file:///etc/passwd"}, "unsupported protocol scheme \"file\""},
      {"no scheme", {.url = "/model/v1/generation"}, "unsupported protocol scheme \"\""},
      {"no host", {.url = "http:///x"}, "no Host in request URL"},
      {"control char in url", {.url = url + "\r\nX: y"}, "invalid control character in URL"},
  };
  for (const Case& c : cases) {
    auto r = client.Do(cancel::Background(), c.request);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(ErrorKind(r.error()), "other") << c.name;
    if (!c.want.empty()) {
      EXPECT_EQ(r.error().cause()->text(), c.want) << c.name;
    }
  }
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(ClientTest, ProxyFromTheEnvironmentButNeverForLoopback) {
  FakeHttpServer server, proxy;
  server.Respond("GET", "/direct", FakeResponse::Text("direct"));
  proxy.Respond("*", "*", FakeResponse::Text("via proxy"));
  ScopedEnv env;
  env.Set("HTTP_PROXY", proxy.base_url());
  env.Unset("NO_PROXY");
  env.Unset("no_proxy");
  env.Unset("REQUEST_METHOD");
  Client client;  // reads the environment now

  auto direct = client.Do(cancel::Background(), Request{.url = server.Url("/direct")});
  ASSERT_TRUE(direct.ok()) << direct.error().text();
  EXPECT_EQ(direct->body, "direct");
  auto local =
      client.Do(cancel::Background(), Request{.url = "http://localhost:" + std::to_string(server.port()) + "/direct"});
  ASSERT_TRUE(local.ok()) << local.error().text();
  EXPECT_EQ(local->body, "direct");
  EXPECT_EQ(proxy.request_count(), 0u);

  // A host that is not loopback goes through the proxy (and is never resolved here).
  auto proxied = client.Do(cancel::Background(), Request{.url = "http://api.example.invalid/v1?q=1"});
  ASSERT_TRUE(proxied.ok()) << proxied.error().text();
  EXPECT_EQ(proxied->body, "via proxy");
  ASSERT_EQ(proxy.request_count(), 1u);
  EXPECT_EQ(proxy.request(0).Header("Host"), "api.example.invalid");

  Client no_proxy(ClientOptions{.proxy_from_environment = false});
  auto refused = no_proxy.Do(cancel::Background(), Request{.url = "http://api.example.invalid/v1"});
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(proxy.request_count(), 1u);
}

TEST(ClientTest, ConnectionFailuresHaveTheConnectKindAndMaskCredentials) {
  std::string url = "http://user:s3cret@127.0.0.1:" + std::to_string(ClosedPort()) + "/v1/models";
  auto r = Client().Do(cancel::Background(), Request{.url = url});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(ErrorKind(r.error()), "connect") << r.error().text();
  EXPECT_TRUE(r.error().Is(kErrConnect));
  std::string text = r.error().text();
  EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
  EXPECT_EQ(text.rfind("GET \"http://***@127.0.0.1:", 0), 0u) << text;
}

TEST(ClientTest, ConnectionsAreReused) {
  FakeHttpServer server;
  server.Respond("GET", "/a", FakeResponse::Text("a"));
  Client client;
  ASSERT_TRUE(client.Do(cancel::Background(), Request{.url = server.Url("/a")}).ok());
  // Copies share the pool, which is what is tested.
  Client copy = client;  // NOLINT(performance-unnecessary-copy-initialization)
  ASSERT_TRUE(copy.Do(cancel::Background(), Request{.url = server.Url("/a")}).ok());
  EXPECT_EQ(server.request(0).remote_port, server.request(1).remote_port);
}

TEST(ClientTest, OneClientServesManyThreads) {
  FakeHttpServer server;
  server.Handle("GET", "/n",
                [](const platform::testing::RecordedRequest& r) { return FakeResponse::Text("n=" + r.Param("n")); });
  Client client;
  constexpr int kThreads = 8, kEach = 10;
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::string n = std::to_string(t * 100 + i);
        auto r = client.Do(cancel::Background(), Request{.url = server.Url("/n?n=" + n)});
        if (r.ok() && r->body == "n=" + n) ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), kThreads * kEach);
}

}  // namespace
}  // namespace platform::http
