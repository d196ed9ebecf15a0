// Drives the built kelvar-server through whole turns as the desktop host
// does: JSON lines on its standard input, exact lines read back from its
// standard output, against a fake model API on 127.0.0.1 that speaks either
// wire protocol. Covers text turns, turns with tool calls, sessions running
// at once, a busy session, interrupts, getHistory after turns, and the end
// of the process while a turn runs; the transcript files are checked too.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kelvar-server/testing/e2e_support.h"
#include "platform/fs/files.h"
#include "platform/process/child.h"
#include "platform/testing/fake_http_server.h"
#include "platform/testing/program.h"

namespace kelvar_server {
namespace {

using namespace e2e;  // NOLINT: the shared host helpers
using platform::testing::FakeStream;
using platform::testing::StallGate;

// The wire protocol the fake model speaks; every TurnsE2E test runs once for each value, as set up
// at the end of the file.
enum class Protocol { kChat, kResponses };

// One tool call the fake model asks for; `arguments` is raw JSON text and is passed unchanged into
// either protocol's call item.
struct ToolCall {
  std::string id;
  std::string name;
  std::string arguments;
};

// Streamed answers of the fake model in one wire protocol.
class Answers {
 public:
  explicit Answers(Protocol protocol) : protocol_(protocol) {}

  // The fake model answers on this path, so a queued answer only reaches a server that was
  // initialised with the same protocol name (see name()).
  std::string path() const { return protocol_ == Protocol::kChat ? "/v1/chat/completions" : "/v1/responses"; }
  std::string name() const { return protocol_ == Protocol::kChat ? "chat_completions" : "responses"; }

  // Text in the given pieces; with a gate the answer stalls after the first.
  FakeStream Text(const std::vector<std::string>& pieces, const std::shared_ptr<StallGate>& gate = nullptr) const {
    FakeStream stream;
    for (size_t i = 0; i < pieces.size(); ++i) {
      stream.Event(protocol_ == Protocol::kChat
                       ? ChatChunk({{"content", pieces[i]}}).dump()
                       : json({{"type", "response.output_text.delta"}, {"delta", pieces[i]}}).dump());
      // The stall comes only after the first piece, so once WaitStalled returns exactly one delta
      // has gone out: {"par", "tial"} lets "par" through and holds "tial" until Release.
      if (i == 0 && gate) stream.Stall(gate);
    }
    // Text answers finish with reason "stop" and an empty output list; the list is used only by
    // the responses form of Finish.
    return Finish(stream, "stop", json::array());
  }

  // Calls of the given tools, in order.
  FakeStream Calls(const std::vector<ToolCall>& calls) const {
    FakeStream stream;
    // Collects the responses-form function_call items so the closing response.completed repeats
    // them; it stays empty for chat.
    json output = json::array();
    for (size_t i = 0; i < calls.size(); ++i) {
      const ToolCall& c = calls[i];
      if (protocol_ == Protocol::kChat) {
        // Chat sends each call in its own chunk tagged with its position, so for {call_1, call_2}
        // the indexes are 0 and 1.
        json call = {{"index", i},
                     {"id", c.id},
                     {"type", "function"},
                     {"function", {{"name", c.name}, {"arguments", c.arguments}}}};
        stream.Event(ChatChunk({{"tool_calls", {call}}}).dump());
      } else {
        // The item id gets the prefix "fc_" ("fc_call_1") while call_id keeps the plain id that
        // the server's tool events report.
        json item = {{"type", "function_call"},
                     {"id", "fc_" + c.id},
                     {"call_id", c.id},
                     {"name", c.name},
                     {"arguments", c.arguments}};
        stream.Event(json({{"type", "response.output_item.done"}, {"output_index", i}, {"item", item}}).dump());
        output.push_back(item);
      }
    }
    return Finish(stream, "tool_calls", output);
  }

 private:
  // Chat closes with a chunk that carries the finish reason and an empty delta, then a usage chunk
  // and the "[DONE]" sentinel. Responses closes with one response.completed event instead. That
  // event holds the status, the output items and usage 12/3/15, the numbers ModelCall's llm_usage
  // line expects.
  FakeStream& Finish(FakeStream& stream, const std::string& reason, json output) const {
    if (protocol_ == Protocol::kChat) {
      return stream.Event(ChatChunk(json::object(), reason).dump()).Event(ChatUsageChunk().dump()).Event("[DONE]");
    }
    json response = {{"status", "completed"},
                     {"output", std::move(output)},
                     {"usage", {{"input_tokens", 12}, {"output_tokens", 3}, {"total_tokens", 15}}}};
    return stream.Event(json({{"type", "response.completed"}, {"response", response}}).dump());
  }

  Protocol protocol_;
};

// The `event` notification line of turn `turn` of session `session`.
std::string EventLine(const std::string& session, const std::string& turn, const std::string& type,
                      const std::string& data = "{}") {
  // Built by concatenation rather than json::dump because lines are compared byte for byte: the
  // key order is fixed and `data` is spliced in as raw JSON. EventLine("s1","t1","text_end") gives
  // {"method":"event","params":{"event":{"type":"text_end","data":{}},"sessionId":"s1","turnId":"t1"}}.
  return R"({"method":"event","params":{"event":{"type":")" + type + R"(","data":)" + data + R"(},"sessionId":")" +
         session + R"(","turnId":")" + turn + R"("}})";
}
// LinesThrough waits for this exact line, so any byte that differs from the server's turnComplete
// makes the wait run out its timeout instead of matching.
std::string CompleteLine(const std::string& session, const std::string& turn, const std::string& status) {
  return R"({"method":"turnComplete","params":{"sessionId":")" + session + R"(","status":")" + status +
         R"(","turnId":")" + turn + R"("}})";
}

// The events of a step whose model call answers with `model_events` and
// `finish_reason`, without the tool events.
std::vector<std::string> ModelCall(const std::string& s, const std::string& t, int step,
                                   const std::vector<std::string>& model_events, const std::string& finish_reason) {
  // Each step opens with iteration_start, numbered from 1, and llm_request_start for the model
  // "gpt-test". It closes with llm_request_end and a usage line with cost 0. The tool events and
  // iteration_end come after the usage line, so callers append them separately.
  std::vector<std::string> lines = {
      EventLine(s, t, "iteration_start", R"({"iteration":)" + std::to_string(step) + "}"),
      EventLine(s, t, "llm_request_start", R"({"model":"gpt-test"})"),
  };
  // The step's own events (text or tool_call lines) sit between the request's start and its end.
  lines.insert(lines.end(), model_events.begin(), model_events.end());
  lines.push_back(EventLine(s, t, "llm_request_end", R"({"finish_reason":")" + finish_reason + R"("})"));
  lines.push_back(
      EventLine(s, t, "llm_usage",
                R"({"model":"gpt-test","prompt_tokens":12,"completion_tokens":3,"total_tokens":15,"cost_usd":0})"));
  return lines;
}

// Flattens the groups in order, so a whole turn compares as a single vector.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// One kelvar-server initialised against the fake model in the test's
// protocol, with a workspace and a session root of its own.
class TurnsE2E : public HostTest, public ::testing::WithParamInterface<Protocol> {
 protected:
  // Each test begins with a server that is already initialised. The answer is compared exactly:
  // the agentName "Kel" sent here must come back, and the expected capabilities are in
  // alphabetical key order.
  void SetUp() override {
    // A fatal failure inside Launch only returns from Launch; this wrapper also stops SetUp, so
    // nothing is sent to a server that did not start.
    ASSERT_NO_FATAL_FAILURE(Launch());
    json params = InitializeParams();
    params["protocol"] = answers_.name();
    params["agentName"] = "Kel";
    Send({{"id", "init"}, {"method", "initialize"}, {"params", params}});
    ASSERT_EQ(Next(), R"({"id":"init","result":{"agentName":"Kel","capabilities":)"
                      R"({"sessionPersistence":true,"streaming":true,"toolInvocations":true}}})");
  }

  // dump() without indentation produces no line feeds, so each request stays a single line for the
  // server.
  void Send(const json& request) { ASSERT_TRUE(server_->WriteLine(request.dump())); }

  // On a timeout it records a non-fatal failure with the server's stderr and returns an empty
  // string. The caller's comparison then fails on "" instead of dereferencing an empty optional.
  std::string Next() {
    auto line = server_->ReadLine(kLineTimeout);
    if (!line) {
      ADD_FAILURE() << "no line; stderr: " << server_->Stderr();
      return {};
    }
    return *line;
  }

  // Lines up to and including `last`.
  std::vector<std::string> LinesThrough(const std::string& last) {
    std::vector<std::string> lines;
    while (auto line = server_->ReadLine(kLineTimeout)) {
      lines.push_back(*line);
      if (*line == last) return lines;
    }
    ADD_FAILURE() << "no line " << last << "; stderr: " << server_->Stderr();
    return lines;
  }

  // The request id "open" is reused, which is harmless because the answer is read straight away.
  void Open(const std::string& session) {
    Send({{"id", "open"}, {"method", "newSession"}, {"params", {{"sessionId", session}}}});
    ASSERT_EQ(Next(), R"({"id":"open","result":{"sessionId":")" + session + R"("}})");
  }

  // The turn id doubles as the request id, so runTurn's answer is {"id":"<turn>","result":{}}.
  void StartTurn(const std::string& session, const std::string& turn, const std::string& prompt) {
    Send({{"id", turn},
          {"method", "runTurn"},
          {"params", {{"sessionId", session}, {"turnId", turn}, {"prompt", prompt}}}});
  }

  // Runs a turn to its turnComplete; every line after the runTurn answer.
  std::vector<std::string> RunTurn(const std::string& session, const std::string& turn, const std::string& prompt,
                                   const std::string& status = "completed") {
    StartTurn(session, turn, prompt);
    // The runTurn answer comes before any event of the turn, so the returned lines start with the
    // turn's first event and end with its turnComplete.
    EXPECT_EQ(Next(), R"({"id":")" + turn + R"(","result":{}})");
    return LinesThrough(CompleteLine(session, turn, status));
  }

  // The messages of the i-th model request in a protocol-neutral form:
  // "role: text" per message of the conversation after the system prompt.
  std::vector<std::string> Sent(size_t i) const {
    // `i` counts requests in the order the fake received them, starting at 0.
    json body = Parse(model_.request(i).body);
    std::vector<std::string> out;
    // Chat bodies carry "messages"; responses bodies carry "input".
    const json& items = body.contains("messages") ? body["messages"] : body["input"];
    for (const json& item : items) {
      // Responses function_call and function_call_output items have no role, so their type stands
      // in, giving for example "function_call_output: memory updated".
      std::string role = item.value("role", item.value("type", ""));
      // The system prompt is skipped so that the expectations do not depend on its text.
      if (role == "system") continue;
      out.push_back(role + ": " + TextOf(item));
    }
    return out;
  }

  // The checks run in order: tool output first, then function_call items (reduced to their name).
  // Next come chat messages with null content, whose tool call names each get a trailing space,
  // e.g. "memory_write no_such_tool ". Last comes string content, or the concatenated text parts.
  static std::string TextOf(const json& item) {
    if (item.contains("output")) return item["output"].get<std::string>();   // function_call_output
    if (item.contains("arguments")) return item["name"].get<std::string>();  // function_call
    if (!item.contains("content") || item["content"].is_null()) {
      std::string names;
      for (const json& call : item.value("tool_calls", json::array()))
        names += call["function"]["name"].get<std::string>() + " ";
      return names;
    }
    if (item["content"].is_string()) return item["content"].get<std::string>();
    std::string text;
    for (const json& part : item["content"]) text += part.value("text", "");
    return text;
  }

  std::string SessionFile(const std::string& session, const std::string& name) const {
    // The path is relative to the test's session root: session/<id>/<name>.
    return sessions_.ReadFile("session/" + session + "/" + name);
  }

  // Built from GetParam when the fixture is constructed, which is before SetUp reads
  // answers_.name().
  Answers answers_{GetParam()};
};

TEST_P(TurnsE2E, TextTurnStreamsEveryEventAndStoresTheTranscript) {
  model_.Enqueue("POST", answers_.path(), answers_.Text({"Hel", "lo <3"}));
  Open("s1");
  EXPECT_EQ(
      RunTurn("s1", "t1", " hi "),
      Join({{EventLine("s1", "t1", "session_start", R"({"agent_id":"kelvar"})")},
            ModelCall(
                "s1", "t1", 1,
                {EventLine("s1", "t1", "text_start"), EventLine("s1", "t1", "text_delta", R"({"delta":"Hel"})"),
                 EventLine("s1", "t1", "text_delta", R"({"delta":"lo \u003c3"})"), EventLine("s1", "t1", "text_end")},
                "stop"),
            {EventLine("s1", "t1", "iteration_end", R"({"iteration":1})"),
             EventLine("s1", "t1", "session_end", R"({"reason":"completed"})"),
             CompleteLine("s1", "t1", "completed")}}));

  json body = Parse(model_.request(0).body);
  EXPECT_EQ(body["model"], kModel);
  EXPECT_EQ(body["stream"], true);
  EXPECT_FALSE(body.contains("user"));  // the model never sees the user id
  EXPECT_EQ(model_.request(0).Header("Authorization"), "Bearer test-key");
  // The two spaces come from Sent's "role: " separator followed by the prompt's own leading space.
  EXPECT_EQ(Sent(0), std::vector<std::string>{"user:  hi "});

  // The deltas "Hel" and "lo <3" are joined into one assistant text; each line ends with a line
  // feed, and the same bytes go to current.jsonl and to today's archive.
  const std::string transcript = R"({"role":"user","parts":[{"type":"text","data":{"text":" hi "}}]})"
                                 "\n"
                                 R"({"role":"assistant","parts":[{"type":"text","data":{"text":"Hello \u003c3"}}]})"
                                 "\n";
  EXPECT_EQ(SessionFile("s1", "current.jsonl"), transcript);
  EXPECT_EQ(SessionFile("s1", "archive/" + Today() + ".jsonl"), transcript);
}

TEST_P(TurnsE2E, ToolCallsRunAndTheirAnswersGoBackToTheModel) {
  // One answer asks for a real tool and for an unknown one; the second queued answer is the
  // model's reply once it has both results.
  model_.Enqueue(
      "POST", answers_.path(),
      answers_.Calls({{"call_1", "memory_write", R"({"content":"likes tea"})"}, {"call_2", "no_such_tool", "{}"}}));
  model_.Enqueue("POST", answers_.path(), answers_.Text({"Noted."}));
  Open("s1");
  const std::string s = "s1", t = "t1";
  // Both tool_start lines come before any result. Then each call ends in call order: its result or
  // error, followed by its tool_end. The unknown tool still gets a tool_end, and the turn
  // completes.
  EXPECT_EQ(
      RunTurn(s, t, "remember tea"),
      Join({{EventLine(s, t, "session_start", R"({"agent_id":"kelvar"})")},
            ModelCall(
                s, t, 1,
                {EventLine(s, t, "tool_call",
                           R"({"id":"call_1","tool_name":"memory_write","args_json":"{\"content\":\"likes tea\"}"})"),
                 EventLine(s, t, "tool_call", R"({"id":"call_2","tool_name":"no_such_tool","args_json":"{}"})")},
                "tool_calls"),
            {EventLine(s, t, "tool_start", R"({"tool_call_id":"call_1","tool_name":"memory_write"})"),
             EventLine(s, t, "tool_start", R"({"tool_call_id":"call_2","tool_name":"no_such_tool"})"),
             EventLine(s, t, "tool_result",
                       R"({"tool_call_id":"call_1","tool_name":"memory_write","result":"memory updated"})"),
             EventLine(s, t, "tool_end", R"({"tool_call_id":"call_1","tool_name":"memory_write"})"),
             EventLine(s, t, "tool_error", R"({"tool_call_id":"call_2","error":"tool not found: no_such_tool"})"),
             EventLine(s, t, "tool_end", R"({"tool_call_id":"call_2","tool_name":"no_such_tool"})"),
             EventLine(s, t, "iteration_end", R"({"iteration":1})")},
            ModelCall(s, t, 2,
                      {EventLine(s, t, "text_start"), EventLine(s, t, "text_delta", R"({"delta":"Noted."})"),
                       EventLine(s, t, "text_end")},
                      "stop"),
            {EventLine(s, t, "iteration_end", R"({"iteration":2})"),
             EventLine(s, t, "session_end", R"({"reason":"completed"})"), CompleteLine(s, t, "completed")}}));

  // memory_write stored its content argument in the workspace's MEMORY.md.
  EXPECT_EQ(workspace_.ReadFile("MEMORY.md"), "likes tea");
  ASSERT_EQ(model_.request_count(), 2u);
  // The tools offered, in chain order, and the answers sent back.
  json tools = Parse(model_.request(0).body)["tools"];
  std::vector<std::string> names;
  for (const json& tool : tools) {
    // Chat tools nest the name under "function"; responses tools have it at the top level.
    std::string name = tool.contains("function") ? tool["function"]["name"] : tool["name"];
    // The whole list is the chain's business (chain_e2e_test); here only the memory tools matter.
    if (name.starts_with("memory_")) names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"memory_write", "memory_search", "memory_get"}));
  std::vector<std::string> second = Sent(1);
  // At least three items guarantee that the index size() - 2 used below is valid.
  ASSERT_GE(second.size(), 3u);
  EXPECT_EQ(second.front(), "user: remember tea");
  // The tool answers come last and in call order: call_1's "memory updated", then call_2's
  // not-found text.
  EXPECT_NE(second.back().find("tool not found: no_such_tool"), std::string::npos) << second.back();
  EXPECT_NE(second[second.size() - 2].find("memory updated"), std::string::npos) << second[second.size() - 2];

  std::vector<std::string> stored;
  std::istringstream current(SessionFile(s, "current.jsonl"));
  for (std::string line; std::getline(current, line);) stored.push_back(Parse(line)["role"]);
  // One stored line per message: the prompt, the assistant's calls, one tool line per call, then
  // the final text.
  EXPECT_EQ(stored, (std::vector<std::string>{"user", "assistant", "tool", "tool", "assistant"}));
}

TEST_P(TurnsE2E, TwoSessionsRunAtOnceAndABusySessionRefusesASecondTurn) {
  auto gate_a = std::make_shared<StallGate>();
  auto gate_b = std::make_shared<StallGate>();
  // Each session has its own gate so the two streams can be held and released independently.
  model_.Enqueue("POST", answers_.path(), answers_.Text({"A1", "A2"}, gate_a));
  Open("a");
  Open("b");
  StartTurn("a", "ta", "first");
  ASSERT_EQ(Next(), R"({"id":"ta","result":{}})");
  ASSERT_TRUE(gate_a->WaitStalled(kLineTimeout));
  // b's answer is queued only after a's request has taken its own and stalled, so each session's
  // request meets the answer meant for it.
  model_.Enqueue("POST", answers_.path(), answers_.Text({"B1", "B2"}, gate_b));
  StartTurn("b", "tb", "second");
  // Both answers are stalled mid-stream at the same time.
  ASSERT_TRUE(gate_b->WaitStalled(kLineTimeout));

  // Session a is still running, so this second turn is refused with code -32600. LinesThrough
  // keeps any event lines of either turn that come before the refusal.
  Send({{"id", "busy"}, {"method", "runTurn"}, {"params", {{"sessionId", "a"}, {"turnId", "t2"}, {"prompt", "x"}}}});
  std::vector<std::string> lines =
      LinesThrough(R"({"id":"busy","error":{"code":-32600,"message":"session already has a running turn"}})");
  // b is released first and a second; each turn's lines are collected through its turnComplete.
  gate_b->Release();
  std::vector<std::string> rest = LinesThrough(CompleteLine("b", "tb", "completed"));
  lines.insert(lines.end(), rest.begin(), rest.end());
  gate_a->Release();
  rest = LinesThrough(CompleteLine("a", "ta", "completed"));
  lines.insert(lines.end(), rest.begin(), rest.end());

  // Each turn's lines come whole and in order, whatever the interleaving.
  std::map<std::string, std::vector<std::string>> deltas;
  // The interleaving across sessions varies, so only each session's own text deltas are checked,
  // in order.
  for (const std::string& line : lines) {
    json note = Parse(line);
    if (note.value("method", "") != "event") continue;
    if (note["params"]["event"]["type"] == "text_delta") {
      deltas[note["params"]["sessionId"]].push_back(note["params"]["event"]["data"]["delta"]);
    }
  }
  EXPECT_EQ(deltas["a"], (std::vector<std::string>{"A1", "A2"}));
  EXPECT_EQ(deltas["b"], (std::vector<std::string>{"B1", "B2"}));
  // Two requests, one per session: the refused turn never called the model.
  EXPECT_EQ(model_.request_count(), 2u);
}

TEST_P(TurnsE2E, InterruptMidStreamEndsInterruptedAndTheNextTurnSeesItsPrompt) {
  auto gate = std::make_shared<StallGate>();
  model_.Enqueue("POST", answers_.path(), answers_.Text({"par", "tial"}, gate));
  Open("s1");
  StartTurn("s1", "t1", "first");
  ASSERT_EQ(Next(), R"({"id":"t1","result":{}})");
  // Waits for the first delta, so the interrupt arrives while the gate still holds the rest of the
  // stream.
  LinesThrough(EventLine("s1", "t1", "text_delta", R"({"delta":"par"})"));
  Send({{"id", "stop"}, {"method", "interrupt"}, {"params", {{"sessionId", "s1"}}}});
  // The interrupt's answer and the turn's end race each other.
  std::vector<std::string> lines = LinesThrough(CompleteLine("s1", "t1", "interrupted"));
  const std::string stopped = R"({"id":"stop","result":{}})";
  // std::erase returns how many lines it removed; if the interrupt's answer was not among the
  // lines read so far, it must be the next line.
  if (std::erase(lines, stopped) == 0) {
    EXPECT_EQ(Next(), stopped);
  }
  // Events the cancelled run queued before the turn noticed may come first:
  // a prefix of the run's own end. The turn's error and its end come last.
  const std::string cancelled = EventLine("s1", "t1", "error", R"({"error":"context canceled"})");
  const std::vector<std::string> run_end = {EventLine("s1", "t1", "text_end"), cancelled,
                                            EventLine("s1", "t1", "session_end", R"({"reason":"model_failed"})")};
  // Between zero and three lines of run_end may arrive, as a prefix in order, before the last two.
  // With three lines in all, the first must be text_end; with five, all of run_end precedes the
  // error and turnComplete.
  ASSERT_GE(lines.size(), 2u);
  ASSERT_LE(lines.size(), 2 + run_end.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end() - 2),
            std::vector<std::string>(run_end.begin(), run_end.begin() + (lines.size() - 2)));
  EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
            (std::vector<std::string>{cancelled, CompleteLine("s1", "t1", "interrupted")}));
  // The fake sees the server drop the stalled connection.
  EXPECT_TRUE(gate->WaitClientGone());

  // Accepted right after turnComplete; its run starts once the interrupted
  // run has stored its prompt.
  model_.Enqueue("POST", answers_.path(), answers_.Text({"ok"}));
  std::vector<std::string> next = RunTurn("s1", "t2", "second");
  EXPECT_EQ(next.back(), CompleteLine("s1", "t2", "completed"));
  ASSERT_EQ(model_.request_count(), 2u);
  // The second request carries the interrupted turn's prompt and no assistant text for it.
  EXPECT_EQ(Sent(1), (std::vector<std::string>{"user: first", "user: second"}));
}

TEST_P(TurnsE2E, GetHistoryAfterTurns) {
  model_.Enqueue("POST", answers_.path(), answers_.Text({"one"}));
  model_.Enqueue("POST", answers_.path(), answers_.Text({"two"}));
  Open("s1");
  RunTurn("s1", "t1", "a");
  RunTurn("s1", "t2", "b");
  // The second request includes the first turn's exchange.
  EXPECT_EQ(Sent(1), (std::vector<std::string>{"user: a", "assistant: one", "user: b"}));
  Send({{"id", "h"}, {"method", "getHistory"}, {"params", {{"sessionId", "s1"}}}});
  EXPECT_EQ(Next(), R"({"id":"h","result":{"messages":[)"
                    R"({"role":"user","parts":[{"type":"text","data":{"text":"a"}}]},)"
                    R"({"role":"assistant","parts":[{"type":"text","data":{"text":"one"}}]},)"
                    R"({"role":"user","parts":[{"type":"text","data":{"text":"b"}}]},)"
                    R"({"role":"assistant","parts":[{"type":"text","data":{"text":"two"}}]}]}})");
  Send({{"id", "h2"}, {"method", "getHistory"}, {"params", {{"sessionId", "never"}}}});
  // An unknown session answers with messages null, not an empty list.
  EXPECT_EQ(Next(), R"({"id":"h2","result":{"messages":null}})");
}

TEST_P(TurnsE2E, ShutdownWhileATurnRunsExitsAtOnce) {
  auto gate = std::make_shared<StallGate>();
  model_.Enqueue("POST", answers_.path(), answers_.Text({"never", "ends"}, gate));
  Open("s1");
  StartTurn("s1", "t1", "hi");
  ASSERT_EQ(Next(), R"({"id":"t1","result":{}})");
  // The model's stream stays held for the rest of the test, so the server has to exit with a
  // request still open.
  ASSERT_TRUE(gate->WaitStalled(kLineTimeout)) << "the model's answer never reached its stall";
  Send({{"id", "bye"}, {"method", "shutdown"}});
  // Lines of the running turn may arrive before the shutdown answer.
  LinesThrough(R"({"id":"bye","result":{}})");
  EXPECT_EQ(server_->Wait(kLineTimeout), 0) << "the server did not exit after shutdown";
  // Exit code 0 and an empty stderr are both required, even though the turn never finished.
  EXPECT_EQ(server_->Stderr(), "");
}

TEST_P(TurnsE2E, EndOfInputWhileATurnRunsExitsAtOnce) {
  auto gate = std::make_shared<StallGate>();
  model_.Enqueue("POST", answers_.path(), answers_.Text({"never", "ends"}, gate));
  Open("s1");
  StartTurn("s1", "t1", "hi");
  ASSERT_EQ(Next(), R"({"id":"t1","result":{}})");
  ASSERT_TRUE(gate->WaitStalled(kLineTimeout)) << "the model's answer never reached its stall";
  // Closing stdin without a shutdown request is end of input; the server still has to exit 0.
  server_->CloseStdin();
  EXPECT_EQ(server_->Wait(kLineTimeout), 0) << "the server did not exit at the end of its input";
  EXPECT_EQ(server_->Stderr(), "");
}

// A host that closes its end of the server's standard output: every line the
// server writes fails. The server must carry on regardless.
class ClosedOutputE2E : public HostTest {};

// Not parameterised: only the chat protocol is used, with a single fixed answer.
TEST_F(ClosedOutputE2E, TheTurnRunsAndIsStoredAndEndOfInputExitsNormally) {
  model_.Respond("POST", kChatPath, ChatTextAnswer("stored anyway"));
  platform::process::SpawnOptions options;
  options.program = platform::testing::BuiltProgram("kelvar-server");
  options.stdin_mode = platform::process::Stdio::kPipe;
  options.stdout_mode = platform::process::Stdio::kPipe;
  // Nothing reads stderr here, so it goes to the null device.
  options.stderr_mode = platform::process::Stdio::kNull;
  auto server = platform::process::Child::Spawn(options);
  ASSERT_TRUE(server.ok()) << server.error().text();
  // The read end is closed before any request is written, so every line the server writes fails.
  server->stdout_pipe().reset();  // before the server could write anything

  // All three requests are written at once, since no answer can be read back.
  std::string requests;
  for (const json& request :
       {json{{"id", 1}, {"method", "initialize"}, {"params", InitializeParams()}},
        json{{"id", 2}, {"method", "newSession"}, {"params", {{"sessionId", "s1"}}}},
        json{
            {"id", 3}, {"method", "runTurn"}, {"params", {{"sessionId", "s1"}, {"turnId", "t1"}, {"prompt", "hi"}}}}}) {
    requests += request.dump() + "\n";
  }
  ASSERT_TRUE(platform::fs::WriteAll(server->stdin_pipe().get(), requests));

  // Waits for the transcript to hold the answer, or for the server to end.
  const std::string transcript = sessions_.Join("session/s1/current.jsonl");
  const auto deadline = std::chrono::steady_clock::now() + kLineTimeout;
  // Polls the transcript every 5 ms until it holds the answer or the deadline passes.
  while (ReadFile(transcript).find("stored anyway") == std::string::npos) {
    auto ended = server->TryWait();
    // TryWait gives an ok result with no value while the child runs. If the child has ended, its
    // signal is reported, showing whether a failed write killed it.
    ASSERT_TRUE(ended.ok() && !ended->has_value())
        << "the server ended before storing the turn (signal " << (ended.ok() && *ended ? (*ended)->signal : 0) << ")";
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the turn was never stored";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(JsonLines(transcript),
            (std::vector<json>{StoredText("user", "hi"), StoredText("assistant", "stored anyway")}));

  // Closing stdin is end of input; the exit must count as a success.
  server->stdin_pipe().reset();
  auto status = server->WaitFor(kLineTimeout);
  ASSERT_TRUE(status.ok() && status->has_value()) << "the server did not end at end of input";
  EXPECT_TRUE((*status)->success()) << "code " << (*status)->code << ", signal " << (*status)->signal;
}

INSTANTIATE_TEST_SUITE_P(BothProtocols, TurnsE2E, ::testing::Values(Protocol::kChat, Protocol::kResponses),
                         [](const ::testing::TestParamInfo<Protocol>& info) {
                           return info.param == Protocol::kChat ? "ChatCompletions" : "Responses";
                         });

}  // namespace
}  // namespace kelvar_server
