// Drives the built kelvar-server through turns in which a fake model on
// 127.0.0.1 reads one background session many times in every step, over
// more output than a step's tool results may carry. The model trusts the
// answers: it puts the outputs together in call order and stops at the
// first "done" that says nothing more waits.

#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kelvar-server/testing/e2e_support.h"
#include "platform/testing/fake_http_server.h"
#include "platform/text/known_secrets.h"

namespace kelvar_server {
namespace {

using namespace e2e;  // NOLINT: the shared host helpers
using platform::testing::RecordedRequest;

// What the context manager puts before the preview of a result it cut.
constexpr char kCutHeader[] = "[Tool result truncated; full content was not persisted]\n\nPreview:\n";

// The contents of the tool messages that end the model's request, in call
// order.
std::vector<std::string> StepContents(const RecordedRequest& request) {
  std::vector<std::string> contents;
  json messages = Parse(request.body)["messages"];
  for (auto it = messages.rbegin(); it != messages.rend() && it->value("role", "") == "tool"; ++it) {
    contents.insert(contents.begin(), (*it)["content"].is_string() ? (*it)["content"].get<std::string>() : "");
  }
  return contents;
}

class ShellReadsE2E : public HostTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Launch());
    json params = InitializeParams();
    params["maxSteps"] = 10000;  // the model polls until the output is all in
    Initialize(params);
  }
};

// Reads of one session that share a step take its output one after another
// in call order, whatever order their tasks run in, and what the step's
// budget has no room for waits for the next step: the outputs in call order
// are the command's output. No answer says "done" without a note while
// output waits, and none claims a loss it did not have.
TEST_F(ShellReadsE2E, ReadsOfOneSessionKeepOrderAndTellWhatWaits) {
  std::string expected;
  for (int line = 0; expected.size() < 600000; ++line) expected += "line " + std::to_string(line) + "\n";
  workspace_.WriteFile("out.txt", expected);
  for (const int reads : {2, 8}) {
    SCOPED_TRACE(std::to_string(reads) + " reads per step");
    std::mutex mu;
    std::string id;
    std::string got;
    std::vector<std::string> cut;  // answers shown as a preview
    bool written = false;
    bool finished = false;
    int steps = 0;
    model_.Handle("POST", kChatPath, [&](const RecordedRequest& request) {
      std::lock_guard<std::mutex> lock(mu);
      const std::string step = std::to_string(reads) + "-" + std::to_string(++steps);
      if (steps == 1)
        return ChatToolCallsAnswer({{"b" + step, "shell_exec", R"({"action":"background","command":"cat out.txt"})"}});
      for (const std::string& content : StepContents(request)) {
        if (content.starts_with(kCutHeader)) {
          cut.push_back(content.substr(0, 200));
          continue;
        }
        json answer = Parse(content);
        if (answer.value("sessionId", "").empty()) continue;
        if (id.empty()) id = answer.value("sessionId", "");
        if (!written) {
          written = answer.value("status", "") == "done" && !answer.contains("output");
          continue;
        }
        // Once an answer said that nothing waits, nothing more comes.
        if (finished) {
          EXPECT_FALSE(answer.contains("output")) << "output after a final answer";
        }
        got += answer.value("output", "");
        finished = finished || (answer.value("status", "") == "done" && !answer.contains("note"));
      }
      if (finished) return ChatTextAnswer("Read it all");
      std::vector<ChatToolCall> calls;
      // Polls until the output is all in, so that the reads of one step find
      // more than the step may carry.
      const int count = written ? reads : 1;
      for (int i = 0; i < count; ++i) {
        json args = {{"action", written ? "read" : "poll"}, {"sessionId", id}};
        calls.push_back({"c" + step + "-" + std::to_string(i), "shell_exec", args.dump()});
      }
      return ChatToolCallsAnswer(calls);
    });
    Turn turn = OpenAndRun("newSession", "s" + std::to_string(reads), "read");
    ASSERT_EQ(turn.status, "completed") << server_->Stderr();
    std::lock_guard<std::mutex> lock(mu);
    EXPECT_TRUE(cut.empty()) << cut.front();
    EXPECT_EQ(got.size(), expected.size());
    // Where the outputs first part from the command's, if they do.
    size_t same = 0;
    while (same < got.size() && same < expected.size() && got[same] == expected[same]) ++same;
    EXPECT_EQ(same, expected.size()) << "got \"" << got.substr(same, 40) << "\" for \"" << expected.substr(same, 40)
                                     << "\"";
  }
}

constexpr char kReadKey[] = "sk-reads/e2e+key-1357";

class ShellReadsSecretsE2E : public HostTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Launch());
    json params = InitializeParams();
    params["apiKey"] = kReadKey;
    params["maxSteps"] = 10000;
    Initialize(params);
  }
};

// A command prints the model key on every line of more output than one read
// carries, and each step also reads a file big enough that the step's budget
// makes the reads shorter. Put together in call order, the reads are the
// output masked as a whole: no key passes in two halves across a read
// boundary, and no read is cut to a preview because its answer was masked.
TEST_F(ShellReadsSecretsE2E, ReadsOfOutputHoldingAKeyShowItMaskedAndWhole) {
  workspace_.WriteFile("big.txt", std::string(40000, 'b'));
  const std::string command = std::string("for i in $(seq 1 20000); do echo \"line $i ") + kReadKey + "\"; done";
  std::string raw;
  for (int i = 1; i <= 20000; ++i) raw += "line " + std::to_string(i) + " " + kReadKey + "\n";
  platform::text::KnownSecrets secrets("***", 8);
  secrets.Add(kReadKey);

  std::mutex mu;
  std::string id;
  std::string got;
  std::vector<std::string> cut;
  bool finished = false;
  int steps = 0;
  model_.Handle("POST", kChatPath, [&](const RecordedRequest& request) {
    std::lock_guard<std::mutex> lock(mu);
    const std::string step = std::to_string(++steps);
    if (steps == 1) {
      return ChatToolCallsAnswer({{"b", "shell_exec", json({{"action", "background"}, {"command", command}}).dump()}});
    }
    for (const std::string& content : StepContents(request)) {
      if (content.starts_with(kCutHeader)) {
        cut.push_back(content.substr(0, 200));
        continue;
      }
      json answer = json::parse(content, nullptr, /*allow_exceptions=*/false);
      if (!answer.is_object() || answer.value("sessionId", "").empty()) continue;  // the file
      if (id.empty()) {
        id = answer.value("sessionId", "");
        continue;
      }
      got += answer.value("output", "");
      finished = finished || (answer.value("status", "") == "done" && !answer.contains("note"));
    }
    if (finished) return ChatTextAnswer("Read it all");
    std::vector<ChatToolCall> calls = {{"f" + step, "file_read", R"({"path":"big.txt"})"}};
    for (int i = 0; i < 3; ++i) {
      calls.push_back(
          {"r" + step + "-" + std::to_string(i), "shell_exec", json({{"action", "read"}, {"sessionId", id}}).dump()});
    }
    return ChatToolCallsAnswer(calls);
  });
  Turn turn = OpenAndRun("newSession", "s", "read");
  ASSERT_EQ(turn.status, "completed") << server_->Stderr();
  std::lock_guard<std::mutex> lock(mu);
  EXPECT_TRUE(cut.empty()) << cut.front();
  EXPECT_EQ(secrets.Mask(got), got) << "the reads put together show the key";
  EXPECT_TRUE(got == secrets.Mask(raw)) << "the reads are not the masked output: " << got.size() << " bytes for "
                                        << secrets.Mask(raw).size();
}

}  // namespace
}  // namespace kelvar_server
