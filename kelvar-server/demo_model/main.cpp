// kelvar-demo-model: a stand-in for an OpenAI-compatible model API, for the
// demo and the benchmark of kelvar-server, entirely offline. It listens on a
// free port of 127.0.0.1, prints its base URL (".../v1") and a line feed,
// and answers every streamed chat-completions request until its standard
// input ends:
//
//   * a request whose last message is a tool answer, or any request when
//     --tool-calls is 0, gets the text answer: --text split into words, or
//     with --deltas N, N pieces "tok<i> ";
//   * any other request gets --tool-calls calls of memory_search.
//
//   kelvar-demo-model [--text TEXT] [--deltas N] [--tool-calls K]

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/testing/fake_http_server.h"

namespace {

using nlohmann::json;
using platform::testing::FakeHttpServer;
using platform::testing::FakeReply;
using platform::testing::FakeResponse;
using platform::testing::FakeStream;
using platform::testing::RecordedRequest;

constexpr char kModel[] = "demo-model";

struct Options {
  std::vector<std::string> pieces;
  int tool_calls = 0;
};

json Chunk(json delta, json finish_reason = nullptr) {
  json choice = {{"index", 0}, {"delta", std::move(delta)}};
  if (!finish_reason.is_null()) choice["finish_reason"] = std::move(finish_reason);
  return {{"id", "chatcmpl-demo"}, {"object", "chat.completion.chunk"}, {"model", kModel}, {"choices", {choice}}};
}

FakeStream& Finish(FakeStream& stream, const char* reason) {
  json usage = {{"id", "chatcmpl-demo"},
                {"object", "chat.completion.chunk"},
                {"model", kModel},
                {"choices", json::array()},
                {"usage", {{"prompt_tokens", 42}, {"completion_tokens", 7}, {"total_tokens", 49}}}};
  return stream.Event(Chunk(json::object(), reason).dump()).Event(usage.dump()).Event("[DONE]");
}

FakeStream TextAnswer(const Options& options) {
  FakeStream stream;
  for (const std::string& piece : options.pieces) stream.Event(Chunk({{"content", piece}}).dump());
  return Finish(stream, "stop");
}

FakeStream ToolCallAnswer(const Options& options, int turn) {
  FakeStream stream;
  for (int i = 0; i < options.tool_calls; ++i) {
    json call = {{"index", i},
                 {"id", "call_" + std::to_string(turn) + "_" + std::to_string(i)},
                 {"type", "function"},
                 {"function", {{"name", "memory_search"}, {"arguments", R"({"query":"demo"})"}}}};
    stream.Event(Chunk({{"tool_calls", {call}}}).dump());
  }
  return Finish(stream, "tool_calls");
}

FakeReply Answer(const Options& options, const RecordedRequest& request) {
  json body = json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  if (!body.is_object() || !body.contains("messages") || !body["messages"].is_array()) {
    return FakeResponse::Json(R"({"error":{"message":"demo model: no messages"}})", 400);
  }
  const json& messages = body["messages"];
  bool answered_tools = !messages.empty() && messages.back().value("role", "") == "tool";
  if (answered_tools || options.tool_calls == 0) return TextAnswer(options);
  return ToolCallAnswer(options, static_cast<int>(messages.size()));
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(words.empty() ? word : " " + word);
  return words;
}

bool ParseArgs(int argc, char** argv, Options* options) {
  std::string text = "Hello from the demo model. This answer was streamed word by word.";
  int deltas = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view flag = argv[i];
    if (flag == "--text") {
      text = argv[i + 1];
    } else if (flag == "--deltas") {
      deltas = std::atoi(argv[i + 1]);
    } else if (flag == "--tool-calls") {
      options->tool_calls = std::atoi(argv[i + 1]);
    } else {
      return false;
    }
  }
  if (argc % 2 == 0) return false;
  if (deltas > 0) {
    for (int i = 0; i < deltas; ++i) options->pieces.push_back("tok" + std::to_string(i) + " ");
  } else {
    options->pieces = Words(text);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseArgs(argc, argv, &options)) {
    std::cerr << "usage: kelvar-demo-model [--text TEXT] [--deltas N] [--tool-calls K]\n";
    return 2;
  }
  FakeHttpServer server;
  if (server.port() == 0) return 1;
  server.Handle("POST", "/v1/chat/completions",
                [&options](const RecordedRequest& request) { return Answer(options, request); });
  std::cout << server.Url("/v1") << std::endl;
  // Serves until the driver closes our standard input.
  char buffer[256];
  while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  return 0;
}
