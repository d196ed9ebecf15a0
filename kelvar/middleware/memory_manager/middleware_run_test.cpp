// The memory manager inside real runs of the loop, beside the context manager
// that compacts the conversation.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fennix/fileprovider/local_file_provider.h"
#include "kelvar/agent.h"
#include "kelvar/middleware/context_manager/middleware.h"
#include "kelvar/middleware/memory_manager/middleware.h"
#include "kelvar/testing/run_fixture.h"
#include "platform/fs/files.h"
#include "platform/testing/program.h"

namespace kelvar::middleware::memory_manager {
namespace {

using kelvar::testing::Background;
using kelvar::testing::Drain;
using kelvar::testing::FakeModel;
using kelvar::testing::Input;
using kelvar::testing::Recorder;
using kelvar::testing::RunOutcome;
using kelvar::testing::TextTurn;
using kelvar::testing::ToolTurn;
using kelvar::testing::Trace;
using ::testing::ElementsAre;
using Lines = std::vector<std::string>;

// "role|text" with tool calls as "call:<name>" and results as "result:<name>".
std::string Outline(const core::Message& message) {
  // A part that is none of the three kinds still adds a "|" with nothing after it.
  std::string out = message.role;
  for (const event::EventPtr& part : message.parts) {
    out += "|";
    if (auto* t = dynamic_cast<const event::TextEvent*>(part.get())) out += t->text;
    if (auto* c = dynamic_cast<const event::ToolCallEvent*>(part.get())) out += "call:" + c->tool_name;
    if (auto* r = dynamic_cast<const event::ToolResultEvent*>(part.get())) out += "result:" + r->tool_name;
  }
  return out;
}

Lines Outline(const std::vector<core::Message>& messages) {
  Lines out;
  for (const core::Message& m : messages) out.push_back(Outline(m));
  return out;
}

class MemoryInRunTest : public ::testing::Test {
 protected:
  // The local file provider is confined by its permission model to the temporary root.
  MemoryInRunTest()
      : files_(std::make_shared<fennix::fileprovider::LocalFileProvider>(
            fennix::fileprovider::PermissionModel{root_.path(), {root_.path()}, {root_.path()}})),
        trace_(std::make_shared<Trace>()),
        tools_(std::make_shared<Recorder>("tools", trace_, /*observe=*/false)) {
    // A result of 150 estimated tokens takes the next request over the
    // threshold of 100, so the step after the tool compacts by summary.
    tools_->tools.push_back(kelvar::testing::EchoTool("lookup", std::string(600, 'x')));
    // The summary model has a single turn, so this test setup allows at most one compaction per
    // run.
    context_manager_ = std::make_shared<context_manager::Middleware>(context_manager::Config{
        .llm = std::make_shared<FakeModel>(std::vector<kelvar::testing::Turn>{TextTurn({"the summary"})}),
        .context_window_tokens = 200,
        .auto_compact_buffer_tokens = 100,
        .summary_keep_token_budget = 50});
    // The session root is the temporary root, so files land under session/s1 inside it.
    memory_ = *Middleware::Create(files_, root_.path());
  }

  // Runs `prompt` in session s1 with the chain `middlewares` and `model`.
  RunOutcome Run(std::vector<runtime::MiddlewarePtr> middlewares, std::shared_ptr<FakeModel> model,
                 std::string prompt) {
    // Each run gets a fresh agent with the same middleware objects, so history carries over only
    // through the files and the store's cache.
    auto agent = kelvar::MakeLoopAgent({.id = "kelvar",
                                        .workspace_dir = root_.path(),
                                        .llm = std::move(model),
                                        .middlewares = std::move(middlewares)});
    return Drain(agent->Run(Background(), Input("s1", std::move(prompt))));
  }

  // Decodes each newline-terminated line as a message. A decode error becomes a "<...>" entry, and
  // an unreadable file yields a single entry holding its error.
  Lines File(const std::string& path) {
    Lines out;
    auto text = platform::fs::ReadFile(path);
    if (!text.ok()) return {"<" + text.error().text() + ">"};
    size_t start = 0;
    for (size_t feed; (feed = text->find('\n', start)) != std::string::npos; start = feed + 1) {
      auto message = core::Message::DecodeJson(std::string_view(*text).substr(start, feed - start));
      out.push_back(message.ok() ? Outline(*message) : "<" + message.error().text() + ">");
    }
    return out;
  }
  Lines Current() { return File(root_.Join("session/s1/current.jsonl")); }
  Lines Archive() { return File(*memory::SessionArchiveFilePath({.root = root_.path(), .session_id = "s1"})); }

  // Reads the store's cache entry for session s1 directly, without touching any file.
  Lines Cached() {
    auto cached = memory_->store().Load({.user_id = "u1", .agent_id = "kelvar", .session_id = "s1"});
    return cached ? Outline(*cached) : Lines{"<no entry>"};
  }

  // Reports whether an event of `type` reached the run's output stream.
  static bool Has(const RunOutcome& out, std::string_view type) {
    for (const event::EventPtr& e : out.events) {
      if (e->Name() == type) return true;
    }
    return false;
  }

  platform::testing::TempDir root_;
  std::shared_ptr<fennix::fileprovider::LocalFileProvider> files_;
  std::shared_ptr<Trace> trace_;
  std::shared_ptr<Recorder> tools_;
  std::shared_ptr<context_manager::Middleware> context_manager_;
  std::shared_ptr<Middleware> memory_;
};

TEST_F(MemoryInRunTest, HistoryCarriesOverAndACompactionReachesTheFiles) {
  // The memory manager comes last in the chain, after the context manager and the tool recorder.
  std::vector<runtime::MiddlewarePtr> chain = {context_manager_, tools_, memory_};
  RunOutcome first = Run(chain, std::make_shared<FakeModel>(std::vector{TextTurn({"a1"})}), "q1");
  ASSERT_EQ(first.err, "");
  EXPECT_THAT(Current(), ElementsAre("user|q1", "assistant|a1"));

  auto model = std::make_shared<FakeModel>(std::vector{ToolTurn({{"c1", "lookup"}}), TextTurn({"a2"})});
  RunOutcome second = Run(chain, model, "q2");
  ASSERT_EQ(second.err, "");
  // The tool's large result pushes the next request over the threshold, so compaction happens in
  // this second run.
  ASSERT_TRUE(Has(second, event::ContextCompactedEvent::kType));
  // The first model call saw the restored history before the prompt.
  EXPECT_THAT(Outline(model->Calls().at(0).messages), ElementsAre("user|q1", "assistant|a1", "user|q2"));

  Lines final_messages = Outline(tools_->final_messages);
  ASSERT_FALSE(final_messages.empty());
  EXPECT_EQ(final_messages.front(), "system|Conversation summary:\nthe summary");
  // Current file and cache both hold the compacted list the run ended with.
  EXPECT_EQ(Current(), final_messages);
  EXPECT_EQ(Cached(), final_messages);
  // The archive keeps every message once, including those the compaction removed.
  EXPECT_THAT(Archive(), ElementsAre("user|q1", "assistant|a1", "user|q2", "assistant|call:lookup",
                                     "tool|result:lookup", "assistant|a2"));

  auto third_model = std::make_shared<FakeModel>(std::vector{TextTurn({"a3"})});
  ASSERT_EQ(Run(chain, third_model, "q3").err, "");
  Lines expected = final_messages;
  expected.push_back("user|q3");
  // The third run starts from the compacted history, with its prompt after it.
  EXPECT_EQ(Outline(third_model->Calls().at(0).messages), expected);
}

// A later observer refuses the "context_compacted" event after the memory
// manager rewrote current.jsonl; the context manager takes the compaction
// back and the run goes on with the full conversation.
TEST_F(MemoryInRunTest, CompactionTakenBackLeavesTheFilesMatchingTheRun) {
  auto refuser = std::make_shared<Recorder>("refuser", trace_);
  // Failing the emission of context_compacted makes the context manager take the compaction back.
  refuser->on_event = [](const event::StreamEvent& e) -> platform::Status {
    if (e.Name() == event::ContextCompactedEvent::kType) return platform::Error("event queue closed");
    return {};
  };
  // The refuser sits after the memory manager, so current.jsonl has already been rewritten when
  // the refusal comes.
  std::vector<runtime::MiddlewarePtr> chain = {context_manager_, tools_, memory_, refuser};
  ASSERT_EQ(Run(chain, std::make_shared<FakeModel>(std::vector{TextTurn({"a1"})}), "q1").err, "");
  auto model = std::make_shared<FakeModel>(std::vector{ToolTurn({{"c1", "lookup"}}), TextTurn({"a2"})});
  RunOutcome second = Run(chain, model, "q2");
  ASSERT_EQ(second.err, "");
  // The chain saw the event, but it never reached the run's output.
  ASSERT_THAT(trace_->With("ev context_compacted"), ::testing::Not(::testing::IsEmpty()));
  EXPECT_FALSE(Has(second, event::ContextCompactedEvent::kType));

  // At run end, current is rewritten to the full list, and the archive still holds each message
  // exactly once.
  Lines all = {"user|q1", "assistant|a1", "user|q2", "assistant|call:lookup", "tool|result:lookup", "assistant|a2"};
  EXPECT_EQ(Outline(tools_->final_messages), all);
  EXPECT_EQ(Current(), all);
  EXPECT_EQ(Archive(), all);
  EXPECT_EQ(Cached(), all);
}

}  // namespace
}  // namespace kelvar::middleware::memory_manager
