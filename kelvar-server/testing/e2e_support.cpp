/*
 * Helpers for end-to-end tests that run the built kelvar-server program and exchange JSON lines
 * with it. HostTest starts the program, writes one request and reads one reply line within a
 * timeout; OpenAndRun opens a session, starts a turn and collects event notifications until
 * turnComplete. The Chat* builders produce the streamed chat-completion chunks a fake model
 * replies with. Stored* and Wire* give the expected message shapes in transcripts and in requests
 * sent to the model. Parse reports bad JSON as a test failure and returns a discarded value
 * instead of throwing.
 */
#include "kelvar-server/testing/e2e_support.h"

#include <ctime>
#include <fstream>
#include <iterator>
#include <utility>

#include "kelvar/testing/await_file.h"
#include "platform/testing/process_state.h"

namespace kelvar_server::e2e {

using platform::testing::BuiltProgram;
using platform::testing::FakeStream;
using platform::testing::ProgramSession;

json Parse(const std::string& text) {
  // With exceptions off, a parse error yields a discarded value; the failure quotes at most 200
  // characters of the text.
  json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) ADD_FAILURE() << "not JSON: " << text.substr(0, 200);
  return value;
}

std::string EventType(const json& line) {
  // Anything that is not an event notification, turnComplete and answers included, gives the empty
  // type; a missing params or event falls back to an empty object.
  if (!line.is_object() || line.value("method", "") != "event") return "";
  const json event = line.value("params", json::object()).value("event", json::object());
  return event.is_object() ? event.value("type", "") : "";
}

std::vector<json> JsonLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<json> out;
  // Every line goes through Parse, blank lines included, so a blank line records a failure.
  for (std::string line; std::getline(in, line);) out.push_back(Parse(line));
  return out;
}

std::string Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r takes the local date without sharing the library's static buffer; the stamp holds
  // eight digits and the terminator.
  localtime_r(&now, &local);
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%Y%m%d", &local);
  return stamp;
}

json ChatChunk(json delta, json finish_reason) {
  json choice = {{"index", 0}, {"delta", std::move(delta)}};
  // finish_reason is left out entirely when null, as in the middle chunks of a stream.
  if (!finish_reason.is_null()) choice["finish_reason"] = std::move(finish_reason);
  return {{"id", "chatcmpl-1"}, {"object", "chat.completion.chunk"}, {"model", kModel}, {"choices", {choice}}};
}

json ChatUsageChunk() {
  return {{"id", "chatcmpl-1"},
          {"object", "chat.completion.chunk"},
          {"model", kModel},
          {"choices", json::array()},
          {"usage", {{"prompt_tokens", 12}, {"completion_tokens", 3}, {"total_tokens", 15}}}};
}

FakeStream ChatTextAnswer(const std::string& text, ChatUsage usage) {
  FakeStream stream;
  // A text answer is a content chunk, then an empty delta carrying stop, then usage if requested,
  // then the [DONE] terminator.
  stream.Event(ChatChunk({{"role", "assistant"}, {"content", text}}).dump())
      .Event(ChatChunk(json::object(), "stop").dump());
  if (usage == ChatUsage::kReported) stream.Event(ChatUsageChunk().dump());
  return stream.Event("[DONE]");
}

FakeStream ChatToolCallsAnswer(const std::vector<ChatToolCall>& calls) {
  FakeStream stream;
  // Each call goes in its own chunk with its index, and only the first delta carries the assistant
  // role.
  for (size_t i = 0; i < calls.size(); ++i) {
    json call = {{"index", i},
                 {"id", calls[i].id},
                 {"type", "function"},
                 {"function", {{"name", calls[i].name}, {"arguments", calls[i].arguments}}}};
    json delta = {{"tool_calls", {call}}};
    if (i == 0) delta["role"] = "assistant";
    stream.Event(ChatChunk(delta).dump());
  }
  return stream.Event(ChatChunk(json::object(), "tool_calls").dump()).Event("[DONE]");
}

json StoredText(const std::string& role, const std::string& text) {
  return {{"role", role}, {"parts", {{{"type", "text"}, {"data", {{"text", text}}}}}}};
}

json WireSystem(const std::string& text) { return {{"role", "system"}, {"content", text}}; }

json WireUser(const std::string& text) {
  return {{"role", "user"}, {"content", json::array({{{"type", "text"}, {"text", text}}})}};
}

json WireAssistant(const std::string& text) { return {{"role", "assistant"}, {"content", text}}; }

std::vector<std::string> Turn::Types() const {
  std::vector<std::string> types;
  for (const json& e : events) types.push_back(e.value("type", ""));
  return types;
}

std::vector<json> Turn::Data(const std::string& type) const {
  std::vector<json> out;
  for (const json& e : events) {
    if (e.value("type", "") == type) out.push_back(e["data"]);
  }
  return out;
}

void HostTest::Launch(const platform::testing::ProgramOptions& options) {
  // A running server is asked to shut down and awaited before the next one starts, so the fixture
  // never drives two at once.
  if (server_) {
    server_->WriteLine(R"({"method":"shutdown"})");
    server_->Wait();
  }
  server_ = std::make_unique<ProgramSession>(BuiltProgram("kelvar-server"), std::vector<std::string>{}, options);
  ASSERT_TRUE(server_->ok());
}

json HostTest::InitializeParams() const {
  return {{"model", kModel},
          {"baseURL", model_.Url("/v1")},
          {"apiKey", "test-key"},
          {"systemPrompt", kSystemPrompt},
          {"workspaceDir", workspace_.path()},
          {"sessionRootDir", sessions_.path()},
          {"userId", "u1"}};
}

void HostTest::Initialize(const json& params) {
  json answer = Request({{"id", 1}, {"method", "initialize"}, {"params", params}});
  // When the server has no agent runtime, the test is skipped instead of failed.
  if (answer.contains("error") && answer["error"].value("message", "") == "agent runtime unavailable") {
    GTEST_SKIP() << "kelvar-server does not build agents yet (initialize answers \"agent runtime unavailable\")";
  }
  ASSERT_TRUE(answer.contains("result")) << answer.dump();
}

json HostTest::Request(const json& request) {
  server_->WriteLine(request.dump());
  auto line = server_->ReadLine(kLineTimeout);
  // On timeout the failure shows the server's stderr, and an empty object is returned so the
  // caller's checks fail on it.
  if (!line) {
    ADD_FAILURE() << "no answer to " << request.dump() << "\nstderr: " << server_->Stderr();
    return json::object();
  }
  return Parse(*line);
}

Turn HostTest::OpenAndRun(const std::string& open_method, const std::string& session, const std::string& prompt) {
  // The answer to the open request is not checked; the turn id is built from the prompt as
  // t-<prompt>.
  Request({{"id", "open"}, {"method", open_method}, {"params", {{"sessionId", session}}}});
  json started = Request({{"id", "turn"},
                          {"method", "runTurn"},
                          {"params", {{"sessionId", session}, {"turnId", "t-" + prompt}, {"prompt", prompt}}}});
  EXPECT_EQ(started, json({{"id", "turn"}, {"result", json::object()}}));
  Turn turn;
  // Every line before turnComplete is taken as an event notification and its params.event is kept;
  // the loop ends on turnComplete or when a read times out.
  while (auto line = server_->ReadLine(kLineTimeout)) {
    json note = Parse(*line);
    if (note.value("method", "") == "turnComplete") {
      turn.status = note["params"].value("status", "");
      return turn;
    }
    turn.events.push_back(note["params"]["event"]);
  }
  ADD_FAILURE() << "no turnComplete; stderr: " << server_->Stderr();
  return turn;
}

// The i-th request the fake model received, parsed and narrowed to its messages array.
json HostTest::SentMessages(size_t i) const { return Parse(model_.request(i).body)["messages"]; }

std::string HostTest::AwaitFile(const std::string& name) const {
  return kelvar::testing::AwaitFile(workspace_, name, platform::process::testing::kGuard);
}

}  // namespace kelvar_server::e2e
