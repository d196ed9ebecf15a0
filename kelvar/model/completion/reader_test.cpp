/*
 * Drives EventReader end to end against a fake HTTP server. Each case enqueues one
 * server-sent-event stream for /v1/chat/completions, creates a reader with MakeStreaming, drains
 * it, and compares the event envelopes and the final error text. The cases cover text, usage and
 * cost, when tool calls are reported, chunk ids, malformed chunks, a dropped connection, answers
 * with no chunks, and the request waiting for the first Next.
 */
#include "kelvar/model/completion/reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kelvar/testing/model_support.h"
#include "platform/testing/fake_http_server.h"
#include "platform/text/quote.h"

namespace kelvar::model::completion {
namespace {

using model::testing::Drain;
using model::testing::EndEnvelope;
using model::testing::ErrText;
using model::testing::TextEnvelope;
using model::testing::UserText;
using platform::testing::FakeHttpServer;
using platform::testing::FakeResponse;
using platform::testing::FakeStream;
using ::testing::ElementsAreArray;

struct StreamCase {
  const char* name;
  std::vector<std::string> data;    // the data of each event, in order
  bool cut_short = false;           // the connection drops after the events
  std::vector<std::string> want{};  // envelopes of the events read
  std::string want_err{};           // "" for a clean end
};

class CompletionReaderTest : public ::testing::Test {
 protected:
  // max_retries 0 keeps each case to the one response it enqueued. The API key is the value
  // AnAnswerWithoutChunksFails expects to see masked.
  std::shared_ptr<const openai_api::Client> Client() {
    return std::make_shared<const openai_api::Client>(
        openai_api::ClientOptions{.base_url = server_.Url("/v1"), .api_key = "sk-reader-test-key", .max_retries = 0});
  }

  void Run(const StreamCase& c) {
    FakeStream stream;
    // Each string becomes one event's data, "[DONE]" included.
    for (const std::string& d : c.data) stream.Event(d);
    if (c.cut_short) stream.CutShort();
    // One enqueued answer serves one POST, so each Run enqueues exactly one stream.
    server_.Enqueue("POST", "/v1/chat/completions", stream);
    auto reader = MakeStreaming(ctx_, Client(), {UserText("hi")}, openai_api::CallParams{.model = "m"});
    ASSERT_TRUE(reader.ok()) << reader.error().text();
    // Drain reads until Next returns false, collecting the envelope of each event.
    EXPECT_THAT(Drain(**reader), ElementsAreArray(c.want)) << c.name;
    EXPECT_EQ(ErrText(**reader), c.want_err) << c.name;
    // After the end or a failure, Next keeps returning false.
    EXPECT_FALSE((*reader)->Next()) << c.name;  // stays at the end
    // Close succeeds even after a stream failure.
    EXPECT_TRUE((*reader)->Close().ok());
  }

  platform::cancel::Context ctx_ = platform::cancel::Background();
  FakeHttpServer server_;
};

TEST_F(CompletionReaderTest, TextAnswers) {
  // The usage cases trace the accumulator's sums. In the cost case, total_tokens 3 then 2 gives 5,
  // prompt and completion tokens 0 then 1 give 1 each, and the cost is the last one seen, 0.0021,
  // not 0.5. A cost_usd given as the string "0.25" is still read. A null cost with zero tokens
  // yields no usage event. A body with no events at all fails with the status, content type and
  // body.
  const StreamCase cases[] = {
      {"three deltas, a finish reason and usage",
       {R"({"id":"c1","choices":[{"index":0,"delta":{"role":"assistant","content":"Hel"}}]})",
        R"({"id":"c1","choices":[{"index":0,"delta":{"content":"lo"}}]})",
        R"({"id":"c1","choices":[{"index":0,"delta":{"content":"!"},"finish_reason":null}],"usage":null})",
        R"({"id":"c1","choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})",
        R"({"id":"c1","choices":[],"usage":{"prompt_tokens":10,"completion_tokens":5,"total_tokens":15}})", "[DONE]"},
       false,
       {TextEnvelope("Hel"), TextEnvelope("lo"), TextEnvelope("!"), EndEnvelope("stop"),
        R"({"type":"llm_usage","data":{"model":"m","prompt_tokens":10,"completion_tokens":5,"total_tokens":15,"cost_usd":0}})"}},
      {"an empty content delta and a refusal",
       {R"({"id":"c1","choices":[{"index":0,"delta":{"content":""}}]})",
        R"({"id":"c1","choices":[{"index":0,"delta":{"refusal":"I can't"}}]})"},
       false,
       {TextEnvelope("I can't")}},
      {"usage with a cost, read from the last chunk that has one",
       {R"({"id":"c1","choices":[{"index":0,"delta":{"content":"x"},"finish_reason":"stop"}],"usage":{"total_tokens":3,"cost":0.5}})",
        R"({"id":"c1","choices":[],"usage":{"prompt_tokens":1,"completion_tokens":1,"total_tokens":2,"cost":0.0021}})",
        "[DONE]"},
       false,
       {TextEnvelope("x"), EndEnvelope("stop"),
        R"({"type":"llm_usage","data":{"model":"m","prompt_tokens":1,"completion_tokens":1,"total_tokens":5,"cost_usd":0.0021}})"}},
      {"a cost named cost_usd as a string, with no tokens",
       {R"({"id":"c1","choices":[],"usage":{"cost_usd":"0.25"}})"},
       false,
       {R"({"type":"llm_usage","data":{"model":"m","prompt_tokens":0,"completion_tokens":0,"total_tokens":0,"cost_usd":0.25}})"}},
      {"zero usage and no finish reason give no final events",
       {R"({"id":"c1","choices":[{"index":0,"delta":{"content":"x"}}],"usage":{"prompt_tokens":0,"cost":null}})"},
       false,
       {TextEnvelope("x")}},
      {"everything after [DONE] is dropped",
       {R"({"id":"c1","choices":[{"index":0,"delta":{"content":"x"}}]})", "[DONE]",
        R"({"id":"c1","choices":[{"index":0,"delta":{"content":"late"}}]})"},
       false,
       {TextEnvelope("x")}},
      {"an empty stream is a failure",
       {},
       false,
       {},
       R"(model answer held no event: status 200, content type "text/event-stream", body "")"},
  };
  // All cases share the fixture's one server, each consuming the single answer it enqueues.
  for (const StreamCase& c : cases) Run(c);
}

// Sums clamp at the 64-bit limits instead of wrapping. Two prompt counts of 2^63-1 stay at 2^63-1,
// and two totals of -(2^63-1) stop at -2^63.
TEST_F(CompletionReaderTest, UsageSumsSaturate) {
  Run({"two chunks near the 64-bit limit",
       {R"({"id":"c1","choices":[],"usage":{"prompt_tokens":9223372036854775807,"total_tokens":-9223372036854775807}})",
        R"({"id":"c1","choices":[],"usage":{"prompt_tokens":9223372036854775807,"total_tokens":-9223372036854775807}})"},
       false,
       {R"({"type":"llm_usage","data":{"model":"m","prompt_tokens":9223372036854775807,"completion_tokens":0,"total_tokens":-9223372036854775808,"cost_usd":0}})"}});
}

TEST_F(CompletionReaderTest, ToolCallsAreReportedWhenComplete) {
  // Names and arguments are joined from their fragments: "li" and "st" make "list", and "{" and
  // "}" make "{}".
  const std::string first =
      R"({"type":"tool_call","data":{"id":"call_1","tool_name":"read","args_json":"{\"path\":\"a\"}"}})";
  const std::string second = R"({"type":"tool_call","data":{"id":"call_2","tool_name":"list","args_json":"{}"}})";
  // A call is reported once something follows it: a call with a higher index, text, or a finish
  // reason. Otherwise Finish reports it at a clean end. Within one chunk, text is queued before
  // the calls it completed, and calls come in index order.
  const StreamCase cases[] = {
      {"two calls, then a closing chunk",
       {R"({"id":"c1","choices":[{"index":0,"delta":{"role":"assistant","content":null,"tool_calls":[{"index":0,"id":"call_1","type":"function","function":{"name":"read","arguments":""}}]}}]})",
        R"({"id":"c1","choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"function":{"arguments":"{\"path\":"}}]}}]})",
        R"({"id":"c1","choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"function":{"arguments":"\"a\"}"}}]}}]})",
        R"({"id":"c1","choices":[{"index":0,"delta":{"tool_calls":[{"index":1,"id":"call_2","function":{"name":"li","arguments":"{"}}]}}]})",
        R"({"id":"c1","choices":[{"index":0,"delta":{"tool_calls":[{"index":1,"function":{"name":"st","arguments":"}"}}]}}]})",
        R"({"id":"c1","choices":[{"index":0,"delta":{},"finish_reason":"tool_calls"}]})", "[DONE]"},
       false,
       {first, second, EndEnvelope("tool_calls")}},
      {"a stream that ends right after the last fragment",
       {R"({"id":"c1","choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"call_1","function":{"name":"read","arguments":"{\"path\":\"a\"}"}}]}}]})",
        R"({"id":"c1","choices":[],"usage":{"prompt_tokens":1,"completion_tokens":2,"total_tokens":3}})"},
       false,
       {first,
        R"({"type":"llm_usage","data":{"model":"m","prompt_tokens":1,"completion_tokens":2,"total_tokens":3,"cost_usd":0}})"}},
      {"text after a call completes it",
       {R"({"id":"c1","choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"call_2","function":{"name":"list","arguments":"{}"}}]}}]})",
        R"({"id":"c1","choices":[{"index":0,"delta":{"content":"done"}}]})"},
       false,
       {TextEnvelope("done"), second}},
      // Some gateways send every call of an answer, or the text with its
      // calls, in one delta: each call is still reported, in index order.
      {"two calls in one delta, then a closing chunk",
       {R"({"id":"c1","choices":[{"index":0,"delta":{"role":"assistant","tool_calls":[{"index":0,"id":"call_1","type":"function","function":{"name":"read","arguments":"{\"path\":\"a\"}"}},{"index":1,"id":"call_2","type":"function","function":{"name":"list","arguments":"{}"}}]}}]})",
        R"({"id":"c1","choices":[{"index":0,"delta":{},"finish_reason":"tool_calls"}]})", "[DONE]"},
       false,
       {first, second, EndEnvelope("tool_calls")}},
      {"two calls in one delta at the end of the stream",
       {R"({"id":"c1","choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"call_1","function":{"name":"read","arguments":"{\"path\":\"a\"}"}},{"index":1,"id":"call_2","function":{"name":"list","arguments":"{}"}}]}}]})"},
       false,
       {first, second}},
      {"calls streamed side by side, then the next call",
       {R"({"id":"c1","choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"call_1","function":{"name":"read","arguments":"{\"path\":"}},{"index":1,"id":"call_2","function":{"name":"list","arguments":"{"}}]}}]})",
        R"({"id":"c1","choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"function":{"arguments":"\"a\"}"}},{"index":1,"function":{"arguments":"}"}}]}}]})",
        R"({"id":"c1","choices":[{"index":0,"delta":{"tool_calls":[{"index":2,"id":"call_3","function":{"name":"list","arguments":"{}"}}]}}]})",
        R"({"id":"c1","choices":[{"index":0,"delta":{},"finish_reason":"tool_calls"}]})"},
       false,
       {first, second, R"({"type":"tool_call","data":{"id":"call_3","tool_name":"list","args_json":"{}"}})",
        EndEnvelope("tool_calls")}},
      {"text and a call in one delta",
       {R"({"id":"c1","choices":[{"index":0,"delta":{"content":"Let me look.","tool_calls":[{"index":0,"id":"call_2","function":{"name":"list","arguments":"{}"}}]}}]})",
        R"({"id":"c1","choices":[{"index":0,"delta":{},"finish_reason":"tool_calls"}]})"},
       false,
       {TextEnvelope("Let me look."), second, EndEnvelope("tool_calls")}},
      {"an empty tool_calls list beside content or a null content",
       {R"({"id":"c1","choices":[{"index":0,"delta":{"content":"a","tool_calls":[]}}]})",
        R"({"id":"c1","choices":[{"index":0,"delta":{"content":null,"tool_calls":[]},"finish_reason":"stop"}]})"},
       false,
       {TextEnvelope("a"), EndEnvelope("stop")}},
  };
  for (const StreamCase& c : cases) Run(c);
}

// Later chunks with other ids are taken as part of the first completion. A chunk with no id after
// one with an id makes the accumulator refuse it, so its text "2" is never queued.
TEST_F(CompletionReaderTest, ChunkIds) {
  const StreamCase cases[] = {
      {"ids that all differ belong to the first",
       {R"({"id":"a","choices":[{"index":0,"delta":{"content":"1"}}]})",
        R"({"id":"b","choices":[{"index":0,"delta":{"content":"2"},"finish_reason":"stop"}]})"},
       false,
       {TextEnvelope("1"), TextEnvelope("2"), EndEnvelope("stop")}},
      {"a chunk without id after one with an id",
       {R"({"id":"a","choices":[{"index":0,"delta":{"content":"1"}}]})",
        R"({"choices":[{"index":0,"delta":{"content":"2"}}]})"},
       false,
       {TextEnvelope("1")},
       "failed to accumulate chat completion stream"},
  };
  for (const StreamCase& c : cases) Run(c);
}

TEST_F(CompletionReaderTest, StreamFailures) {
  // Events queued before a failure are still drained, and nothing after the failing chunk is read.
  // An error member ends the stream with its JSON text, or with its string as is.
  const StreamCase cases[] = {
      {"an error member",
       {R"({"id":"c1","choices":[{"index":0,"delta":{"content":"x"}}]})",
        R"({"error":{"message":"overloaded","code":"busy"}})",
        R"({"id":"c1","choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})"},
       false,
       {TextEnvelope("x")},
       R"(received error while streaming: {"message":"overloaded","code":"busy"})"},
      {"an error member that is a string",
       {R"({"error":"quota"})"},
       false,
       {},
       "received error while streaming: quota"},
      {"data that is not JSON",
       {R"({"id":"c1","choices":[{"index":0,"delta":{"content":"x"}}]})", "{oops"},
       false,
       {TextEnvelope("x")},
       "invalid JSON at offset 1: invalid character looking for beginning of object key string"},
      {"data that is not an object", {"[1]"}, false, {}, "json: cannot unmarshal array into ChatCompletionChunk"},
      // A chunk whose members have the wrong JSON type is no chunk: the turn
      // must fail rather than end as an empty answer.
      {"content of the wrong type",
       {R"({"id":"c1","choices":[{"index":0,"delta":{"content":"x"}}]})",
        R"({"id":"c1","choices":[{"index":0,"delta":{"content":5}}]})"},
       false,
       {TextEnvelope("x")},
       "json: cannot unmarshal number into field content of type string"},
      {"choices of the wrong type",
       {R"({"id":"c1","choices":"zz"})"},
       false,
       {},
       "json: cannot unmarshal string into field choices of type []ChatCompletionChunkChoice"},
      {"a choice of the wrong type",
       {R"({"id":"c1","choices":[7]})"},
       false,
       {},
       "json: cannot unmarshal number into ChatCompletionChunkChoice"},
      {"a token count as a string",
       {R"({"id":"c1","choices":[],"usage":{"prompt_tokens":"7"}})"},
       false,
       {},
       "json: cannot unmarshal string into field prompt_tokens of type int64"},
      {"a token count beyond 64 bits",
       {R"({"id":"c1","choices":[],"usage":{"total_tokens":9.22e19}})"},
       false,
       {},
       "json: cannot unmarshal number into field total_tokens of type int64"},
      {"a token count with a fraction",
       {R"({"id":"c1","choices":[],"usage":{"completion_tokens":1.5}})"},
       false,
       {},
       "json: cannot unmarshal number into field completion_tokens of type int64"},
      {"a tool-call index of the wrong type",
       {R"({"id":"c1","choices":[{"index":0,"delta":{"tool_calls":[{"index":"0","function":{"name":"f"}}]}}]})"},
       false,
       {},
       "json: cannot unmarshal string into field index of type int64"},
      // The plain chunk is read without a tree, but by the tree's rule of what
      // is JSON: a number no double holds fails it, read or not.
      {"a number beyond a double in a member nothing reads",
       {R"({"id":"c1","choices":[{"index":0,"delta":{"content":"x"}}]})",
        R"({"id":"c1","created":1e400,"choices":[{"index":0,"delta":{"content":"y"}}]})"},
       false,
       {TextEnvelope("x")},
       "invalid JSON at offset 25: number out of range"},
  };
  for (const StreamCase& c : cases) Run(c);
}

TEST_F(CompletionReaderTest, StreamCutShortEndsWithTheTransportError) {
  FakeStream stream;
  stream
      .Event(
          R"({"id":"c1","choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"call_1","function":{"name":"read","arguments":"{"}}]}}]})")
      .CutShort();
  server_.Enqueue("POST", "/v1/chat/completions", stream);
  auto reader = MakeStreaming(ctx_, Client(), {UserText("hi")}, openai_api::CallParams{.model = "m"});
  ASSERT_TRUE(reader.ok());
  // The call stopped at "{" is not reported, because Finish runs only when the stream ends
  // cleanly.
  EXPECT_THAT(Drain(**reader), ::testing::IsEmpty());  // the half call is not reported
  const std::string err = ErrText(**reader);
  // rfind at position 0 tests for a prefix: the transport error starts with the method and the
  // quoted URL.
  EXPECT_EQ(err.rfind("POST \"" + server_.Url("/v1/chat/completions") + "\": ", 0), 0u) << err;
}

// An answer that carries no chunk at all (a proxy's JSON error page, an
// empty body) is a failed call, never an empty answer; the error tells what
// came back, cut and with the key masked.
TEST_F(CompletionReaderTest, AnAnswerWithoutChunksFails) {
  // The detail is longer than 200 characters, so the reported body must be cut.
  const std::string junk(300, 'x');
  server_.Enqueue("POST", "/v1/chat/completions",
                  FakeResponse::Json(R"({"detail":"bad gateway for sk-reader-test-key )" + junk + "\"}"));
  server_.Enqueue("POST", "/v1/chat/completions", FakeStream().Event("[DONE]"));
  // The two enqueued answers are consumed in order: first a plain JSON body, then a stream holding
  // only [DONE].
  for (int i = 0; i < 2; ++i) {
    auto reader = MakeStreaming(ctx_, Client(), {UserText("hi")}, openai_api::CallParams{.model = "m"});
    ASSERT_TRUE(reader.ok());
    EXPECT_THAT(Drain(**reader), ::testing::IsEmpty());
    const std::string err = ErrText(**reader);
    if (i == 0) {
      // The key appears as ***. The error quotes the first 200 characters of the masked body and
      // adds " (cut)".
      const std::string masked = R"({"detail":"bad gateway for *** )" + junk;
      EXPECT_EQ(err, "model answer held no event: status 200, content type \"application/json\", body " +
                         platform::text::Quote(masked.substr(0, 200)) + " (cut)");
    } else {
      // A stream with only [DONE] also yields no event; its raw body is quoted in full.
      EXPECT_EQ(err,
                R"(model answer held no event: status 200, content type "text/event-stream", body "data: [DONE]\n\n")");
    }
  }
}

TEST_F(CompletionReaderTest, NothingIsSentUntilTheFirstNext) {
  server_.Enqueue("POST", "/v1/chat/completions", FakeStream().Event("[DONE]"));
  auto reader = MakeStreaming(ctx_, Client(), {UserText("hi")}, openai_api::CallParams{.model = "m"});
  ASSERT_TRUE(reader.ok());
  // Creating the reader sends nothing.
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_TRUE((*reader)->Close().ok());
  // Closing before the first Next means the request is never sent.
  EXPECT_FALSE((*reader)->Next());
  EXPECT_EQ(server_.request_count(), 0u);

  // Both failures come from MakeStreaming itself, before a reader exists.
  EXPECT_EQ(MakeStreaming(ctx_, nullptr, {}, openai_api::CallParams{.model = "m"}).error().text(),
            "openai client is nil");
  EXPECT_EQ(MakeStreaming(ctx_, Client(), {}, openai_api::CallParams{}).error().text(), "model is required");
}

}  // namespace
}  // namespace kelvar::model::completion
