/*
 * Exercises the OpenAI model client end to end against a local fake HTTP server, running most
 * cases once per wire protocol through the Wire table. Each test scripts answers (event streams or
 * plain JSON) for an endpoint path. It then builds a client through the fixture's Make and checks
 * the answer, the streamed events, or the exact bodies and headers the server recorded. Enqueued
 * responses are used once each and in order; Respond serves the same answer to every request.
 */
#include "kelvar/model/openai.h"

#include <map>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kelvar/testing/model_support.h"
#include "platform/testing/fake_http_server.h"
#include "platform/testing/program.h"
#include "platform/text/base64.h"

namespace kelvar::model {
namespace {

using namespace testing;  // NOLINT: message builders
using platform::testing::FakeHttpServer;
using platform::testing::FakeResponse;
using platform::testing::FakeStream;
using platform::testing::StallGate;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr char kKey[] = "sk-model-test-0123456789";

// What differs between the two wire protocols in these tests.
struct Wire {
  // Padded with spaces and written in mixed case; every test that uses it relies on the client
  // accepting the name as written.
  const char* protocol;                  // as configured
  const char* path;                      // of the endpoint on the fake server
  // Chat splits the text over two deltas and sends usage in a final chunk without choices before
  // "[DONE]". Responses streams text deltas and carries usage inside response.completed.
  std::vector<std::string> text_answer;  // "Hello", finish "stop", usage 3/2/5 costing 0.01
  // Chat builds call c1's arguments from two fragments that share tool-call index 0. Responses
  // delivers each call whole in output_item.done.
  std::vector<std::string> two_calls;    // calls c1 read {"p":1} and c2 list {}
};

const Wire kChat{
    " Chat_Completions ",
    "/v1/chat/completions",
    {R"({"id":"c1","choices":[{"index":0,"delta":{"role":"assistant","content":"Hel"}}]})",
     R"({"id":"c1","choices":[{"index":0,"delta":{"content":"lo"},"finish_reason":"stop"}]})",
     R"({"id":"c1","choices":[],"usage":{"prompt_tokens":3,"completion_tokens":2,"total_tokens":5,"cost":0.01}})",
     "[DONE]"},
    {R"({"id":"c1","choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"c1","function":{"name":"read","arguments":"{\"p\":"}}]}}]})",
     R"({"id":"c1","choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"function":{"arguments":"1}"}}]}}]})",
     R"({"id":"c1","choices":[{"index":0,"delta":{"tool_calls":[{"index":1,"id":"c2","function":{"name":"list","arguments":"{}"}}]}}]})",
     R"({"id":"c1","choices":[{"index":0,"delta":{},"finish_reason":"tool_calls"}]})", "[DONE]"},
};

const Wire kResponses{
    " Responses ",
    "/v1/responses",
    {R"({"type":"response.output_text.delta","delta":"Hel"})", R"({"type":"response.output_text.delta","delta":"lo"})",
     R"({"type":"response.completed","response":{"status":"completed","output":[{"type":"message"}],"usage":{"input_tokens":3,"output_tokens":2,"total_tokens":5,"cost":0.01}}})"},
    {R"({"type":"response.output_item.added","output_index":0,"item":{"type":"function_call","name":"read"}})",
     R"({"type":"response.output_item.done","output_index":0,"item":{"type":"function_call","call_id":"c1","name":"read","arguments":"{\"p\":1}"}})",
     R"({"type":"response.output_item.done","output_index":1,"item":{"type":"function_call","call_id":"c2","name":"list","arguments":"{}"}})",
     R"({"type":"response.completed","response":{"status":"completed","output":[{"type":"function_call"},{"type":"function_call"}]}})"},
};

// One fake stream event per string, in the given order.
FakeStream Script(const std::vector<std::string>& data) {
  FakeStream stream;
  for (const std::string& d : data) stream.Event(d);
  return stream;
}

class OpenAITest : public ::testing::Test {
 protected:
  // Every client built here reads variables only from env_, never the real environment. Its retry
  // back-off is 1 to 2 ms, so retry tests stay fast. Each HTTP attempt is recorded in log_.
  std::shared_ptr<const OpenAI> Make(ModelConfig config) {
    OpenAIOptions options;
    options.env = [this](const char* name) -> std::optional<std::string> {
      auto it = env_.find(name);
      if (it == env_.end()) return std::nullopt;
      return it->second;
    };
    options.backoff = openai_api::Backoff{.initial = std::chrono::milliseconds(1), .max = std::chrono::milliseconds(2)};
    // The sink can be called from several threads at once (see OneClientServesManyThreads), hence
    // the lock.
    options.log = [this](const LLMRequestLog& record) {
      std::lock_guard<std::mutex> lock(log_mu_);
      log_.push_back(record);
    };
    return MakeOpenAI(std::move(config), std::move(options));
  }
  // The model name is padded here, yet the recorded bodies show "gpt-test", so tests also pin that
  // it is trimmed before sending.
  std::shared_ptr<const OpenAI> Make(const Wire& wire) {
    return Make(
        ModelConfig{.model = " gpt-test ", .protocol = wire.protocol, .api_key = kKey, .base_url = server_.Url("/v1")});
  }

  // Root context from which tests derive cancelable or time-limited ones.
  platform::cancel::Context ctx_ = platform::cancel::Background();
  FakeHttpServer server_;
  std::map<std::string, std::string> env_;
  std::mutex log_mu_;
  std::vector<LLMRequestLog> log_;  // guarded by log_mu_
};

// Both protocols must yield the same answer from their own streams. The recorded bodies then pin
// the exact JSON each one sends, member order included.
TEST_F(OpenAITest, TextAnswerWithUsageAndCost) {
  for (const Wire* wire : {&kChat, &kResponses}) {
    server_.Enqueue("POST", wire->path, Script(wire->text_answer));
    auto answer = Make(*wire)->Chat(ctx_, {UserText("hi")}, {WithSystem("sys"), WithUser("u1")});
    ASSERT_TRUE(answer.ok()) << wire->path << ": " << answer.error().text();
    EXPECT_EQ(answer->Text(), "Hello");
    EXPECT_EQ(answer->message.parts.size(), 1u);
    EXPECT_EQ(answer->finish_reason, "stop");
    // The four values mirror the streamed usage: 3 prompt or input tokens, 2 completion or output
    // tokens, 5 in total, and the gateway's cost member 0.01.
    EXPECT_EQ(answer->usage, (core::Usage{3, 2, 5, 0.01}));
  }
  // Request 0 is the chat call and request 1 the Responses call, in loop order.
  ASSERT_EQ(server_.request_count(), 2u);
  // Chat sends the system text as a leading system message and asks for usage through
  // stream_options. WithUser becomes the "user" member.
  EXPECT_EQ(server_.request(0).body,
            R"({"model":"gpt-test","messages":[{"role":"system","content":"sys"},)"
            R"({"role":"user","content":[{"type":"text","text":"hi"}]}],"stream":true,)"
            R"("stream_options":{"include_usage":true},"parallel_tool_calls":true,"user":"u1"})");
  // Responses moves the system text into "instructions", sends no stream_options, and types the
  // text item as input_text.
  EXPECT_EQ(server_.request(1).body,
            R"({"model":"gpt-test","input":[{"role":"user","content":[{"type":"input_text","text":"hi"}]}],)"
            R"("instructions":"sys","stream":true,"parallel_tool_calls":true,"user":"u1"})");
  // Both protocols send the configured key as a bearer token.
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(server_.request(i).Header("Authorization"), std::string("Bearer ") + kKey);
}

// Two calls in one answer must come out as two tool_call events in index order, then the end event
// with finish reason "tool_calls".
TEST_F(OpenAITest, SeveralToolCallsInOneAnswer) {
  for (const Wire* wire : {&kChat, &kResponses}) {
    server_.Enqueue("POST", wire->path, Script(wire->two_calls));
    auto reader = Make(*wire)->ChatStream(ctx_, {UserText("go")}, {WithTools({Tool("read", "Read.", nullptr)})});
    ASSERT_TRUE(reader.ok());
    EXPECT_THAT(Drain(**reader),
                ElementsAre(R"({"type":"tool_call","data":{"id":"c1","tool_name":"read","args_json":"{\"p\":1}"}})",
                            R"({"type":"tool_call","data":{"id":"c2","tool_name":"list","args_json":"{}"}})",
                            R"({"type":"llm_request_end","data":{"finish_reason":"tool_calls"}})"))
        << wire->path;
    // An empty error text means the stream ended cleanly.
    EXPECT_EQ(ErrText(**reader), "");
  }
}

// Chat reports a streamed error object as its raw JSON behind a fixed prefix. Responses reports
// only the error event's message. The text delta sent before the error does not make the Responses
// call succeed.
TEST_F(OpenAITest, ErrorMembersInsideTheStream) {
  server_.Enqueue("POST", kChat.path, Script({R"({"error":{"message":"context length exceeded"}})"}));
  server_.Enqueue("POST", kResponses.path,
                  Script({R"({"type":"response.output_text.delta","delta":"a"})",
                          R"({"type":"error","code":"context_length_exceeded","message":"too many tokens"})"}));
  auto chat = Make(kChat)->Chat(ctx_, {UserText("hi")}, {});
  ASSERT_FALSE(chat.ok());
  EXPECT_EQ(chat.error().text(), R"(received error while streaming: {"message":"context length exceeded"})");
  auto responses = Make(kResponses)->Chat(ctx_, {UserText("hi")}, {});
  ASSERT_FALSE(responses.ok());
  EXPECT_EQ(responses.error().text(), "too many tokens");
}

// A 401 is retried like other non-OK statuses. Four requests means one first try plus three
// retries.
TEST_F(OpenAITest, EveryAnswerButOkIsRetried) {
  for (const Wire* wire : {&kChat, &kResponses}) {
    FakeHttpServer server;
    server.Respond("POST", wire->path, FakeResponse::Json(R"({"error":{"message":"no key"}})", 401));
    ModelConfig config{.model = "m", .protocol = wire->protocol, .api_key = kKey, .base_url = server.Url("/v1")};
    auto answer = Make(config)->Chat(ctx_, {UserText("hi")}, {});
    ASSERT_FALSE(answer.ok());
    // The error names the method, the quoted URL, the status with its text, and the body's "error"
    // member, in that order.
    EXPECT_EQ(answer.error().text(),
              "POST \"" + server.Url(wire->path) + R"(": 401 Unauthorized {"message":"no key"})");
    EXPECT_EQ(server.request_count(), 4u) << wire->path;
  }
}

TEST_F(OpenAITest, RetryHints) {
  // A hint of a minute or more is not waited for: the back-off (tiny here)
  // is used instead, so this finishes long before the guard's deadline.
  server_.Enqueue("POST", kChat.path, FakeResponse::Json("{}", 429).WithHeader("Retry-After", "120"));
  // Each failed answer carries a different hint header; all of them stay short except the
  // 120-second one.
  server_.Enqueue("POST", kChat.path, FakeResponse::Json("{}", 503).WithHeader("Retry-After-Ms", "1"));
  server_.Enqueue("POST", kChat.path, FakeResponse::Json("{}", 500).WithHeader("Retry-After", "0"));
  server_.Enqueue("POST", kChat.path, Script(kChat.text_answer));
  auto [guard, cancel] = platform::cancel::WithTimeout(ctx_, std::chrono::seconds(60));
  // The padded request ID must arrive trimmed in the X-Request-Id header of the final attempt.
  auto answer = Make(kChat)->Chat(guard, {UserText("hi")}, {WithRequestID(" turn-1 ")});
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  EXPECT_EQ(answer->Text(), "Hello");
  EXPECT_EQ(server_.request_count(), 4u);
  EXPECT_EQ(server_.request(3).Header("X-Request-Id"), "turn-1");

  std::lock_guard<std::mutex> lock(log_mu_);
  ASSERT_EQ(log_.size(), 4u);
  std::vector<int> statuses;
  // Every attempt is logged at info level with the trimmed ID, failed statuses included, so
  // statuses lists the four answers in order.
  for (const LLMRequestLog& r : log_) {
    EXPECT_EQ(r.level, "info");
    EXPECT_EQ(r.message, "llm request completed");
    EXPECT_EQ(r.llm_request_id, "turn-1");
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.url, server_.Url(kChat.path));
    statuses.push_back(r.status_code.value_or(0));
  }
  EXPECT_THAT(statuses, ElementsAre(429, 503, 500, 200));
}

// The server sends one event and then stalls. Once the gate reports the stall, another thread
// cancels. The blocked Next must then return false with a context-canceled error, and the server
// must see the client go away.
TEST_F(OpenAITest, CancellationDuringTheStream) {
  for (const Wire* wire : {&kChat, &kResponses}) {
    auto gate = std::make_shared<StallGate>();
    server_.Enqueue("POST", wire->path, Script({wire->text_answer[0]}).Stall(gate));
    auto [ctx, cancel] = platform::cancel::WithCancel(ctx_);
    auto reader = Make(*wire)->ChatStream(ctx, {UserText("hi")}, {});
    ASSERT_TRUE(reader.ok());
    // The first event arrives before the stall, so this Next succeeds and the later one is the one
    // that blocks.
    ASSERT_TRUE((*reader)->Next());
    EXPECT_EQ(Envelope((*reader)->Current()), R"({"type":"text","data":{"text":"Hel"}})");
    std::thread canceller([&, cancel = cancel] {
      gate->WaitStalled();
      cancel();
    });
    EXPECT_FALSE((*reader)->Next());
    canceller.join();
    EXPECT_THAT(ErrText(**reader), HasSubstr("context canceled")) << wire->path;
    EXPECT_TRUE(gate->WaitClientGone());
    // Close still succeeds after a cancelled stream.
    EXPECT_TRUE((*reader)->Close().ok());
  }
}

// A stream that ends early yields the events received so far. Its error then starts with the
// method and the quoted URL.
TEST_F(OpenAITest, StreamCutShort) {
  for (const Wire* wire : {&kChat, &kResponses}) {
    server_.Enqueue("POST", wire->path, Script({wire->text_answer[0]}).CutShort());
    auto reader = Make(*wire)->ChatStream(ctx_, {UserText("hi")}, {});
    ASSERT_TRUE(reader.ok());
    EXPECT_THAT(Drain(**reader), ElementsAre(R"({"type":"text","data":{"text":"Hel"}})"));
    EXPECT_THAT(ErrText(**reader), HasSubstr("POST \"" + server_.Url(wire->path) + "\": ")) << wire->path;
    EXPECT_EQ(Make(*wire)->Chat(ctx_, {UserText("hi")}, {}).ok(), false);  // the next request finds nothing scripted
  }
}

TEST_F(OpenAITest, TimeLimitCoversTheStreamedBody) {
  // Every attempt meets the stalled stream: on a loaded machine the limit
  // may fall before an answer's head and the client then tries again.
  auto gate = std::make_shared<StallGate>();
  server_.Respond("POST", kChat.path, Script({kChat.text_answer[0]}).Stall(gate));
  // The request reaches the chat endpoint, the only one scripted. The 300 ms limit must also cover
  // reading the body, because the head arrives but the stream stalls.
  auto model =
      Make(ModelConfig{.model = "m", .base_url = server_.Url("/v1"), .timeout = std::chrono::milliseconds(300)});
  auto answer = model->Chat(ctx_, {UserText("hi")}, {});
  ASSERT_FALSE(answer.ok());
  EXPECT_THAT(answer.error().text(), HasSubstr("request timed out after"));
}

// One user message carries a data URL, a local file and an HTTP URL. The recorded bodies show how
// each protocol turns them into items.
TEST_F(OpenAITest, MediaParts) {
  platform::testing::TempDir dir;
  // The file's bytes are expected inline as a PNG data URL built from them.
  const std::string photo = dir.WriteFile("photo.png", "PNG");
  // The file is served with a PDF content type; its name in the items comes from the URL path.
  server_.Respond("GET", "/media/doc.pdf",
                  FakeResponse{.status = 200, .body = "PDF"}.WithHeader("Content-Type", "application/pdf"));
  const core::Message user = Msg("user", {Text("see"), Media("image", "data:image/gif;base64,R0lG"),
                                          Media("image", photo), Media("file", server_.Url("/media/doc.pdf"))});
  for (const Wire* wire : {&kChat, &kResponses}) {
    server_.Enqueue("POST", wire->path, Script(wire->text_answer));
    ASSERT_TRUE(Make(*wire)->Chat(ctx_, {user}, {}).ok()) << wire->path;
  }
  const auto requests = server_.requests();
  std::vector<std::string> bodies;
  for (const auto& r : requests) {
    if (r.method == "POST") bodies.push_back(r.body);
  }
  ASSERT_EQ(bodies.size(), 2u);
  const std::string png = "data:image/png;base64," + platform::text::Base64Encode("PNG");
  // Chat completions sends both images as image_url items, and the file downloaded from the fake
  // server as inline file_data with a filename.
  EXPECT_EQ(bodies[0], R"({"model":"gpt-test","messages":[{"role":"user","content":[{"type":"text","text":"see"},)"
                       R"({"type":"image_url","image_url":{"url":"data:image/gif;base64,R0lG"}},)"
                       R"({"type":"image_url","image_url":{"url":")" +
                           png +
                           R"("}},)"
                           R"({"type":"file","file":{"file_data":"UERG","filename":"doc.pdf"}}]}],)"
                           R"("stream":true,"stream_options":{"include_usage":true},"parallel_tool_calls":true})");
  // Responses uses input_image with detail "auto" and passes the file's URL through as file_url
  // without downloading it.
  EXPECT_EQ(bodies[1], R"({"model":"gpt-test","input":[{"role":"user","content":[{"type":"input_text","text":"see"},)"
                       R"({"type":"input_image","detail":"auto","image_url":"data:image/gif;base64,R0lG"},)"
                       R"({"type":"input_image","detail":"auto","image_url":")" +
                           png +
                           R"("},)"
                           R"({"type":"input_file","file_url":")" +
                           server_.Url("/media/doc.pdf") +
                           R"(","filename":"doc.pdf"}]}],)"
                           R"("stream":true,"parallel_tool_calls":true})");
  // Chat completions downloads the file; the Responses API fetches it itself.
  EXPECT_EQ(requests.size(), 3u);

  // Media that cannot be loaded stop the call before anything is sent.
  auto failed = Make(kChat)->ChatStream(ctx_, {Msg("user", {Media("image", dir.Join("missing.png"))})}, {});
  // The missing file fails ChatStream itself, before any reader exists.
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "open " + dir.Join("missing.png") + ": no such file or directory");
  // The count is still 3, so no POST was made for the failed call.
  EXPECT_EQ(server_.request_count(), 3u);
}

// Blank configured values fall back to the OPENAI_* variables. Organization and project go out as
// headers, and per-call options override the configuration.
TEST_F(OpenAITest, ConfigurationAndEnvironment) {
  env_ = {{"OPENAI_API_KEY", "sk-from-env-0000"},
          {"OPENAI_BASE_URL", server_.Url("/v1")},
          {"OPENAI_ORG_ID", "org-9"},
          {"OPENAI_PROJECT_ID", "proj-9"}};
  server_.Respond("POST", kChat.path, Script(kChat.text_answer));

  // Blank key and base URL: the environment's.
  ASSERT_TRUE(Make(ModelConfig{.model = "m", .api_key = "  "})->Chat(ctx_, {UserText("x")}, {}).ok());
  // Request 0 shows the key and headers taken from the environment.
  auto req = server_.request(0);
  EXPECT_EQ(req.Header("Authorization"), "Bearer sk-from-env-0000");
  EXPECT_EQ(req.Header("OpenAI-Organization"), "org-9");
  EXPECT_EQ(req.Header("OpenAI-Project"), "proj-9");

  // The configured key wins, sent trimmed; Config keeps it as given.
  auto model = Make(ModelConfig{.model = "m", .api_key = " sk-configured-1 ", .temperature = 0.0});
  EXPECT_EQ(model->Config().api_key, " sk-configured-1 ");
  // A request ID of only spaces trims to empty, so no X-Request-Id header is sent.
  ASSERT_TRUE(model->Chat(ctx_, {UserText("x")}, {WithRequestID("   ")}).ok());
  req = server_.request(1);
  EXPECT_EQ(req.Header("Authorization"), "Bearer sk-configured-1");
  EXPECT_FALSE(req.headers.Has("X-Request-Id"));
  // A temperature of 0 is still written, so an explicit zero is not dropped as if unset.
  EXPECT_THAT(req.body, HasSubstr(R"("temperature":0})"));

  // Per-call options replace the configured model and temperature for that call only.
  ASSERT_TRUE(model->Chat(ctx_, {UserText("x")}, {WithTemperature(0.7), WithModel("other")}).ok());
  EXPECT_THAT(server_.request(2).body, HasSubstr(R"({"model":"other",)"));
  EXPECT_THAT(server_.request(2).body, HasSubstr(R"("temperature":0.7})"));

  // An empty model set through the options fails before any request, so the count stays at 3.
  auto nameless = model->ChatStream(ctx_, {UserText("x")}, {WithModel("")});
  ASSERT_FALSE(nameless.ok());
  EXPECT_EQ(nameless.error().text(), "model is required");
  EXPECT_EQ(server_.request_count(), 3u);
}

// A base URL with a control byte does not fail ChatStream. The error appears on the first Next and
// in the reader's error text.
TEST_F(OpenAITest, InvalidBaseURLFailsInTheReader) {
  auto reader =
      Make(ModelConfig{.model = "m", .base_url = "http://bad\x7fhost/v1"})->ChatStream(ctx_, {UserText("x")}, {});
  ASSERT_TRUE(reader.ok());
  EXPECT_FALSE((*reader)->Next());
  EXPECT_EQ(ErrText(**reader), "invalid base url: invalid control character in URL");
}

// Six threads share one client at once. Each must get the full answer, and the server must see
// exactly six requests.
TEST_F(OpenAITest, OneClientServesManyThreads) {
  server_.Respond("POST", kResponses.path, Script(kResponses.text_answer));
  auto model = Make(kResponses);
  constexpr int kThreads = 6;
  std::vector<std::string> texts(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      auto answer = model->Chat(ctx_, {UserText("hi " + std::to_string(i))}, {WithUser("u" + std::to_string(i))});
      texts[i] = answer.ok() ? answer->Text() : answer.error().text();
    });
  }
  for (std::thread& t : threads) t.join();
  for (const std::string& text : texts) EXPECT_EQ(text, "Hello");
  EXPECT_EQ(server_.request_count(), static_cast<size_t>(kThreads));
}

}  // namespace
}  // namespace kelvar::model
