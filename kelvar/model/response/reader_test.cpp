/*
 * Runs MakeStreaming against a fake HTTP server that answers "POST /v1/responses" with scripted
 * SSE data documents. Each case's drained events, as JSON envelopes, and the reader's final error
 * text are compared with its expectations. The cases cover text and refusal deltas, the final
 * events of completed, incomplete and cut-off streams, the quick delta path matching the tree path
 * on odd input, single reporting of function calls, and the ways a stream fails.
 */
#include "kelvar/model/response/reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kelvar/testing/model_support.h"
#include "platform/testing/fake_http_server.h"

namespace kelvar::model::response {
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

// Expected tool_call envelope for the one call the function-call cases use; only its id differs
// between cases.
std::string CallEv(const std::string& id) {
  return R"({"type":"tool_call","data":{"id":")" + id + R"(","tool_name":"read","args_json":"{\"path\":\"a\"}"}})";
}

// All four events describe the same call at output index 1, so a case can combine them and see
// which event reports it.
constexpr char kAdded[] =
    R"({"type":"response.output_item.added","output_index":1,"item":{"type":"function_call","id":"fc_1","call_id":"call_1","name":"read","arguments":""}})";
constexpr char kArgsDone[] =
    R"({"type":"response.function_call_arguments.done","output_index":1,"item_id":"fc_1","arguments":"{\"path\":\"a\"}"})";
constexpr char kItemDone[] =
    R"({"type":"response.output_item.done","output_index":1,"item":{"type":"function_call","id":"fc_1","call_id":"call_1","name":"read","arguments":"{\"path\":\"a\"}"}})";
// A function_call in the output makes the end reason "tool_calls".
constexpr char kCompletedWithCall[] =
    R"({"type":"response.completed","response":{"status":"completed","output":[{"type":"function_call"}]}})";

// One streamed answer: data holds the SSE data documents in order, want the expected event
// envelopes, and want_err the expected error text, empty for a clean end.
struct StreamCase {
  const char* name;
  std::vector<std::string> data;
  std::vector<std::string> want{};
  std::string want_err{};
};

class ResponseReaderTest : public ::testing::Test {
 protected:
  std::shared_ptr<const openai_api::Client> Client() {
    // No retries, so each case makes a single request against the one enqueued answer.
    return std::make_shared<const openai_api::Client>(
        openai_api::ClientOptions{.base_url = server_.Url("/v1"), .max_retries = 0});
  }

  void Run(const StreamCase& c) {
    FakeStream stream;
    for (const std::string& d : c.data) stream.Event(d);
    // The path joins the base URL's /v1 with kPath.
    server_.Enqueue("POST", "/v1/responses", stream);
    auto reader = MakeStreaming(ctx_, Client(), {UserText("hi")}, openai_api::CallParams{.model = "m"});
    ASSERT_TRUE(reader.ok()) << reader.error().text();
    EXPECT_THAT(Drain(**reader), ElementsAreArray(c.want)) << c.name;
    EXPECT_EQ(ErrText(**reader), c.want_err) << c.name;
    // Once drained, the reader must stay finished.
    EXPECT_FALSE((*reader)->Next()) << c.name;
  }

  platform::cancel::Context ctx_ = platform::cancel::Background();
  FakeHttpServer server_;
};

TEST_F(ResponseReaderTest, TextAnswers) {
  // In the first case, the empty delta and output_text.done add nothing, and the completed
  // response's "Hello" is not sent again because deltas already brought text. In the second case,
  // the reasoning item and the refusal part are skipped, and usage with only a total and a cost
  // still yields llm_usage. The refusal and cut-off cases get no end event because no completing
  // event comes. Status "incomplete" replaces "tool_calls".
  const StreamCase cases[] = {
      {"two deltas and a completed response",
       {R"({"type":"response.created","response":{"status":"in_progress"}})",
        R"({"type":"response.output_text.delta","delta":"Hel"})", R"({"type":"response.output_text.delta","delta":""})",
        R"({"type":"response.output_text.delta","delta":"lo"})",
        R"({"type":"response.output_text.done","text":"Hello"})",
        R"({"type":"response.completed","response":{"status":"completed","output":[{"type":"message","content":[{"type":"output_text","text":"Hello"}]}],"usage":{"input_tokens":10,"output_tokens":5,"total_tokens":15}}})",
        "[DONE]"},
       {TextEnvelope("Hel"), TextEnvelope("lo"), EndEnvelope("stop"),
        R"({"type":"llm_usage","data":{"model":"m","prompt_tokens":10,"completion_tokens":5,"total_tokens":15,"cost_usd":0}})"}},
      {"text that came only with the completed response",
       {R"({"type":"response.completed","response":{"output":[{"type":"reasoning"},{"type":"message","content":[{"type":"output_text","text":"Hi "},{"type":"refusal","refusal":"x"},{"type":"output_text","text":"there"}]}],"usage":{"total_tokens":2,"cost":0.004}}})"},
       {TextEnvelope("Hi there"), EndEnvelope("stop"),
        R"({"type":"llm_usage","data":{"model":"m","prompt_tokens":0,"completion_tokens":0,"total_tokens":2,"cost_usd":0.004}})"}},
      {"a refusal", {R"({"type":"response.refusal.delta","delta":"No."})"}, {TextEnvelope("No.")}},
      {"a completed response with status incomplete",
       {R"({"type":"response.completed","response":{"status":"incomplete","output":[{"type":"function_call"}]}})"},
       {EndEnvelope("incomplete")}},
      {"an incomplete response with a reason",
       {R"({"type":"response.output_text.delta","delta":"a"})",
        R"({"type":"response.incomplete","response":{"incomplete_details":{"reason":"max_output_tokens"},"usage":{"output_tokens":7}}})"},
       {TextEnvelope("a"), EndEnvelope("max_output_tokens"),
        R"({"type":"llm_usage","data":{"model":"m","prompt_tokens":0,"completion_tokens":7,"total_tokens":0,"cost_usd":0}})"}},
      {"an incomplete response without a reason",
       {R"({"type":"response.incomplete","response":{}})"},
       {EndEnvelope("incomplete")}},
      {"a stream without a completing event",
       {R"({"type":"response.output_text.delta","delta":"a"})"},
       {TextEnvelope("a")}},
  };
  for (const StreamCase& c : cases) Run(c);
}

// Text deltas are read without a tree; every odd form must still read as the
// tree reads it.
TEST_F(ResponseReaderTest, DeltasReadAsTheTreeReadsThem) {
  const StreamCase cases[] = {
      {"escapes decoded",
       {R"({"type":"response.output_text.delta","delta":"a\n\"b\" \u00e9\ud83d\ude00"})"},
       {TextEnvelope(R"(a\n\"b\" é😀)")}},
      {"an invalid byte becomes U+FFFD",
       {"{\"type\":\"response.output_text.delta\",\"delta\":\"a\xff"
        "b\"}"},
       {TextEnvelope("a\uFFFDb")}},
      {"a lone surrogate escape becomes U+FFFD",
       {R"({"type":"response.output_text.delta","delta":"a\ud800b"})"},
       {TextEnvelope("a\uFFFDb")}},
      {"members told apart without regard to case",
       {R"({"Type":"response.output_text.delta","DELTA":"x"})"},
       {TextEnvelope("x")}},
      {"an escaped type", {R"({"type":"response.output_text\u002edelta","delta":"y"})"}, {TextEnvelope("y")}},
      {"a null delta is no event", {R"({"type":"response.output_text.delta","delta":null})"}, {}},
      // Both ways take the same text as JSON: a number no double holds fails
      // the event whether its type is plain or escaped.
      {"a number beyond a double beside a plain delta",
       {R"({"type":"response.output_text.delta","delta":"y","n":1e400})"},
       {},
       "invalid JSON at offset 57: number out of range"},
      {"a number beyond a double beside an escaped type",
       {R"({"type":"response.output_text\u002edelta","delta":"y","n":1e400})"},
       {},
       "invalid JSON at offset 62: number out of range"},
      {"an error member beside a delta",
       {R"({"type":"response.output_text.delta","delta":"z","error":"stop"})"},
       {},
       "received error while streaming: stop"},
  };
  for (const StreamCase& c : cases) Run(c);
}

TEST_F(ResponseReaderTest, FunctionCallsAreReportedOnce) {
  // In the first case, arguments.done comes before the item's done event, so its item_id fc_1 is
  // the id and the later event is skipped. With only the item's done event, call_id call_1 is
  // used. Arguments for the unannounced index 4 are ignored, and the item's done event reports the
  // call. Without item_id, the id falls back to the name "read". A message item with a name is not
  // a call and yields nothing.
  const StreamCase cases[] = {
      {"every event of a call",
       {kAdded, R"({"type":"response.function_call_arguments.delta","output_index":1,"delta":"{\"pa"})", kArgsDone,
        kItemDone, kCompletedWithCall},
       {CallEv("fc_1"), EndEnvelope("tool_calls")}},
      {"only the item's done event", {kItemDone, kCompletedWithCall}, {CallEv("call_1"), EndEnvelope("tool_calls")}},
      {"only the added and arguments events", {kAdded, kArgsDone}, {CallEv("fc_1")}},
      {"arguments done without item id",
       {kAdded, R"({"type":"response.function_call_arguments.done","output_index":1,"arguments":"{\"path\":\"a\"}"})"},
       {CallEv("read")}},
      {"arguments done for an index nothing announced",
       {R"({"type":"response.function_call_arguments.done","output_index":4,"item_id":"fc_9","arguments":"{}"})",
        kItemDone},
       {CallEv("call_1")}},
      {"an item done without a name takes the announced one",
       {kAdded,
        R"({"type":"response.output_item.done","output_index":1,"item":{"type":"function_call","id":"fc_1","arguments":"{\"path\":\"a\"}"}})"},
       {CallEv("fc_1")}},
      {"other items are not calls",
       {R"({"type":"response.output_item.done","output_index":0,"item":{"type":"message","name":"read"}})"}},
  };
  for (const StreamCase& c : cases) Run(c);
}

TEST_F(ResponseReaderTest, AnAnswerWithoutEventsFails) {
  // A 200 answer with an empty plain-text body opens fine but holds no event, so the reader ends
  // with an error naming the status, content type and body.
  server_.Enqueue("POST", "/v1/responses", FakeResponse::Text("", 200));
  auto reader = MakeStreaming(ctx_, Client(), {UserText("hi")}, openai_api::CallParams{.model = "m"});
  ASSERT_TRUE(reader.ok());
  EXPECT_THAT(Drain(**reader), ::testing::IsEmpty());
  EXPECT_EQ(ErrText(**reader),
            R"(model answer held no event: status 200, content type "text/plain; charset=utf-8", body "")");
}

TEST_F(ResponseReaderTest, StreamFailures) {
  // The error event stops the stream, so the later delta "b" is never handed out. A wrong-typed
  // member fails its whole document: the usage case yields no llm_request_end, although the end
  // event was built before usage was read. A top-level error member is reported with its JSON
  // text.
  const StreamCase cases[] = {
      {"an error event",
       {R"({"type":"response.output_text.delta","delta":"a"})", R"({"type":"error","message":"rate limited"})",
        R"({"type":"response.output_text.delta","delta":"b"})"},
       {TextEnvelope("a")},
       "rate limited"},
      {"an error event without message", {R"({"type":"error","message":""})"}, {}, "openai responses api stream error"},
      {"a failed response",
       {R"({"type":"response.failed","response":{"status":"failed","error":{"code":"server_error","message":"boom"}}})"},
       {},
       "boom"},
      {"a failed response without message",
       {R"({"type":"response.failed","response":{}})"},
       {},
       "openai responses api failed"},
      {"a top-level error member",
       {R"({"error":{"message":"bad"}})"},
       {},
       R"(received error while streaming: {"message":"bad"})"},
      // An event whose members have the wrong JSON type is no event.
      {"a delta of the wrong type",
       {R"({"type":"response.output_text.delta","delta":5})"},
       {},
       "json: cannot unmarshal number into field delta of type string"},
      {"an output index of the wrong type",
       {R"({"type":"response.output_item.added","output_index":"0","item":{"type":"function_call","name":"read"}})"},
       {},
       "json: cannot unmarshal string into field output_index of type int64"},
      {"an item of the wrong type",
       {R"({"type":"response.output_item.done","output_index":0,"item":[]})"},
       {},
       "json: cannot unmarshal array into field item of type ResponseOutputItem"},
      {"a usage number beyond 64 bits",
       {R"({"type":"response.completed","response":{"status":"completed","usage":{"input_tokens":2.16e108}}})"},
       {},
       "json: cannot unmarshal number into field input_tokens of type int64"},
      {"a type of the wrong type",
       {R"({"type":7})"},
       {},
       "json: cannot unmarshal number into field type of type string"},
      {"an event that is not an object", {"[1]"}, {}, "json: cannot unmarshal array into ResponseStreamEvent"},
  };
  for (const StreamCase& c : cases) Run(c);
}

}  // namespace
}  // namespace kelvar::model::response
