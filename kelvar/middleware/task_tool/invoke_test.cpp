// The task tool against a fake task runner on 127.0.0.1: argument checks,
// the submit body and its retries, polling with its events, the answer for
// each final status, time-outs, cancellation, and URLs built from ids.

#include "kelvar/middleware/task_tool/invoke.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelvar/core/input.h"
#include "kelvar/core/state.h"
#include "kelvar/event/envelope.h"
#include "kelvar/middleware/task_tool/middleware.h"
#include "kelvar/testing/recording_emitter.h"
#include "kelvar/tool/registry.h"
#include "platform/cancel/context.h"
#include "platform/testing/fake_http_server.h"

namespace kelvar::middleware::task_tool {
namespace {

using nlohmann::json;
using platform::cancel::Background;
using platform::testing::FakeHttpServer;
using platform::testing::FakeResponse;

// The default paths from WithDefaults; the status path is the default format with the id "t1".
constexpr char kSubmit[] = "/api/v1/tasks/submit";
constexpr char kStatusT1[] = "/api/v1/tasks/t1";

using Recorder = kelvar::testing::RecordingEmitter;

// Shares one fake runner, run input, state and event recorder across the cases of a test. Cases
// that need fresh queued answers make their own FakeHttpServer.
class TaskToolTest : public ::testing::Test {
 protected:
  // These values reach the submit payload as session_id, user_id and channel.
  TaskToolTest() {
    input_.session_id = "s1";
    input_.metadata.user_id = "u1";
    input_.metadata.channel = "desk";
  }

  // WithDefaults removes the trailing "/". A poll interval of 1 ms keeps the polling tests fast.
  Config Base() const {
    return Config{.api_base = runner_.base_url() + "/", .poll_interval = std::chrono::milliseconds(1)};
  }

  // Goes through Middleware::Create and the tool registry rather than a TaskInvoker, so defaults
  // and the registered tool name apply as in a run. Invoke itself must succeed, so every failure
  // shows up in the returned result.
  core::ToolResult Call(const Config& cfg, const std::string& args, std::string id = "call-1",
                        const platform::cancel::Context& ctx = Background()) {
    // events_ is read here, so a case that swaps in a new recorder before Call gets its events in
    // that recorder.
    tool::Request request =
        tool::MakeRequest(core::ToolCall{.id = std::move(id), .name = "task_tool", .args_json = args}, &input_, &state_,
                          nullptr, 1, events_);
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

  // Serialises a status record for FakeResponse::Json.
  static std::string Status(const json& record) { return record.dump(); }

  FakeHttpServer runner_;
  core::RunInput input_;
  core::State state_;
  std::shared_ptr<Recorder> events_ = std::make_shared<Recorder>();
};

// The type matches "coding" after trimming and lower-casing, and the prompt is sent trimmed. The
// payload provider still sees the type as written.
constexpr char kGoodArgs[] = R"({"type":" Coding ","prompt":"  fix the build  "})";

// Every case fails before the runner is contacted. After all of them, the server has seen no
// request and the recorder no event.
TEST_F(TaskToolTest, ArgumentAndConfigurationErrorsSendNothing) {
  struct Case {
    const char* name;
    bool with_base;
    std::string args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no API base", false, kGoodArgs, "task_tool: APIBase is required"},
      {"no API base, no args", false, "", "task_tool: APIBase is required"},
      {"empty args", true, "  ", "task_tool: invalid args: empty args"},
      {"not JSON", true, "{", "task_tool: invalid args: unexpected end of JSON input"},
      {"wrong member type", true, R"({"type":1,"prompt":"x"})",
       R"(task_tool: argument "type" takes a string, not the number 1)"},
      {"no type", true, R"({"prompt":"x"})",
       R"(task_tool: missing required argument "type"; the arguments are: type (required), prompt (required))"},
      {"null prompt", true, R"({"type":"coding","prompt":null})",
       R"(task_tool: missing required argument "prompt"; the arguments are: type (required), prompt (required))"},
      {"another name", true, R"({"type":"coding","task":"fix the build"})",
       R"(task_tool: unknown argument "task"; missing required argument "prompt"; the arguments are: )"
       R"(type (required), prompt (required))"},
      {"blank type", true, R"({"type":" ","prompt":"x"})", "task_tool: type is required"},
      {"other type", true, R"({"type":"shell","prompt":"x"})",
       R"(task_tool: unsupported type "shell" (supported: coding))"},
      {"blank prompt", true, R"({"type":"coding","prompt":" \n"})", "task_tool: prompt is required"},
  };
  for (const Case& c : cases) {
    Config cfg = Base();
    // A blank api_base stays blank after WithDefaults trims it. Its check runs before the argument
    // checks, as the case with empty args shows.
    if (!c.with_base) cfg.api_base = "  ";
    core::ToolResult result = Call(cfg, c.args);
    EXPECT_EQ(result.error, c.error) << c.name;
    EXPECT_EQ(result.result, "") << c.name;
    EXPECT_EQ(result.tool_call_id, "call-1") << c.name;
  }
  EXPECT_EQ(runner_.request_count(), 0u);
  EXPECT_TRUE(events_->Lines().empty());

  // A null request cannot go through the registry, so the invoker is called directly.
  auto invoker = TaskInvoker(WithDefaults(Base()), platform::http::Client());
  EXPECT_EQ(invoker.Invoke(Background(), nullptr).error, "task_tool: request is nil");
}

TEST_F(TaskToolTest, SubmitsPollsUntilTerminalAndAnswersWithTheMergedRecord) {
  // A padded workspace id in the run input. No provider is set, so it reaches the submit trimmed.
  input_.metadata.extra = {{"workspace_id", " w-in "}};
  // One submit, then four polls: two equal running records, a non-terminal "succeeded", and the
  // terminal record.
  runner_.Enqueue("POST", kSubmit,
                  FakeResponse::Json(R"({"task_id":"t1","workspace_id":"w-sub","execution_id":"e1","status":"queued",)"
                                     R"("payload":{"affinity_hit":" Yes "}})"));
  // A string cost is read as a number, so the usage event shows cost_usd 0.5.
  const json usage = {{"prompt_tokens", 10}, {"completion_tokens", 5}, {"total_tokens", 15}, {"cost", "0.5"}};
  runner_.Enqueue("GET", kStatusT1,
                  FakeResponse::Json(Status({{"status", "running"}, {"message", "a"}, {"usage", usage}})));
  // Same status and usage as the poll before, so this poll emits nothing.
  runner_.Enqueue("GET", kStatusT1,
                  FakeResponse::Json(Status({{"status", "running"}, {"message", "a"}, {"usage", usage}})));
  runner_.Enqueue("GET", kStatusT1, FakeResponse::Json(Status({{"status", "succeeded"}, {"message", "b"}})));
  // The blank workspace_id falls back to the submit's "w-sub". The usage equals the first one, so
  // there is no second usage event. The padded status still counts as succeeded.
  runner_.Enqueue("GET", kStatusT1,
                  FakeResponse::Json(Status({{"workspace_id", " "},
                                             {"status", " Succeeded "},
                                             {"terminal", true},
                                             {"result", {{"files", {"a.go"}}, {"note", "<ok>"}}},
                                             {"usage", usage},
                                             {"consumed", true}})));

  Config cfg = Base();
  // The provider's Authorization replaces the default one, and its blank X-Blank is dropped.
  cfg.default_headers = {{"X-Team", "core"}, {"Authorization", "Bearer old"}};
  cfg.header_provider = [](const auto&, const tool::Request&) {
    return std::map<std::string, std::string>{{"Authorization", "Bearer new"}, {"X-Blank", " "}};
  };
  cfg.payload_provider = [](const auto&, const tool::Request&, const InvokeArgs& args) {
    // The provider's "source" replaces the fixed one; the null entry and the blank key are left
    // out.
    return json{{"source", "override"}, {"raw_type", args.type}, {"dropped", nullptr}, {" ", "blank key"}};
  };
  core::ToolResult result = Call(cfg, kGoodArgs);

  // One POST and four GETs.
  ASSERT_EQ(runner_.request_count(), 5u);
  platform::testing::RecordedRequest submit = runner_.request(0);
  // Payload members come out in key order, and the idempotency key is the call id.
  EXPECT_EQ(submit.body,
            R"({"idempotency_key":"call-1","workspace_id":"w-in","prompt":"fix the build","payload":)"
            R"({"channel":"desk","raw_type":" Coding ","session_id":"s1","source":"override","task_type":"coding",)"
            R"("tool_call_id":"call-1","user_id":"u1"}})");
  EXPECT_EQ(submit.Header("Content-Type"), "application/json");
  EXPECT_EQ(submit.Header("Authorization"), "Bearer new");
  EXPECT_EQ(submit.Header("X-Team"), "core");
  EXPECT_EQ(submit.Header("X-Blank"), "");
  EXPECT_EQ(runner_.request(1).method, "GET");
  // Only the submit carries a JSON body and its Content-Type. The polls keep the merged headers.
  EXPECT_EQ(runner_.request(1).Header("Content-Type"), "");
  EXPECT_EQ(runner_.request(1).Header("Authorization"), "Bearer new");

  const char* usage_line =
      R"({"type":"llm_usage","data":{"model":"","prompt_tokens":10,"completion_tokens":5,"total_tokens":15,"cost_usd":0.5}})";
  // One accepted event, one usage event, a status event for each changed non-terminal record, and
  // one succeeded event. The equal second poll adds nothing.
  EXPECT_EQ(
      events_->Lines(),
      (std::vector<std::string>{
          R"({"type":"coding_job_accepted","data":{"task_id":"t1","workspace_id":"w-sub","execution_id":"e1","status":"queued","affinity_hit":true}})",
          usage_line,
          R"({"type":"coding_job_status","data":{"task_id":"t1","status":"running","terminal":false,"message":"a","consumed":false}})",
          // The status text alone does not end the wait.
          R"({"type":"coding_job_status","data":{"task_id":"t1","status":"succeeded","terminal":false,"message":"b","consumed":false}})",
          R"({"type":"coding_job_succeeded","data":{"task_id":"t1","workspace_id":"w-sub","execution_id":"e1","status":" Succeeded ","terminal":true,"result":{"files":["a.go"],"note":"\u003cok\u003e"},"consumed":true}})",
      }));

  // The answer embeds the final record pretty-printed with two-space indents. It holds the merged
  // ids, the raw status, and the usage as received, with cost still a string.
  const std::string record = R"({
  "task_id": "t1",
  "workspace_id": "w-sub",
  "execution_id": "e1",
  "status": " Succeeded ",
  "terminal": true,
  "result": {
    "files": [
      "a.go"
    ],
    "note": "\u003cok\u003e"
  },
  "usage": {
    "prompt_tokens": 10,
    "completion_tokens": 5,
    "total_tokens": 15,
    "cost": "0.5"
  },
  "consumed": true
})";
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.result, "task_tool completed successfully:\n" + record);
  // sandbox_id was never given, so it stays empty.
  EXPECT_EQ(result.metadata, json({{"task_id", "t1"},
                                   {"workspace_id", "w-sub"},
                                   {"execution_id", "e1"},
                                   {"sandbox_id", ""},
                                   {"status", " Succeeded "}}));
  EXPECT_EQ(result.raw["task_id"], "t1");
}

// Only the status decides the answer; the error text "boom" does not turn a success into a
// failure.
TEST_F(TaskToolTest, FinalStatusDecidesTheAnswerAndItsEvent) {
  struct Case {
    std::string status;
    std::string event;
    std::string prefix;
    bool is_error;
  };
  // Matching is exact after trimming and lower-casing. "CANCELLED" cancels, while "canceled" with
  // one l, "failed" and an empty status all fail.
  const std::vector<Case> cases = {
      {"succeeded", "coding_job_succeeded", "task_tool completed successfully:\n", false},
      {"CANCELLED", "coding_job_cancelled", "task_tool was cancelled:\n", true},
      {"canceled", "coding_job_failed", "task_tool failed:\n", true},
      {"failed", "coding_job_failed", "task_tool failed:\n", true},
      {"", "coding_job_failed", "task_tool failed:\n", true},
  };
  for (const Case& c : cases) {
    // A fresh recorder per case, so each case sees only its own two events.
    events_ = std::make_shared<Recorder>();
    runner_.Enqueue("POST", kSubmit, FakeResponse::Json(R"({"task_id":"t1","status":"queued"})"));
    // All-zero usage says nothing and gives no usage event.
    runner_.Enqueue("GET", kStatusT1,
                    FakeResponse::Json(Status({{"task_id", "t1"},
                                               {"status", c.status},
                                               {"terminal", true},
                                               {"error", "boom"},
                                               {"usage", {{"prompt_tokens", 0}}}})));
    core::ToolResult result = Call(Base(), kGoodArgs);
    EXPECT_EQ(events_->Types(), (std::vector<std::string>{"coding_job_accepted", c.event})) << c.status;
    const std::string& answer = c.is_error ? result.error : result.result;
    // The answer starts with its prefix and then the pretty record, with task_id first.
    EXPECT_EQ(answer.rfind(c.prefix + "{\n  \"task_id\": \"t1\",", 0), 0u) << c.status << ": " << answer;
    EXPECT_EQ((c.is_error ? result.result : result.error), "") << c.status;
    // The usage had no cost, and the record's text shows it as null.
    EXPECT_NE(answer.find("\"cost\": null"), std::string::npos) << answer;
  }
  // End events other than success carry the runner's error; this line is the last case's failed
  // event.
  EXPECT_NE(events_->Lines().back().find(R"("error":"boom")"), std::string::npos);
}

// A submit is retried only on a failing status. A 200 answer with a bad body ends the call at
// once. Every attempt carries the same idempotency key.
TEST_F(TaskToolTest, SubmitRetriesOnlyFailedAttemptsUnderOneKey) {
  struct Case {
    const char* name;
    std::vector<FakeResponse> answers;
    size_t posts;
    std::string error;  // "" when the call goes on to poll
  };
  // In the first case, three failures use up the two default retries, and the error quotes the
  // last answer's error. In the second, a 201 counts as a failure, so the task polled is the
  // second attempt's t1.
  const std::vector<Case> cases = {
      {"500 three times",
       {FakeResponse::Json(R"({"error":" busy "})", 500), FakeResponse::Text("", 502),
        FakeResponse::Json(R"({"error":"busy"})", 500)},
       3,
       "task_tool: submit failed: submit returned status=500: busy"},
      {"201 is a failure",
       {FakeResponse::Json(R"({"task_id":"t0"})", 201), FakeResponse::Json(R"({"task_id":"t1"})")},
       2,
       ""},
      {"blank task id",
       {FakeResponse::Json(R"({"task_id":" "})")},
       1,
       "task_tool: submit failed: submit response missing task_id"},
      {"undecodable",
       {FakeResponse::Json(R"({"task_id":7})")},
       1,
       "task_tool: submit failed: decode submit response: json: cannot unmarshal number into field task_id of type "
       "string"},
  };
  for (const Case& c : cases) {
    // Each case gets its own server, so unused queued answers cannot reach the next case.
    FakeHttpServer runner;
    for (const FakeResponse& answer : c.answers) runner.Enqueue("POST", kSubmit, answer);
    // Respond answers every status poll the same way, so each accepted submit ends at its first
    // poll.
    runner.Respond("GET", kStatusT1, FakeResponse::Json(R"({"status":"succeeded","terminal":true})"));
    Config cfg = Base();
    cfg.api_base = runner.base_url();
    // Zero means the default of two retries, so there are up to three attempts.
    cfg.submit_max_retries = 0;  // still the default of two retries
    // With an empty call id, the key falls back to a fresh sortable id.
    core::ToolResult result = Call(cfg, kGoodArgs, "");
    std::vector<std::string> keys;
    for (const auto& r : runner.requests()) {
      if (r.method == "POST") keys.push_back(json::parse(r.body)["idempotency_key"]);
    }
    ASSERT_EQ(keys.size(), c.posts) << c.name;
    EXPECT_EQ(keys.front().size(), 20u) << c.name;  // a fresh sortable id without a call id
    for (const std::string& key : keys) EXPECT_EQ(key, keys.front()) << c.name;
    if (c.error.empty()) {
      EXPECT_EQ(result.error, "") << c.name;
      EXPECT_EQ(result.metadata["task_id"], "t1") << c.name;
    } else {
      EXPECT_EQ(result.error, c.error) << c.name;
    }
  }
}

TEST_F(TaskToolTest, PollFailuresNameTheTask) {
  struct Case {
    const char* name;
    FakeResponse answer;
    std::string error;
  };
  // Each poll error keeps RunnerClient's text after "poll failed for t1: ". A fractional token
  // count fails the decode rather than being rounded. An answer over kMaxAnswerBytes fails while
  // the body is read.
  const std::vector<Case> cases = {
      {"status 404", FakeResponse::Json(R"({"error":"no such task"})", 404),
       "task_tool: poll failed for t1: task status returned status=404: no such task"},
      {"wrong type", FakeResponse::Json(R"({"terminal":"yes"})"),
       "task_tool: poll failed for t1: decode task status response: json: cannot unmarshal string into field "
       "terminal of type bool"},
      {"fractional tokens", FakeResponse::Json(R"({"usage":{"prompt_tokens":1.5}})"),
       "task_tool: poll failed for t1: decode task status response: json: cannot unmarshal number into field "
       "prompt_tokens of type int64"},
      {"endless answer", FakeResponse::Json("\"" + std::string(kMaxAnswerBytes, 'x') + "\""),
       "task_tool: poll failed for t1: read response body: response body exceeds 8388608 bytes"},
  };
  for (const Case& c : cases) {
    runner_.Enqueue("POST", kSubmit, FakeResponse::Json(R"({"task_id":"t1"})"));
    runner_.Enqueue("GET", kStatusT1, c.answer);
    EXPECT_EQ(Call(Base(), kGoodArgs).error, c.error) << c.name;
  }
}

TEST_F(TaskToolTest, PollingEndsAtItsTimeOut) {
  runner_.Enqueue("POST", kSubmit, FakeResponse::Json(R"({"task_id":"t1"})"));
  // The task never ends, so only poll_timeout stops the wait.
  runner_.Respond("GET", kStatusT1, FakeResponse::Json(R"({"status":"running"})"));
  Config cfg = Base();
  cfg.poll_timeout = std::chrono::milliseconds(50);
  core::ToolResult result = Call(cfg, kGoodArgs);
  // The deadline ends either the pause ("polling timeout for t1: ...") or a
  // status request in flight ("request failed: ..."); both name the deadline.
  EXPECT_EQ(result.error.rfind("task_tool: poll failed for t1: ", 0), 0u) << result.error;
  EXPECT_NE(result.error.find("context deadline exceeded"), std::string::npos) << result.error;
  // Equal statuses are announced once; on a slow machine the deadline may
  // even pass before the first status came back.
  std::vector<std::string> types = events_->Types();
  EXPECT_TRUE(types == (std::vector<std::string>{"coding_job_accepted", "coding_job_status"}) ||
              types == (std::vector<std::string>{"coding_job_accepted"}))
      << ::testing::PrintToString(types);
}

TEST_F(TaskToolTest, CancellingTheCallEndsAWaitAtOnce) {
  runner_.Enqueue("POST", kSubmit, FakeResponse::Json(R"({"task_id":"t1"})"));
  runner_.Respond("GET", kStatusT1, FakeResponse::Json(R"({"status":"running"})"));
  Config cfg = Base();
  // With an hour between polls, only cancelling ctx can end the pause after the first status.
  cfg.poll_interval = std::chrono::hours(1);
  auto [ctx, cancel] = platform::cancel::WithCancel(Background());
  // The call runs on another thread, with the cancellable context copied into the lambda.
  auto call = std::async(std::launch::async, [&, ctx = ctx] { return Call(cfg, kGoodArgs, "call-1", ctx); });
  // Waits until the first poll has been announced, so the cancel lands during the pause.
  ASSERT_TRUE(events_->WaitFor("coding_job_status"));
  cancel();
  // Cancellation is reported under the same "polling timeout" wrapper as the deadline, followed by
  // the context's "context canceled".
  EXPECT_EQ(call.get().error, "task_tool: poll failed for t1: polling timeout for t1: context canceled");
  // Only the submit and one poll were sent; nothing follows the cancel, and no request is made to
  // stop the remote task.
  EXPECT_EQ(runner_.request_count(), 2u);
}

TEST_F(TaskToolTest, EmitFailuresBecomeTheAnswer) {
  struct Case {
    std::string refuse;
    std::string error;
  };
  // A refused accepted event stops the call before polling. Refused status and usage events
  // surface through the poll error. A refused success event ends the call after the task has
  // finished.
  const std::vector<Case> cases = {
      {"coding_job_accepted", "task_tool: emit accepted event failed: stream closed"},
      {"coding_job_status", "task_tool: poll failed for t1: emit status event: stream closed"},
      {"llm_usage", "task_tool: poll failed for t1: emit task usage event: stream closed"},
      {"coding_job_succeeded", "task_tool: emit success event failed: stream closed"},
  };
  for (const Case& c : cases) {
    events_ = std::make_shared<Recorder>();
    events_->Refuse(c.refuse);
    FakeHttpServer runner;
    runner.Enqueue("POST", kSubmit, FakeResponse::Json(R"({"task_id":"t1"})"));
    // The first poll carries usage and a non-terminal status, so both of its events are tried
    // before the terminal poll.
    runner.Enqueue("GET", kStatusT1, FakeResponse::Json(R"({"status":"running","usage":{"total_tokens":3}})"));
    runner.Enqueue("GET", kStatusT1, FakeResponse::Json(R"({"status":"succeeded","terminal":true})"));
    Config cfg = Base();
    cfg.api_base = runner.base_url();
    core::ToolResult result = Call(cfg, kGoodArgs);
    EXPECT_EQ(result.error, c.error) << c.refuse;
    EXPECT_EQ(result.result, "") << c.refuse;
  }
  // The answer of a refused final event still carries the record.
  events_ = std::make_shared<Recorder>();
  events_->Refuse("coding_job_failed");
  runner_.Enqueue("POST", kSubmit, FakeResponse::Json(R"({"task_id":"t1"})"));
  runner_.Enqueue("GET", kStatusT1, FakeResponse::Json(R"({"status":"failed","terminal":true})"));
  core::ToolResult result = Call(Base(), kGoodArgs);
  EXPECT_EQ(result.error, "task_tool: emit failure event failed: stream closed");
  EXPECT_EQ(result.metadata["status"], "failed");
}

TEST(TaskToolUrlsTest, IdsAreOnePathSegmentAndAbsolutePathsWin) {
  // Surrounding spaces and trailing slashes are removed, leaving "/base" in front of each default
  // path.
  Config cfg = WithDefaults(Config{.api_base = " http://runner:8080/base// "});
  RunnerClient runner(cfg, platform::http::Client());
  EXPECT_EQ(runner.SubmitUrl(), "http://runner:8080/base/api/v1/tasks/submit");
  // An id becomes one escaped path segment, with "/", space, "?" and "#" percent-encoded.
  EXPECT_EQ(runner.StatusUrl("a/b c?x#y"), "http://runner:8080/base/api/v1/tasks/a%2Fb%20c%3Fx%23y");
  // These characters are left as they are in the segment.
  EXPECT_EQ(runner.StatusUrl("$&+:=@-_.~"), "http://runner:8080/base/api/v1/tasks/$&+:=@-_.~");

  // A full URL given as submit_path is used unchanged. A status format starting with "/" is still
  // joined to api_base.
  cfg.submit_path = "https://elsewhere/submit";
  cfg.status_path_format = "/v2/jobs/%s/state";
  RunnerClient moved(cfg, platform::http::Client());
  EXPECT_EQ(moved.SubmitUrl(), "https://elsewhere/submit");
  EXPECT_EQ(moved.StatusUrl("t1"), "http://runner:8080/base/v2/jobs/t1/state");
}

TEST(TaskToolConfigTest, DefaultsAndSchema) {
  // A negative retry count also falls back to the default of two.
  Config cfg = WithDefaults(Config{.submit_max_retries = -1});
  EXPECT_EQ(cfg.tool_name, "task_tool");
  EXPECT_EQ(cfg.submit_max_retries, 2);
  EXPECT_EQ(cfg.poll_interval, std::chrono::seconds(2));
  EXPECT_EQ(cfg.poll_timeout, std::chrono::seconds(900));
  EXPECT_EQ(cfg.timeout, std::chrono::seconds(30));
  auto named = Middleware::Create(Config{.tool_name = "runner"});
  // The middleware's own name stays "task_tool" whatever tool_name is set.
  EXPECT_EQ(named->Name(), "task_tool");
  // The schema requires both arguments and offers "coding" as the only type.
  EXPECT_EQ(ToolParameters()["required"], json({"type", "prompt"}));
  EXPECT_EQ(ToolParameters()["properties"]["type"]["enum"], json({"coding"}));
}

}  // namespace
}  // namespace kelvar::middleware::task_tool
