/*
 * Tests protocol normalization, the JSON round trip of ModelConfig and Response, building and
 * layering Options, and folding event streams with ReadChatStream. ScriptedReader replays a fixed
 * event list and then reports an optional error. This lets each ReadChatStream case control
 * exactly which events and which failure it sees, with no network involved.
 */
#include "kelvar/model/model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kelvar/testing/model_support.h"
#include "platform/json/json.h"

namespace kelvar::model {
namespace {

using namespace testing;  // NOLINT: message builders
using ::testing::ElementsAre;

TEST(ModelConfigTest, NormalizedProtocol) {
  // The ideographic-space case expects TrimSpace to strip Unicode white space, not only ASCII.
  // "responses2" shows the match is exact after trimming.
  struct Case {
    const char* protocol;
    std::string_view want;
  } cases[] = {
      {"responses", kProtocolResponses},       {" RESPONSES\n", kProtocolResponses},
      {"Response", kProtocolResponses},        {"", kProtocolChatCompletions},
      {"chat", kProtocolChatCompletions},      {"responses2", kProtocolChatCompletions},
      {"\u3000responses", kProtocolResponses},
  };
  for (const Case& c : cases) EXPECT_EQ(ModelConfig{.protocol = c.protocol}.NormalizedProtocol(), c.want) << c.protocol;
}

TEST(ModelConfigTest, JsonForm) {
  const ModelConfig full{.model = "m",
                         .protocol = "responses",
                         .api_key = " k ",
                         .base_url = "http://h/v1",
                         .timeout = std::chrono::seconds(2),
                         .temperature = 0.0,
                         .fallback_models = {"a", "b"}};
  // Two seconds serialize as 2000000000 nanoseconds. A temperature of 0 is still written because
  // presence, not value, decides whether it appears.
  EXPECT_EQ(platform::json::Write(ToJson(full)),
            R"({"model":"m","protocol":"responses","api_key":" k ","base_url":"http://h/v1","timeout":2000000000,)"
            R"("temperature":0,"fallback_models":["a","b"]})");
  // A default config omits protocol, temperature and fallback_models but always writes model,
  // api_key, base_url and timeout.
  EXPECT_EQ(platform::json::Write(ToJson(ModelConfig{})), R"({"model":"","api_key":"","base_url":"","timeout":0})");
  auto back = ModelConfigFromJson(nlohmann::json::parse(platform::json::Write(ToJson(full))));
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(*back, full);
  EXPECT_EQ(full.Clone(), full);
  // A timeout given as a duration string is rejected; only integer nanoseconds are read.
  EXPECT_FALSE(ModelConfigFromJson(nlohmann::json::parse(R"({"timeout":"1s"})")).ok());
}

TEST(OptionsTest, BuildAndAsOptions) {
  Options empty = BuildOptions({});
  EXPECT_EQ(empty.parallel_tool_calls, true);
  EXPECT_EQ(empty.temperature, std::nullopt);

  auto tool = Tool("read", "Read.", nullptr);
  // The nullptr entry is skipped, and of the two WithModel setters the later one wins, giving "b".
  Options o = BuildOptions({WithModel("a"), nullptr, WithModel("b"), WithSystem("s"), WithUser("u"), WithRequestID("r"),
                            WithTemperature(0), WithTools({tool}), WithParallelToolCalls(false)});
  EXPECT_EQ(o.model, "b");
  EXPECT_EQ(o.system, "s");
  EXPECT_EQ(o.user, "u");
  EXPECT_EQ(o.request_id, "r");
  EXPECT_EQ(o.temperature, 0.0);
  EXPECT_THAT(o.tools, ElementsAre(tool));
  EXPECT_FALSE(o.ParallelToolCallsEnabled());

  // Back and forth gives the same record; empty fields leave others' values.
  Options again = BuildOptions(AsOptions(o));
  EXPECT_EQ(again.model, "b");
  EXPECT_EQ(again.temperature, 0.0);
  EXPECT_FALSE(again.ParallelToolCallsEnabled());
  std::vector<Option> layered = {WithModel("base"), WithUser("base-user")};
  // AsOptions of a record with only system set yields just the system setter and the parallel
  // flag. Model and user from the base layer therefore survive, and the flag comes out true.
  for (Option& opt : AsOptions(Options{.system = "only"})) layered.push_back(std::move(opt));
  Options merged = BuildOptions(layered);
  EXPECT_EQ(merged.model, "base");
  EXPECT_EQ(merged.user, "base-user");
  EXPECT_EQ(merged.system, "only");
  EXPECT_TRUE(merged.ParallelToolCallsEnabled());
  EXPECT_EQ(AsOptions(Options{}).size(), 1u);  // only the parallel flag
  WithModel("x")(nullptr);                     // a null record is ignored
}

// Hands out a fixed list of events, then an optional failure.
class ScriptedReader final : public EventReader {
 public:
  ScriptedReader(std::vector<event::EventPtr> events, std::optional<platform::Error> err = {})
      : events_(std::move(events)), err_(std::move(err)) {}
  platform::Status Close() override { return {}; }
  event::EventPtr Current() const override { return current_; }
  platform::Status Err() const override {
    if (err_) return *err_;
    return {};
  }
  // Next hands out events in order and returns false once they run out. Err reports only the
  // configured error, so a failure is seen only after every event has been read.
  bool Next() override {
    if (next_ >= events_.size()) return false;
    current_ = events_[next_++];
    return true;
  }

 private:
  std::vector<event::EventPtr> events_;
  std::optional<platform::Error> err_;
  size_t next_ = 0;
  event::EventPtr current_;
};

// Each part is rendered through Envelope so whole parts can be compared as JSON strings.
std::vector<std::string> Envelopes(const core::Message& m) {
  std::vector<std::string> out;
  for (const auto& part : m.parts) out.push_back(Envelope(part));
  return out;
}

TEST(ReadChatStreamTest, FoldsEventsIntoOneAnswer) {
  // The null event is skipped, the nameless call and the URL-less media are dropped, only the
  // second usage event counts, and the ToolStartEvent is ignored. "a" and "b" merge while "c"
  // stays separate because the tool call lies between them.
  ScriptedReader reader({Text("a"), nullptr, std::make_shared<event::TextDeltaEvent>("b"), Call("c1", "read", "{}"),
                         Call("c2", "", "{}"), Media("image", ""), Text("c"), Media("image", "https://h/x.png"),
                         std::make_shared<event::LLMUsageEvent>("m", 1, 2, 3, 0.5),
                         std::make_shared<event::LLMUsageEvent>("m", 4, 5, 9, 0.25),
                         std::make_shared<event::ToolStartEvent>("c1", "read")});
  auto response = ReadChatStream(&reader);
  ASSERT_TRUE(response.ok());
  EXPECT_EQ(response->message.role, "assistant");
  EXPECT_THAT(Envelopes(response->message),
              ElementsAre(R"({"type":"text","data":{"text":"ab"}})",
                          R"({"type":"tool_call","data":{"id":"c1","tool_name":"read","args_json":"{}"}})",
                          R"({"type":"text","data":{"text":"c"}})",
                          R"({"type":"media","data":{"kind":"image","url":"https://h/x.png"}})"));
  // No LLMRequestEndEvent arrived, so the reason is derived from the kept tool call.
  EXPECT_EQ(response->finish_reason, "tool_calls");
  EXPECT_EQ(response->usage, (core::Usage{4, 5, 9, 0.25}));
  EXPECT_EQ(response->Text(), "abc");
}

TEST(ReadChatStreamTest, FinishReasons) {
  // With no events there are no parts, so the fallback leaves the finish reason empty.
  ScriptedReader empty({});
  auto none = ReadChatStream(&empty);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->message.parts.empty());
  EXPECT_EQ(none->finish_reason, "");

  ScriptedReader text({Text("x")});
  EXPECT_EQ(ReadChatStream(&text)->finish_reason, "stop");

  // A reported reason stays, also when it does not match the answer; the last one wins.
  ScriptedReader reported({Call("c1", "read", "{}"), std::make_shared<event::LLMRequestEndEvent>("stop"),
                           std::make_shared<event::LLMRequestEndEvent>("length")});
  EXPECT_EQ(ReadChatStream(&reported)->finish_reason, "length");
}

TEST(ReadChatStreamTest, Failures) {
  EXPECT_EQ(ReadChatStream(nullptr).error().text(), "model stream reader is nil");
  // The text event is read before the failure, yet only the error comes back.
  ScriptedReader broken({Text("partial")}, platform::Error("stream broke"));
  EXPECT_EQ(ReadChatStream(&broken).error().text(), "stream broke");
}

TEST(ResponseTest, JsonForm) {
  // With no finish reason the key is left out, while usage is still written even with most of its
  // fields zero.
  Response r{.message = Msg("assistant", {Text("hi")}), .usage = core::Usage{.total_tokens = 3}};
  EXPECT_EQ(
      platform::json::Write(*ToJson(r)),
      R"({"message":{"role":"assistant","parts":[{"type":"text","data":{"text":"hi"}}]},"usage":{"total_tokens":3}})");
  EXPECT_EQ(Response{}.Text(), "");
}

}  // namespace
}  // namespace kelvar::model
