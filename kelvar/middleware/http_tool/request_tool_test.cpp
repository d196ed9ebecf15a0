/*
 * Tests for the HTTP request tool, driven through its middleware. The fixture builds a fresh
 * registry with Middleware::Create and ConfigureTools, then invokes the registered tool definition
 * with JSON arguments and checks the ToolResult's error, result text and metadata. Requests go to
 * a fake HTTP server, whose recorded requests show the method, body and headers actually sent. For
 * status lines the fake cannot produce, they go to a one-shot raw socket server instead. Configure
 * must run before Call, because Call looks the tool up in registry_.
 */
#include "kelvar/middleware/http_tool/request_tool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "kelvar/middleware/http_tool/middleware.h"
#include "kelvar/tool/registry.h"
#include "platform/testing/fake_http_server.h"

namespace kelvar::middleware::http_tool {
namespace {

using nlohmann::json;
using platform::testing::FakeResponse;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class HttpToolTest : public ::testing::Test {
 protected:
  // Registers the tools into a new registry that replaces any earlier one, so a test can call
  // Configure again to change the config partway through. ASSERT_TRUE in this void helper only
  // leaves the helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
  void Configure(Config cfg = {}) {
    auto mw = Middleware::Create(std::move(cfg));
    registry_ = tool::MakeRegistry();
    runtime::StepContext step;
    ASSERT_TRUE(mw->ConfigureTools(platform::cancel::Background(), step, *registry_).ok());
  }

  // A missing tool or a failed Invoke is recorded as a test failure and yields an empty
  // ToolResult. Refusals by the tool itself therefore show up in the returned error field. The
  // call id "c1" is what the header provider in MethodBodyAndHeaderLayers sends back as X-Call.
  core::ToolResult Call(const json& args, std::string_view name = "http_request") {
    tool::DefinitionPtr def = registry_->Lookup(name);
    if (def == nullptr) {
      ADD_FAILURE() << "no tool " << name;
      return {};
    }
    tool::Request request(core::ToolCall{.id = "c1", .name = std::string(name), .args_json = args.dump()}, nullptr,
                          nullptr, nullptr, 1, nullptr);
    auto result = def->Invoke(platform::cancel::Background(), &request);
    if (!result.ok()) {
      ADD_FAILURE() << result.error().text();
      return {};
    }
    return *result;
  }

  std::string Url(std::string_view path) const { return target_.Url(path); }

  // Every Url() points here; the server records each request it receives, so tests can count and
  // inspect what was sent.
  platform::testing::FakeHttpServer target_;
  std::unique_ptr<tool::MemoryRegistry> registry_;
};

// Only url is required, and headers must map names to string values.
TEST_F(HttpToolTest, SchemaAndName) {
  ASSERT_NO_FATAL_FAILURE(Configure());
  json schema = registry_->Lookup("http_request")->Parameters();
  EXPECT_EQ(schema["required"], json::array({"url"}));
  EXPECT_EQ(schema["properties"]["headers"], json({{"type", "object"},
                                                   {"additionalProperties", {{"type", "string"}}},
                                                   {"description", "Optional request headers."}}));
  EXPECT_EQ(schema["properties"]["json"]["type"], "object");
  EXPECT_EQ(registry_->Lookup("http_request")->Description(),
            "Make an HTTP request to a URL. Supports GET, POST, PUT, PATCH, DELETE. Returns status code, selected "
            "headers, and response body.");
}

// Renaming the tool shows which errors carry the configured name (argument checks against the
// schema) and which keep the fixed "http_request:" prefix (checks made by the tool itself).
TEST_F(HttpToolTest, RefusalsBeforeSending) {
  ASSERT_NO_FATAL_FAILURE(Configure({.tool_name = "fetch_url"}));
  struct Case {
    std::string name;
    json args;
    std::string error;
  } cases[] = {
      {"method", {{"method", "head"}, {"url", Url("/")}}, "http_request: method not allowed: HEAD"},
      {"blank url", {{"url", "  "}}, "http_request: url is required"},
      {"no url",
       {{"method", "GET"}},
       R"(fetch_url: missing required argument "url"; the arguments are: url (required), body, headers, json, method)"},
      {"unknown argument",
       {{"url", Url("/")}, {"timeout_ms", 5}},
       R"(fetch_url: unknown argument "timeout_ms"; the arguments are: url (required), body, headers, json, method)"},
      {"bad url", {{"url", ":nothing"}}, "http_request: invalid url: missing protocol scheme"},
      {"CRLF value",
       {{"url", Url("/")}, {"headers", {{"X-A", "secret\r\nX-B: 1"}}}},
       "http_request: invalid header field value"},
      {"NUL value",
       {{"url", Url("/")}, {"headers", {{"X-A", std::string("se\0cret", 7)}}}},
       "http_request: invalid header field value"},
      {"name not a token",
       {{"url", Url("/")}, {"headers", {{"X Secret", "v"}}}},
       "http_request: invalid header field name"},
      {"header not text",
       {{"url", Url("/")}, {"headers", {{"X-A", 1}}}},
       R"(fetch_url: argument "headers.X-A" takes a string, not the number 1)"},
  };
  // Each refusal carries an error text but no result and no metadata.
  for (const Case& c : cases) {
    core::ToolResult got = Call(c.args, "fetch_url");
    EXPECT_EQ(got.error, c.error) << c.name;
    EXPECT_EQ(got.result, "") << c.name;
    EXPECT_EQ(got.metadata, nullptr) << c.name;
  }
  // None of the cases reached the server: all were refused before anything was sent.
  EXPECT_EQ(target_.request_count(), 0u);

  // Without a scheme the URL parses and fails when sent; so do other schemes.
  EXPECT_THAT(Call({{"url", "example.invalid/x"}}, "fetch_url").error,
              AllOf(StartsWith("http_request: "), HasSubstr("unsupported protocol scheme")));
  // A file URL parses, but sending it fails on the scheme.
  EXPECT_THAT(Call({{"url", "file:///etc/passwd"}}, "fetch_url").error,
              AllOf(StartsWith("http_request: "), HasSubstr("unsupported protocol scheme \"file\"")));
}

// Headers come in layers: configured defaults, then the header provider, then the call's own
// arguments, with names matched case-insensitively.
TEST_F(HttpToolTest, MethodBodyAndHeaderLayers) {
  target_.Respond("*", "/echo", FakeResponse::Text("ok"));
  ASSERT_NO_FATAL_FAILURE(
      Configure({.default_headers = {{"x-default", "d"}, {"X-Layer", "default"}},
                 .header_provider = [](const platform::cancel::Context&, const tool::Request& r) {
                   return std::map<std::string, std::string>{{"X-Layer", "provider"}, {"X-Call", r.call.id}};
                 }}));
  // x-layer overrides both the default and the provider value even though its case differs. The
  // blank X-Default leaves the default "d" in place.
  Call({{"url", Url("/echo")}, {"headers", {{"x-layer", "arg"}, {"X-Default", "  "}}}});
  Call({{"method", " post "}, {"url", Url("/echo")}, {"json", {{"b", 1}, {"a", 2.50}, {"s", "<&>"}}}, {"body", "x"}});
  // A null json counts as absent, so the raw body is sent with no Content-Type.
  Call({{"method", "PUT"}, {"url", Url("/echo")}, {"json", nullptr}, {"body", "raw"}});
  // A caller's content-type overrides the application/json that a json body would otherwise set.
  Call({{"method", "PATCH"},
        {"url", Url("/echo")},
        {"json", json::array({1})},
        {"headers", {{"content-type", "text/x-custom"}}}});
  ASSERT_EQ(target_.request_count(), 4u);

  auto get = target_.request(0);
  EXPECT_EQ(get.method, "GET");
  EXPECT_EQ(get.Header("X-Layer"), "arg");
  EXPECT_EQ(get.Header("X-Default"), "d");  // a blank argument value removes nothing
  EXPECT_EQ(get.Header("X-Call"), "c1");
  EXPECT_FALSE(get.headers.Has("Content-Type"));

  auto post = target_.request(1);
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.body, R"({"a":2.5,"b":1,"s":"\u003c\u0026\u003e"})");
  EXPECT_EQ(post.Header("Content-Type"), "application/json");

  EXPECT_EQ(target_.request(2).body, "raw");
  EXPECT_FALSE(target_.request(2).headers.Has("Content-Type"));
  EXPECT_EQ(target_.request(3).Header("Content-Type"), "text/x-custom");
  EXPECT_EQ(target_.request(3).body, "[1]");
}

TEST_F(HttpToolTest, AnswerTexts) {
  // At 9000 bytes this body is over the 8000 that /exact shows whole, so it is cut to a 2000-byte
  // preview.
  const std::string big(9000, 'b');
  // The reason phrase is shown as given, and the header value " r1 " appears trimmed in the
  // output.
  target_.Respond("GET", "/missing", FakeResponse::Text("no such page", 404).WithHeader("X-Request-Id", " r1 "));
  target_.Respond("GET", "/big", FakeResponse::Text(big));
  // 100001 bytes yields the same 2000-byte preview as /big.
  target_.Respond("GET", "/huge", FakeResponse::Text(std::string(100001, 'h')));
  target_.Respond("GET", "/exact", FakeResponse::Text(std::string(8000, 'e')));
  target_.Respond("GET", "/blank-end", FakeResponse::Text("text\n\n\n"));
  ASSERT_NO_FATAL_FAILURE(Configure());

  core::ToolResult missing = Call({{"url", Url("/missing")}});
  EXPECT_EQ(missing.error, "");
  EXPECT_EQ(missing.result,
            "HTTP 404 Not Found\nHeaders:\nContent-Type: text/plain; charset=utf-8\nContent-Length: 12\n"
            "X-Request-Id: r1\nBody:\nno such page");
  // Metadata keeps the numeric code and the status text separately.
  EXPECT_EQ(missing.metadata, json({{"status_code", 404}, {"status", "404 Not Found"}}));

  // With no body, the output is the status line alone; the Date header is not one of the headers
  // that get listed.
  platform::http::ResponseHead no_content{.status = 204, .reason = "No Content", .status_text = "204 No Content"};
  no_content.headers.Set("Date", "today");
  EXPECT_EQ(FormatResponse(no_content, "", false, WithDefaults({})), "HTTP 204 No Content");
  // Without status_text, the line is built from status and reason.
  platform::http::ResponseHead bare{.status = 204, .reason = "No Content"};
  EXPECT_EQ(FormatResponse(bare, "", false, WithDefaults({})), "HTTP 204 No Content");
  const std::string preview = std::string(2000, 'b') + "\n...[truncated]\n(response body truncated)";
  EXPECT_THAT(Call({{"url", Url("/big")}}).result, AllOf(HasSubstr("\nBody:\n"), ::testing::EndsWith(preview)));
  EXPECT_THAT(Call({{"url", Url("/huge")}}).result,
              ::testing::EndsWith(std::string(2000, 'h') + "\n...[truncated]\n(response body truncated)"));
  // A body of exactly 8000 bytes is shown whole, with no truncation marker.
  EXPECT_THAT(Call({{"url", Url("/exact")}}).result, ::testing::EndsWith("Body:\n" + std::string(8000, 'e')));
  // Trailing newlines of the body are dropped.
  EXPECT_THAT(Call({{"url", Url("/blank-end")}}).result, ::testing::EndsWith("Body:\ntext"));
}

// Answers one connection on 127.0.0.1 with `status_line` and a two-byte
// body, whatever was asked: a server our fake HTTP server cannot play, since
// that one always sends the standard reason phrase.
class OneShotServer {
 public:
  // Binding to port 0 lets the system pick a free port, which getsockname then reads back. If
  // setup fails, no thread starts and port_ stays 0.
  explicit OneShotServer(std::string status_line) : status_line_(std::move(status_line)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "cannot listen on 127.0.0.1";
      return;
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  // Joining here keeps the server alive until its one connection has been answered.
  ~OneShotServer() {
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  // Reads until the blank line that ends the request head, or until EOF or a read error. It then
  // writes the fixed answer, whatever the request was.
  void Serve() {
    int conn = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) return;
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::read(conn, buf, sizeof buf);
      if (n <= 0) break;
      head.append(buf, static_cast<size_t>(n));
    }
    // A two-byte body "ok" with Connection: close, so the client reads to the end and no second
    // request arrives.
    std::string answer = status_line_ + "\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    (void)::write(conn, answer.data(), answer.size());
    ::close(conn);
  }

  std::string status_line_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// A missing or blank reason phrase gives "HTTP 200" and status "200". A nonstandard phrase passes
// through unchanged, and HTTP/1.0 responses are accepted.
TEST_F(HttpToolTest, StatusTextIsTheServersOwn) {
  struct Case {
    std::string status_line, first_line, status;
    int code;
  } cases[] = {
      {"HTTP/1.1 200", "HTTP 200", "200", 200},
      {"HTTP/1.1 200 ", "HTTP 200", "200", 200},
      {"HTTP/1.1 200 Fine Thanks", "HTTP 200 Fine Thanks", "200 Fine Thanks", 200},
      {"HTTP/1.0 404 Not Found", "HTTP 404 Not Found", "404 Not Found", 404},
  };
  ASSERT_NO_FATAL_FAILURE(Configure());
  for (const Case& c : cases) {
    // Each case needs a fresh server, since each one answers a single connection.
    OneShotServer server(c.status_line);
    core::ToolResult result = Call({{"url", server.Url()}});
    EXPECT_EQ(result.error, "") << c.status_line;
    // Of the answer's headers, only Content-Length is listed.
    EXPECT_THAT(result.result, StartsWith(c.first_line + "\nHeaders:\nContent-Length: 2\nBody:\nok")) << c.status_line;
    EXPECT_EQ(result.metadata, json({{"status_code", c.code}, {"status", c.status}})) << c.status_line;
  }
}

TEST_F(HttpToolTest, ReadingStopsAtTheLimit) {
  // One byte past the limit tells truncation; the preview shows the start.
  target_.Respond("GET", "/long", FakeResponse::Text(std::string(40, 'x')));
  // With a read limit of 10 and an inline limit of 100, only 10 of the 40 bytes are read. They are
  // shown whole, flagged as truncated, but without the "...[truncated]" preview marker.
  ASSERT_NO_FATAL_FAILURE(Configure({.max_response_body_bytes = 10, .max_inline_response_body_len = 100}));
  EXPECT_THAT(Call({{"url", Url("/long")}}).result,
              ::testing::EndsWith("Body:\nxxxxxxxxxx\n(response body truncated)"));
}

// Neither the read limit nor the preview splits a character: the one that
// would straddle the cut is left out whole.
TEST_F(HttpToolTest, CutsFallBetweenCharacters) {
  std::string euros;
  // Each euro sign is three bytes in UTF-8.
  for (int i = 0; i < 3000; ++i) euros += "\u20ac";  // 9000 bytes
  target_.Respond("GET", "/euros", FakeResponse::Text(euros));
  ASSERT_NO_FATAL_FAILURE(Configure());
  // 2000 bytes would end inside the 667th character.
  EXPECT_THAT(Call({{"url", Url("/euros")}}).result,
              ::testing::EndsWith("Body:\n" + euros.substr(0, 1998) + "\n...[truncated]\n(response body truncated)"));

  // 10 bytes would end inside the 4th character.
  ASSERT_NO_FATAL_FAILURE(Configure({.max_response_body_bytes = 10, .max_inline_response_body_len = 100}));
  EXPECT_THAT(Call({{"url", Url("/euros")}}).result,
              ::testing::EndsWith("Body:\n" + euros.substr(0, 9) + "\n(response body truncated)"));
  // Three euros plus one ASCII byte fill the 10-byte limit exactly. No byte lies past the limit,
  // so the body is not marked truncated.
  target_.Respond("GET", "/ten", FakeResponse::Text(euros.substr(0, 9) + "x"));
  EXPECT_THAT(Call({{"url", Url("/ten")}}).result, ::testing::EndsWith("Body:\n" + euros.substr(0, 9) + "x"));
}

// A body that quotes a key where the preview or the read stops shows it
// masked, never its first bytes: the mask comes before either cut.
TEST_F(HttpToolTest, BodyIsMaskedBeforeItIsCut) {
  // Registered values are replaced by "***" in the tool's output.
  auto secrets = std::make_shared<platform::text::KnownSecrets>("***", 8);
  secrets->Add("sk-http/key-1928");
  // The key begins at byte 1990, so a plain 2000-byte cut would keep its first 10 bytes. Masking
  // first gives 1990 a + "***" = 1993 bytes, and 7 z bytes fill up to 2000.
  target_.Respond("GET", "/page",
                  FakeResponse::Text(std::string(1990, 'a') + "sk-http/key-1928" + std::string(9000, 'z')));
  ASSERT_NO_FATAL_FAILURE(Configure({.output_secrets = secrets}));
  EXPECT_THAT(Call({{"url", Url("/page")}}).result,
              ::testing::EndsWith("Body:\n" + std::string(1990, 'a') + "***" + std::string(7, 'z') +
                                  "\n...[truncated]\n(response body truncated)"));

  // 95 + 16 = 111 bytes is over the 100-byte read limit, which ends 5 bytes into the key. The
  // output keeps only the 95 bytes before the key, showing neither the mask nor any of the key's
  // bytes.
  target_.Respond("GET", "/short", FakeResponse::Text(std::string(95, 'a') + "sk-http/key-1928"));
  ASSERT_NO_FATAL_FAILURE(
      Configure({.max_response_body_bytes = 100, .max_inline_response_body_len = 1000, .output_secrets = secrets}));
  EXPECT_THAT(Call({{"url", Url("/short")}}).result,
              ::testing::EndsWith("Body:\n" + std::string(95, 'a') + "\n(response body truncated)"));
}

// A redirect to another origin (here: the same host on another port) takes
// along only headers that never carry credentials; one within the origin
// keeps them all.
TEST_F(HttpToolTest, CredentialHeadersStayWithTheirOrigin) {
  // A second server on its own port is a different origin, though the host is the same.
  platform::testing::FakeHttpServer other;
  other.Respond("GET", "/there", FakeResponse::Text("other"));
  target_.Respond("GET", "/away", FakeResponse::Redirect(other.Url("/there")));
  target_.Respond("GET", "/same", FakeResponse::Redirect("/here"));
  target_.Respond("GET", "/here", FakeResponse::Text("here"));
  // Configured default headers also count as credentials: X-Configured-Key is dropped across
  // origins.
  ASSERT_NO_FATAL_FAILURE(Configure({.default_headers = {{"X-Configured-Key", "d1"}}}));
  const json headers = {{"Authorization", "Bearer k"},
                        {"Proxy-Authorization", "Basic p"},
                        {"Cookie", "c=1"},
                        {"X-Api-Key", "key1"},
                        {"Private-Token", "t1"},
                        {"Accept", "text/plain"},
                        {"If-None-Match", "\"e1\""},
                        {"User-Agent", "agent/1"}};

  EXPECT_THAT(Call({{"url", Url("/away")}, {"headers", headers}}).result, ::testing::EndsWith("Body:\nother"));
  ASSERT_EQ(other.request_count(), 1u);
  const platform::http::Headers sent = other.request(0).headers;
  // The dropped set is Authorization, Proxy-Authorization, Cookie, X-Api-Key, Private-Token and
  // the configured default header.
  for (const char* name :
       {"Authorization", "Proxy-Authorization", "Cookie", "X-Api-Key", "Private-Token", "X-Configured-Key"}) {
    EXPECT_FALSE(sent.Has(name)) << name;
  }
  EXPECT_EQ(sent.Get("Accept"), "text/plain");
  EXPECT_EQ(sent.Get("If-None-Match"), "\"e1\"");
  EXPECT_EQ(sent.Get("User-Agent"), "agent/1");

  // A relative redirect stays on the same origin, so every header, including the configured one,
  // is sent again.
  EXPECT_THAT(Call({{"url", Url("/same")}, {"headers", headers}}).result, ::testing::EndsWith("Body:\nhere"));
  // The most recent recorded request is the one made for the redirect target.
  const platform::testing::RecordedRequest here = target_.request(target_.request_count() - 1);
  EXPECT_EQ(here.path, "/here");
  for (const auto& [name, value] : headers.items()) EXPECT_EQ(here.Header(name), value.get<std::string>()) << name;
  EXPECT_EQ(here.Header("X-Configured-Key"), "d1");
}

TEST(AllowedHostTest, EntryMatching) {
  // Entries are trimmed, and blank entries never match.
  const std::vector<std::string> list = {"  ", " example.com "};
  struct Case {
    std::string host;
    bool allowed;
  } cases[] = {
      {"example.com", true},      {"EXAMPLE.com", true},     {"api.example.com", true},
      {"api.EXAMPLE.com", false}, {"badexample.com", false}, {"example.org", false},
  };
  // An entry matches its own host and its subdomains, but not a host that merely ends with the
  // same letters, such as badexample.com.
  for (const Case& c : cases) EXPECT_EQ(AllowedHost(c.host, list), c.allowed) << c.host;
  // A list of only blank entries allows nothing.
  EXPECT_FALSE(AllowedHost("example.com", {" "}));
}

TEST_F(HttpToolTest, AllowedHostsHoldOnRedirects) {
  platform::testing::FakeHttpServer other;
  other.Respond("GET", "/there", FakeResponse::Text("other"));
  // localhost reaches the other server on this machine, yet it is not on the allow-list.
  const std::string away = "http://localhost:" + std::to_string(other.port()) + "/there";
  target_.Respond("GET", "/away", FakeResponse::Redirect(away));
  target_.Respond("GET", "/ftp", FakeResponse::Redirect("ftp://127.0.0.1/x"));

  ASSERT_NO_FATAL_FAILURE(Configure({.allowed_hosts = {"127.0.0.1"}}));
  // The host check also applies to redirect targets, and both refusals happen before the other
  // server sees any request.
  EXPECT_EQ(Call({{"url", away}}).error, "http_request: host not allowed: localhost");
  EXPECT_THAT(Call({{"url", Url("/away")}}).error,
              AllOf(StartsWith("http_request: "), HasSubstr("host not allowed: localhost")));
  EXPECT_EQ(other.request_count(), 0u);

  // Any host: the redirect is followed, without the caller's credentials.
  ASSERT_NO_FATAL_FAILURE(Configure());
  core::ToolResult followed =
      Call({{"url", Url("/away")}, {"headers", {{"Authorization", "Bearer k"}, {"Cookie", "c=1"}}}});
  EXPECT_THAT(followed.result, ::testing::EndsWith("Body:\nother"));
  ASSERT_EQ(other.request_count(), 1u);
  EXPECT_FALSE(other.request(0).headers.Has("Authorization"));
  EXPECT_FALSE(other.request(0).headers.Has("Cookie"));
  // A redirect to ftp fails at send time on the unsupported scheme.
  EXPECT_THAT(Call({{"url", Url("/ftp")}}).error, HasSubstr("unsupported protocol scheme \"ftp\""));
}

}  // namespace
}  // namespace kelvar::middleware::http_tool
