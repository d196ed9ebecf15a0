// The media-generation tool against a fake generation service on
// 127.0.0.1: argument checks, concurrent submits and polls up to the limit,
// the events of each task, usage, summaries, poll limits, cancellation,
// refused events and prompt suggestions.

#include "kelvar/middleware/multimodel_tool/invoke.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelvar/core/input.h"
#include "kelvar/middleware/multimodel_tool/middleware.h"
#include "kelvar/testing/media_fakes.h"
#include "kelvar/tool/registry.h"
#include "platform/testing/fake_http_server.h"

namespace kelvar::middleware::multimodel_tool {
namespace {

using nlohmann::json;
using platform::cancel::Background;
using platform::testing::FakeHttpServer;
using platform::testing::FakeReply;
using platform::testing::FakeResponse;
using platform::testing::RecordedRequest;
using testing::RecordingEmitter;

// Path of the submit URL. Base() adds a trailing slash to the server URL, yet the recorded paths
// below show no doubled slash.
constexpr char kSubmit[] = "/model/v1/generation";
constexpr char kArgs[] = R"({"model":"nano","params":{"prompt":"cat"}})";

// Builds the expected poll path from the raw id, matching the server's decoded record of the path.
std::string PollPath(const std::string& id) { return std::string(kSubmit) + "/task/" + id; }

// A completed reply with one image URL. The cost belongs to the task, so usage divides it by the
// task's resource count.
std::string Completed(const std::string& url, double cost) {
  return json({{"status", "completed"},
               {"output", {{{"content", {{{"type", "image"}, {"url", url}}}}}}},
               {"usage", {{"cost", cost}}}})
      .dump();
}

class MediaToolTest : public ::testing::Test {
 protected:
  // A run input gives the init and usage events a reply message id and a user; the first test
  // clears it to show the events without them.
  MediaToolTest() {
    input_.reply_message_id = "reply-1";
    input_.metadata.user_id = "u1";
  }

  // A 1 ms poll interval keeps pending loops fast. The other fields take the defaults shown in
  // DefaultsAndSchema, e.g. a maximum of 10 resources.
  Config Base() const {
    return Config{.api_base = service_.base_url() + "/", .poll_interval = std::chrono::milliseconds(1)};
  }

  // Runs the tool as the run loop would: the middleware registers it, the test looks it up by the
  // configured name and invokes it. Invoke itself must succeed, so every failure is read from the
  // ToolResult.
  core::ToolResult Call(const Config& cfg, const std::string& args,
                        const platform::cancel::Context& ctx = Background()) {
    // The request borrows input_ and emits into events_, so tests that replace events_ before
    // calling get a fresh recorder.
    tool::Request request =
        tool::MakeRequest(core::ToolCall{.id = "call-1", .name = "multimodel_tool", .args_json = args}, &input_,
                          nullptr, nullptr, 1, events_);
    auto middleware = Middleware::Create(cfg);
    auto registry = tool::MakeRegistry();
    runtime::StepContext step;
    EXPECT_TRUE(middleware->ConfigureTools(Background(), step, *registry).ok());
    auto def = registry->Lookup(middleware->config().tool_name);
    EXPECT_NE(def, nullptr);
    auto result = def->Invoke(ctx, &request);
    EXPECT_TRUE(result.ok());
    return *result;
  }

  FakeHttpServer service_;
  core::RunInput input_;
  std::shared_ptr<RecordingEmitter> events_ = std::make_shared<RecordingEmitter>();
};

// Config{} has no api_base, so the URL is the bare path and the HTTP client refuses it. No start
// event follows and no task id line appears; with input_ cleared, the init event has no task_id or
// user_id.
TEST_F(MediaToolTest, WithoutAnApiBaseEverySubmissionFailsInTheClient) {
  input_ = core::RunInput{};
  core::ToolResult result = Call(Config{}, kArgs);
  EXPECT_EQ(
      events_->Lines(),
      (std::vector<std::string>{
          R"({"type":"multimodal_creation_init","data":{"tool_call_id":"call-1","resource_count":1,"model":"nano","params":{"prompt":"cat"}}})"}));
  EXPECT_EQ(result.error,
            "Generation completed: 0 resource(s) from 0 task(s) succeeded.\n1 task(s) failed.\n"
            "Task 1 error: submit HTTP request: POST \"/model/v1/generation\": unsupported protocol scheme \"\"");
  EXPECT_EQ(result.result, "");
  EXPECT_TRUE(result.metadata.is_null());
}

TEST_F(MediaToolTest, ArgumentErrorsEmitAndSendNothing) {
  const std::string kArguments = "; the arguments are: model (required), params (required), resource_number";
  // Arguments may come flat or nested under "args". Names are checked first, so a blank model
  // passes that check but fails the trimmed-model check, and a missing params fails on the name
  // check before the object check.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", R"(multimodel_tool: missing required arguments "model", "params")" + kArguments},
      {R"({"args":{"model":"m"}})", R"(multimodel_tool: missing required argument "params")" + kArguments},
      {R"({"model":"m","params":{},"count":2})", R"(multimodel_tool: unknown argument "count")" + kArguments},
      {R"({"args":{"model":"m","params":{},"n":2}})", R"(multimodel_tool: unknown argument "n")" + kArguments},
      {R"({"model":" ","params":{}})", "multimodel_tool: model is required"},
      {R"({"model":"m"})", R"(multimodel_tool: missing required argument "params")" + kArguments},
      {R"({"model":"m","params":"not an object"})", "multimodel_tool: params is required and must be an object"},
      {R"({"model":"m","params":{},"resource_number":11})",
       "multimodel_tool: resource_number must be between 1 and 10"},
      {"[]", "multimodel_tool: invalid args: json: cannot unmarshal array into object"},
  };
  // Every case fails before the init event and before any HTTP request; the last two checks cover
  // all cases together.
  for (const auto& [args, error] : cases) EXPECT_EQ(Call(Base(), args).error, error) << args;
  Config named = Base();
  named.tool_name = "media";
  named.max_resource_count = 2;
  // The string "3" is read as a count and then rejected against the configured maximum of 2; the
  // renamed tool prefixes the error.
  EXPECT_EQ(Call(named, R"({"model":"m","params":{},"resource_number":"3"})").error,
            "media: resource_number must be between 1 and 2");
  EXPECT_EQ(service_.request_count(), 0u);
  EXPECT_TRUE(events_->Lines().empty());
}

TEST_F(MediaToolTest, OneTaskFromSubmitToMediaEvents) {
  service_.Enqueue("POST", kSubmit, FakeResponse::Json(R"({"id":"g/1","status":"pending"})"));
  service_.Enqueue("GET", PollPath("g/1"), FakeResponse::Json(R"({"status":"pending","progress":0.5})"));
  service_.Enqueue("GET", PollPath("g/1"), FakeResponse::Json(R"({"status":" IN_PROGRESS "})"));
  service_.Enqueue("GET", PollPath("g/1"), FakeResponse::Json(R"({"status":"completed","output":[{"content":[
      {"type":"image","url":" https://cdn/a.png "},{"type":"text","url":"https://cdn/t"},
      {"url":"https://cdn/b.MP4?sig=1"},{"type":"image","url":"HTTPS://cdn/c.png"}]}],"usage":{"cost":"0.2"}})"));
  Config cfg = Base();
  cfg.service_account = " sa-key ";
  cfg.project = "proj";
  core::ToolResult result =
      Call(cfg, R"({"args":{"model":"nano","params":"{\"prompt\":\"cat\"}","resource_number":0}})");

  // One submit and three polls: pending, in progress, completed.
  ASSERT_EQ(service_.request_count(), 4u);
  RecordedRequest submit = service_.request(0);
  EXPECT_EQ(submit.body, R"({"input":[{"params":{"prompt":"cat"}}],"model":"nano"})");
  EXPECT_EQ(submit.Header("Content-Type"), "application/json");
  EXPECT_EQ(submit.Header("Authorization"), "Bearer sa-key");
  EXPECT_EQ(submit.Header("X-Project"), "proj");
  RecordedRequest poll = service_.request(1);
  EXPECT_EQ(poll.method, "GET");
  EXPECT_EQ(poll.path, "/model/v1/generation/task/g/1");  // sent as g%2F1, recorded decoded
  // Polls drop Content-Type but keep Authorization, which carries the service account trimmed.
  EXPECT_EQ(poll.Header("Content-Type"), "");
  EXPECT_EQ(poll.Header("Authorization"), "Bearer sa-key");

  // The second progress is 0 because the in-progress reply has no progress field. The untyped MP4
  // becomes a video, media types follow the URL's extension, and cost_usd 0.1 is the task's 0.2
  // over its two resources.
  EXPECT_EQ(
      events_->Lines(),
      (std::vector<std::string>{
          R"({"type":"multimodal_creation_init","data":{"tool_call_id":"call-1","task_id":"reply-1","resource_count":1,"model":"nano","user_id":"u1","params":{"prompt":"cat"}}})",
          R"({"type":"multimodal_creation_start","data":{"tool_call_id":"call-1","task_id":"g/1","resource_type":"image","resource_count":1}})",
          R"({"type":"multimodal_creation_progress","data":{"tool_call_id":"call-1","task_id":"g/1","resource_type":"image","progress":0.5}})",
          R"({"type":"multimodal_creation_progress","data":{"tool_call_id":"call-1","task_id":"g/1","resource_type":"image","progress":0}})",
          R"({"type":"multimodal_creation_end","data":{"tool_call_id":"call-1","task_id":"g/1","success":true,"resource_type":"image","url":"https://cdn/a.png"}})",
          R"({"type":"media","data":{"kind":"image","url":"https://cdn/a.png","media_type":"image/png","name":"g/1"}})",
          R"({"type":"media","data":{"kind":"video","url":"https://cdn/b.MP4?sig=1","media_type":"video/mp4","name":"g/1"}})",
          R"({"type":"multimodal_creation_usage","data":{"user_id":"u1","model":"nano","cost_usd":0.1,"params":{"prompt":"cat"},"task_id":"reply-1","tool_call_id":"call-1","resource_number":2}})",
      }));
  EXPECT_EQ(result.error, "");
  // No trailing newline, because Invoke trims the summary.
  EXPECT_EQ(result.result,
            "Generation completed: 2 resource(s) from 1 task(s) succeeded.\n"
            "Resource 1 URL: https://cdn/a.png\nResource 2 URL: https://cdn/b.MP4?sig=1\nTask 1 ID: g/1");
}

// Gives each submit its own id ("g1", "g2", ...) and holds every answer
// until `expected` submits are in flight together, so the test sees that
// they were sent at once (a tool that submitted one after another would
// keep the first waiting until the safety limit).
class SubmitGate {
 public:
  explicit SubmitGate(int expected) : expected_(expected) {}

  // Ids follow the order of arrival. Each arrival bumps the count, wakes the waiters, then waits
  // for the rest.
  FakeReply operator()(const RecordedRequest&) {
    std::unique_lock<std::mutex> lock(mu_);
    const int id = ++arrived_;
    cv_.notify_all();
    // The "&& together_" keeps a false from one waiter that timed out from being overwritten by
    // later waiters that did not.
    together_ = cv_.wait_for(lock, std::chrono::seconds(30), [&] { return arrived_ >= expected_; }) && together_;
    return FakeResponse::Json(json({{"id", "g" + std::to_string(id)}}).dump());
  }

  bool together() {
    std::lock_guard<std::mutex> lock(mu_);
    return together_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  const int expected_;
  int arrived_ = 0;
  bool together_ = true;
};

// Costs alternate 0.2 and 0.4, so usage is (5 × 0.2 + 5 × 0.4) / 10 = 0.3. Twenty requests are one
// submit and one poll per task.
TEST_F(MediaToolTest, TenTasksRunAtOnceAndUsageAveragesTheirCost) {
  auto gate = std::make_shared<SubmitGate>(10);
  service_.Handle("POST", kSubmit, [gate](const RecordedRequest& r) { return (*gate)(r); });
  for (int i = 1; i <= 10; ++i) {
    const std::string id = "g" + std::to_string(i);
    service_.Respond("GET", PollPath(id),
                     FakeResponse::Json(Completed("https://cdn/" + id + ".png", i % 2 == 0 ? 0.4 : 0.2)));
  }
  core::ToolResult result = Call(Base(), R"({"model":"nano","params":{"prompt":"cat"},"resource_number":10})");
  EXPECT_TRUE(gate->together());
  EXPECT_EQ(service_.request_count(), 20u);
  EXPECT_EQ(result.error, "");
  EXPECT_TRUE(result.result.starts_with("Generation completed: 10 resource(s) from 10 task(s) succeeded.\n"))
      << result.result;

  // Each task's own events keep their order: start, end, media.
  std::map<std::string, std::vector<std::string>> per_task;
  std::vector<std::string> usage;
  // Events from ten threads interleave, so only each task's own order is checked. Media events are
  // grouped by their name, which is the task id; init and usage are skipped because their task_id
  // is the reply id.
  for (const std::string& line : events_->Lines()) {
    json e = json::parse(line);
    if (e["type"] == "multimodal_creation_usage") usage.push_back(e["data"].dump());
    if (e["type"] == "media") per_task[e["data"]["name"]].push_back("media");
    if (e["data"].contains("task_id") && e["type"] != "multimodal_creation_init" &&
        e["type"] != "multimodal_creation_usage") {
      per_task[e["data"]["task_id"]].push_back(e["type"]);
    }
  }
  ASSERT_EQ(per_task.size(), 10u);
  for (const auto& [id, types] : per_task) {
    EXPECT_EQ(types, (std::vector<std::string>{"multimodal_creation_start", "multimodal_creation_end", "media"})) << id;
  }
  ASSERT_EQ(usage.size(), 1u);
  json data = json::parse(usage[0]);
  EXPECT_DOUBLE_EQ(data["cost_usd"].get<double>(), 0.3);
  EXPECT_EQ(data["resource_number"], 10);
}

// The failed task still gets an end event, with success false and no URL, and the call succeeds
// because one resource was made.
TEST_F(MediaToolTest, AFailedTaskIsALineOfASuccessfulSummary) {
  auto gate = std::make_shared<SubmitGate>(2);
  service_.Handle("POST", kSubmit, [gate](const RecordedRequest& r) { return (*gate)(r); });
  service_.Respond("GET", PollPath("g1"), FakeResponse::Json(Completed("https://cdn/a.png", 0.2)));
  service_.Respond("GET", PollPath("g2"), FakeResponse::Json(R"({"status":"failed","error":{"message":"nsfw"}})"));
  core::ToolResult result = Call(Base(), R"({"model":"nano","params":{},"resource_number":2})");
  // Which slot got which id depends on the order the submits arrived in.
  const bool g1_first = result.result.find("Task 1 ID: g1") != std::string::npos;
  const std::string ids = g1_first ? "Task 1 ID: g1\nTask 2 ID: g2\nTask 2 error: task failed: nsfw"
                                   : "Task 1 ID: g2\nTask 2 ID: g1\nTask 1 error: task failed: nsfw";
  // The failure shows as a count line and one error line inside a successful result.
  EXPECT_EQ(result.result,
            "Generation completed: 1 resource(s) from 1 task(s) succeeded.\n"
            "Resource 1 URL: https://cdn/a.png\n1 task(s) failed.\n" +
                ids);
  EXPECT_EQ(result.error, "");
  EXPECT_NE(
      std::find(
          events_->Lines().begin(), events_->Lines().end(),
          R"({"type":"multimodal_creation_end","data":{"tool_call_id":"call-1","task_id":"g2","success":false,"resource_type":"image"}})"),
      events_->Lines().end());
}

// Each case gets its own server with one submit answer and at most one poll answer, so no case's
// answers leak into another.
TEST_F(MediaToolTest, TaskFailuresAreReported) {
  struct Case {
    const char* name;
    FakeResponse submit;
    std::vector<FakeResponse> polls;
    std::string error;
  };
  // Covered here: " Failed " matched after trimming at submit, a numeric id that fails decoding,
  // "queued" as an unknown status, and a poll body two bytes over the cap that is cut off.
  const std::vector<Case> cases = {
      {"submit refused", FakeResponse::Text("  overloaded  ", 503), {}, "submit HTTP 503: overloaded"},
      {"submit failed",
       FakeResponse::Json(R"({"id":"g1","status":" Failed ","error_message":"no credit"})"),
       {},
       "task failed: no credit"},
      {"no id", FakeResponse::Json(R"({"status":"pending"})"), {}, "submit response missing task id"},
      {"bad submit reply",
       FakeResponse::Json(R"({"id":1})"),
       {},
       "decode submit response: json: cannot unmarshal number into field id of type string"},
      {"queued",
       FakeResponse::Json(R"({"id":"g1"})"),
       {FakeResponse::Json(R"({"status":"queued"})")},
       "unknown task status \"queued\""},
      {"poll refused", FakeResponse::Json(R"({"id":"g1"})"), {FakeResponse::Text("gone", 404)}, "poll HTTP 404: gone"},
      {"text only",
       FakeResponse::Json(R"({"id":"g1"})"),
       {FakeResponse::Json(R"({"status":"completed","output":[{"content":[{"type":"text","url":"https://x"}]}]})")},
       "completed but no valid HTTP(S) resource URL in response"},
      {"endless answer",
       FakeResponse::Json(R"({"id":"g1"})"),
       {FakeResponse::Json("\"" + std::string(kMaxAnswerBytes, 'x') + "\"")},
       "read poll response: response body exceeds 8388608 bytes"},
  };
  for (const Case& c : cases) {
    FakeHttpServer service;
    service.Enqueue("POST", kSubmit, c.submit);
    for (const FakeResponse& poll : c.polls) service.Enqueue("GET", PollPath("g1"), poll);
    Config cfg = Base();
    cfg.api_base = service.base_url();
    core::ToolResult result = Call(cfg, kArgs);
    // Only cases that got past submit have a task id, and so a "Task 1 ID" line.
    const std::string id_line = c.polls.empty() ? "" : "Task 1 ID: g1\n";
    EXPECT_EQ(result.error, "Generation completed: 0 resource(s) from 0 task(s) succeeded.\n1 task(s) failed.\n" +
                                id_line + "Task 1 error: " + c.error)
        << c.name;
  }
}

// Every poll answers pending, so with poll_max 3 there are three progress events and then the end
// event. The four requests are the submit plus three polls.
TEST_F(MediaToolTest, PollingStopsAfterItsLimit) {
  service_.Enqueue("POST", kSubmit, FakeResponse::Json(R"({"id":"g1"})"));
  service_.Respond("GET", PollPath("g1"), FakeResponse::Json(R"({"status":"pending","progress":10})"));
  Config cfg = Base();
  cfg.poll_max = 3;
  core::ToolResult result = Call(cfg, kArgs);
  EXPECT_EQ(service_.request_count(), 4u);
  EXPECT_EQ(events_->Types(), (std::vector<std::string>{"multimodal_creation_init", "multimodal_creation_start",
                                                        "multimodal_creation_progress", "multimodal_creation_progress",
                                                        "multimodal_creation_progress", "multimodal_creation_end"}));
  EXPECT_TRUE(
      result.error.ends_with("Task 1 error: timeout after 3 polls for request "
                             "{\"input\":[{\"params\":{\"prompt\":\"cat\"}}],\"model\":\"nano\"}"))
      << result.error;
}

// An hour-long pause means only cancellation can end the call. The test waits for the first
// progress event, which comes just before the pause. After the cancel, the end event is still sent
// last.
TEST_F(MediaToolTest, CancellingTheCallEndsPollingAtOnce) {
  service_.Enqueue("POST", kSubmit, FakeResponse::Json(R"({"id":"g1"})"));
  service_.Respond("GET", PollPath("g1"), FakeResponse::Json(R"({"status":"pending"})"));
  Config cfg = Base();
  cfg.poll_interval = std::chrono::hours(1);
  auto [ctx, cancel] = platform::cancel::WithCancel(Background());
  auto call = std::async(std::launch::async, [&, ctx = ctx] { return Call(cfg, kArgs, ctx); });
  ASSERT_TRUE(events_->WaitFor("multimodal_creation_progress"));
  cancel();
  EXPECT_EQ(call.get().error,
            "Generation completed: 0 resource(s) from 0 task(s) succeeded.\n1 task(s) failed.\nTask 1 ID: g1\n"
            "Task 1 error: context canceled");
  EXPECT_EQ(events_->Types().back(), "multimodal_creation_end");
}

// Each case refuses one event type. Init fails the call before any submit. Start fails the slot
// before it gets an id. Progress or media fail it after the id is set. Usage is best effort and
// changes nothing.
TEST_F(MediaToolTest, RefusedEvents) {
  struct Case {
    std::string refuse;
    std::string result;  // "" when the call fails
    std::string error;
  };
  const std::string made =
      "Generation completed: 1 resource(s) from 1 task(s) succeeded.\n"
      "Resource 1 URL: https://cdn/a.png\nTask 1 ID: g1";
  const std::string lost = "Generation completed: 0 resource(s) from 0 task(s) succeeded.\n1 task(s) failed.\n";
  const std::vector<Case> cases = {
      {"multimodal_creation_init", "", "multimodel_tool: emit init event failed: stream closed"},
      {"multimodal_creation_start", "", lost + "Task 1 error: stream closed"},
      {"multimodal_creation_progress", "", lost + "Task 1 ID: g1\nTask 1 error: stream closed"},
      {"media", "", lost + "Task 1 ID: g1\nTask 1 error: stream closed"},
      {"multimodal_creation_usage", made, ""},
  };
  for (const Case& c : cases) {
    events_ = std::make_shared<RecordingEmitter>();
    events_->Refuse(c.refuse);
    FakeHttpServer service;
    service.Enqueue("POST", kSubmit, FakeResponse::Json(R"({"id":"g1"})"));
    service.Enqueue("GET", PollPath("g1"), FakeResponse::Json(R"({"status":"pending"})"));
    // A pending answer comes first, so every case passes through a progress event before
    // completion.
    service.Respond("GET", PollPath("g1"), FakeResponse::Json(Completed("https://cdn/a.png", 0.2)));
    Config cfg = Base();
    cfg.api_base = service.base_url();
    core::ToolResult result = Call(cfg, kArgs);
    EXPECT_EQ(result.result, c.result) << c.refuse;
    EXPECT_EQ(result.error, c.error) << c.refuse;
  }
}

// The model's answer embeds a JSON array in prose; the guide event carries its two strings and
// comes after every other event.
TEST_F(MediaToolTest, PromptSuggestionsFollowASuccessfulGeneration) {
  auto llm = std::make_shared<testing::ScriptedModel>();
  llm->answer = "Try these: [\"a dog\", \"a bird\"]";
  service_.Respond("POST", kSubmit, FakeResponse::Json(R"({"id":"g1"})"));
  service_.Respond("GET", PollPath("g1"), FakeResponse::Json(Completed("https://cdn/a.png", 0.2)));
  Config cfg = Base();
  cfg.llm = llm;
  cfg.prompts_guide_count = 2;
  core::ToolResult result = Call(cfg, kArgs);
  EXPECT_EQ(events_->Lines().back(),
            R"({"type":"multimodal_prompts_guide","data":{"prompts_guide":["a dog","a bird"]}})");
  EXPECT_TRUE(result.result.starts_with("Generation completed: 1 resource(s)")) << result.result;

  // A refused guide event fails the whole call and empties the result, even though a resource was
  // made.
  events_ = std::make_shared<RecordingEmitter>();
  events_->Refuse("multimodal_prompts_guide");
  result = Call(cfg, kArgs);
  EXPECT_EQ(result.error, "multimodel_tool: emit prompts guide failed: stream closed");
  EXPECT_EQ(result.result, "");

  // Without a resource the model is not asked.
  service_.Enqueue("POST", kSubmit, FakeResponse::Text("down", 500));
  (void)Call(cfg, kArgs);
  EXPECT_EQ(llm->Questions().size(), 2u);
}

TEST(MediaToolConfigTest, DefaultsAndSchema) {
  // WithDefaults trims the spaces and trailing slashes off api_base and replaces a negative
  // poll_max with 300.
  Config cfg = WithDefaults(Config{.api_base = " http://gen/// ", .poll_max = -1});
  EXPECT_EQ(cfg.api_base, "http://gen");
  EXPECT_EQ(cfg.tool_name, "multimodel_tool");
  EXPECT_EQ(cfg.poll_max, 300);
  EXPECT_EQ(cfg.poll_interval, std::chrono::seconds(2));
  EXPECT_EQ(cfg.max_resource_count, 10);
  EXPECT_EQ(cfg.timeout, std::chrono::seconds(900));
  // The middleware's own name stays fixed when the tool is renamed.
  EXPECT_EQ(Middleware::Create(Config{.tool_name = "media"})->Name(), "multimodel_tool");
  // The description's limit follows the count passed to ToolParameters, here 7.
  json schema = ToolParameters(7);
  EXPECT_EQ(schema["properties"]["resource_number"],
            json({{"type", "integer"},
                  {"description", "How many resources to generate in this call. Defaults to 1. Max 7."}}));
  EXPECT_EQ(schema["required"], json({"model", "params"}));
}

}  // namespace
}  // namespace kelvar::middleware::multimodel_tool
