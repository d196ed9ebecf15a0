/*
 * Tests the memory manager middleware by driving its run-start, event and run-end hooks the way
 * the run loop does, against a temporary session root. Writes go through a provider whose
 * whole-file writes can be made to fail on demand. Each test checks four things: current.jsonl,
 * the session archive file, the manager's cache (read back through store().Load), and the
 * persisted count in the run store. A run's hooks are expected in order: Start, then events after
 * each message is appended (a compaction replaces the messages before its event), then End.
 */
#include "kelvar/middleware/memory_manager/middleware.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>

#include "fennix/fileprovider/testing/forwarding_provider.h"
#include "kelvar/event/builtin.h"
#include "kelvar/middleware/memory_manager/run_ledger.h"
#include "kelvar/testing/memory_messages.h"
#include "platform/fs/files.h"
#include "platform/testing/program.h"

namespace kelvar::middleware::memory_manager {
namespace {

using platform::Status;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::Say;
using Lines = std::vector<std::string>;

// "role:text" of a message with one text part.
std::string Describe(const core::Message& message) {
  // Joins every text part and skips other kinds, so a message with no text part reads as just
  // "role:".
  std::string text;
  for (const event::EventPtr& part : message.parts) {
    if (auto* t = dynamic_cast<const event::TextEvent*>(part.get())) text += t->text;
  }
  return message.role + ":" + text;
}

Lines Describe(const std::vector<core::Message>& messages) {
  Lines out;
  for (const core::Message& m : messages) out.push_back(Describe(m));
  return out;
}

// The disk, but whole-file writes fail while `fail_writes`.
class FlakyProvider final : public fennix::fileprovider::testing::ForwardingProvider {
 public:
  using ForwardingProvider::ForwardingProvider;
  // Atomic so the flag can be flipped by the test while provider calls read it, without a data
  // race.
  std::atomic<bool> fail_writes{false};

  // Only Write is overridden; Append and every other call still forward to the disk. A failing
  // rewrite can therefore coexist with working appends.
  Status Write(std::string_view p, std::string_view d) const override {
    if (fail_writes) return platform::Error("disk full");
    return base_.Write(p, d);
  }
};

// One agent's memory manager over a session root, and runs of session "s1"
// driven hook by hook the way the run loop drives them.
class MemoryManagerTest : public ::testing::Test {
 protected:
  // root_ is declared before files_, so the temp directory exists by the time the provider is
  // built on its path.
  MemoryManagerTest() : files_(std::make_shared<FlakyProvider>(root_.path())) { MakeAgent(); }

  // A fresh Middleware starts with an empty cache, so its next run start has to read current.jsonl
  // from disk.
  void MakeAgent() { manager_ = *Middleware::Create(files_, root_.path()); }

  // Each run gets its own local store, so the ledger and persisted count start empty. An empty
  // `user` drives the "user_id is required" paths.
  std::unique_ptr<runtime::RunContext> MakeRun(std::string prompt, std::string user = "u1") {
    auto rc = std::make_unique<runtime::RunContext>();
    rc->agent.id = "kelvar";
    rc->workspace_dir = "/unused-workspace";
    auto input = std::make_shared<core::RunInput>();
    input->session_id = "s1";
    input->metadata.user_id = std::move(user);
    input->messages.push_back(Say("user", std::move(prompt)));
    // state.messages starts as a copy of the input, holding just the prompt.
    rc->state.messages = input->messages;
    rc->input = std::move(input);
    rc->local = std::make_shared<core::MapLocalStore>();
    return rc;
  }

  Status Start(runtime::RunContext& rc) { return manager_->OnRunStart(ctx_, rc); }
  Status End(runtime::RunContext& rc) { return manager_->OnRunEnd(ctx_, rc, {}); }
  Status Emit(runtime::RunContext& rc, const event::EventPtr& e) { return manager_->OnEvent(ctx_, rc, e); }

  // The loop appends a message, then emits an event about it.
  void Add(runtime::RunContext& rc, core::Message message) {
    // Appending before emitting matters: the manager sees the new message only when an event
    // arrives.
    rc.state.messages.push_back(std::move(message));
    ASSERT_TRUE(Emit(rc, std::make_shared<event::LLMRequestEndEvent>("stop")).ok());
  }

  // Compacts as the context manager does: replace, announce, and put the old
  // messages back when the announcement fails.
  Status Compact(runtime::RunContext& rc, std::vector<core::Message> compacted) {
    // Keeps the old list so a failed ContextCompactedEvent can be undone, as the real context
    // manager does.
    std::vector<core::Message> before = rc.state.messages;
    rc.state.messages = std::move(compacted);
    Status st = Emit(rc, std::make_shared<event::ContextCompactedEvent>(
                             "summarize_and_compact", "proactive", 0, static_cast<int64_t>(rc.state.messages.size())));
    if (!st.ok()) rc.state.messages = std::move(before);
    return st;
  }

  // A whole turn: prompt, one reply.
  void Turn(std::string prompt, std::string reply) {
    auto rc = MakeRun(std::move(prompt));
    ASSERT_TRUE(Start(*rc).ok());
    Add(*rc, Say("assistant", std::move(reply)));
    ASSERT_TRUE(End(*rc).ok());
  }

  // "archive" resolves through memory::SessionArchiveFilePath for session s1; every other name is
  // a file under session/s1/.
  std::string Path(std::string_view file) {
    if (file == "archive") {
      return *memory::SessionArchiveFilePath({.root = root_.path(), .session_id = "s1"});
    }
    return root_.Join("session/s1/" + std::string(file));
  }

  std::string Raw(std::string_view file) {
    auto text = platform::fs::ReadFile(Path(file));
    // A read error becomes "<error text>", so a missing file shows up in an expectation instead of
    // aborting the test.
    return text.ok() ? *text : "<" + text.error().text() + ">";
  }

  // The messages of a transcript file, one "role:text" per line.
  Lines File(std::string_view file) {
    Lines out;
    std::string text = Raw(file);
    size_t start = 0;
    // Splits the text at each '\n' and decodes every complete line as one message. An undecodable
    // line becomes "<error text>".
    for (size_t feed; (feed = text.find('\n', start)) != std::string::npos; start = feed + 1) {
      auto message = core::Message::DecodeJson(std::string_view(text).substr(start, feed - start));
      out.push_back(message.ok() ? Describe(*message) : "<" + message.error().text() + ">");
    }
    // Text after the last newline is reported as unterminated, so a torn append would be visible.
    if (start != text.size()) out.push_back("<unterminated: " + text.substr(start) + ">");
    return out;
  }

  // nullopt means the cache has no entry for this user, which differs from an entry holding no
  // messages.
  std::optional<Lines> Cached(const std::string& user = "u1") {
    auto cached = manager_->store().Load({.user_id = user, .agent_id = "kelvar", .session_id = "s1"});
    if (!cached) return std::nullopt;
    return Describe(*cached);
  }

  // Reads the count the ledger mirrors into the run store.
  static int64_t Count(const runtime::RunContext& rc) { return PersistedCount(rc.local.get()); }

  platform::cancel::Context ctx_ = platform::cancel::Background();
  platform::testing::TempDir root_;
  std::shared_ptr<FlakyProvider> files_;
  std::shared_ptr<Middleware> manager_;
};

TEST_F(MemoryManagerTest, ConstructionAndIdentity) {
  auto none = Middleware::Create(nullptr, "/r");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().text(), "memorymanager: Provider is required");
  // A missing user id fails run start, compaction and run end. An ordinary event such as
  // IterationStartEvent still succeeds.
  EXPECT_EQ(manager_->Name(), "memory_manager");

  auto rc = MakeRun("hello", "");
  EXPECT_EQ(Start(*rc).error().text(), "user_id is required");
  EXPECT_TRUE(Emit(*rc, std::make_shared<event::IterationStartEvent>(1)).ok());
  EXPECT_EQ(Compact(*rc, {}).error().text(), "user_id is required");
  EXPECT_EQ(End(*rc).error().text(), "user_id is required");
}

// Run start creates both files empty and sets the count to 0. Run end then writes the prompt and
// the reply to current.jsonl, the archive and the cache, leaving the count at 2.
TEST_F(MemoryManagerTest, NewSessionAppendsEveryMessageOfTheRun) {
  auto rc = MakeRun("hello");
  ASSERT_TRUE(Start(*rc).ok());
  EXPECT_EQ(Raw("current.jsonl"), "");
  EXPECT_EQ(Raw("archive"), "");
  EXPECT_EQ(Count(*rc), 0);
  EXPECT_THAT(Describe(rc->state.messages), ElementsAre("user:hello"));

  Add(*rc, Say("assistant", "hi there"));
  ASSERT_TRUE(End(*rc).ok());
  EXPECT_THAT(File("current.jsonl"), ElementsAre("user:hello", "assistant:hi there"));
  EXPECT_THAT(File("archive"), ElementsAre("user:hello", "assistant:hi there"));
  EXPECT_EQ(Cached(), Lines({"user:hello", "assistant:hi there"}));
  EXPECT_EQ(Count(*rc), 2);
}

// The count of 2 after start is the two history messages read from the file by the new agent.
TEST_F(MemoryManagerTest, ReadsTheTranscriptOnceThenServesTheCache) {
  Turn("first", "one");
  MakeAgent();  // a new agent knows nothing yet and reads the file
  auto rc = MakeRun("second");
  ASSERT_TRUE(Start(*rc).ok());
  EXPECT_THAT(Describe(rc->state.messages), ElementsAre("user:first", "assistant:one", "user:second"));
  EXPECT_EQ(Count(*rc), 2);
  Add(*rc, Say("assistant", "two"));
  ASSERT_TRUE(End(*rc).ok());
  EXPECT_THAT(File("current.jsonl"), ElementsAre("user:first", "assistant:one", "user:second", "assistant:two"));

  // Later runs of this agent never read current.jsonl again.
  ASSERT_EQ(::unlink(Path("current.jsonl").c_str()), 0);
  rc = MakeRun("third");
  ASSERT_TRUE(Start(*rc).ok());
  EXPECT_THAT(Describe(rc->state.messages),
              ElementsAre("user:first", "assistant:one", "user:second", "assistant:two", "user:third"));
  ASSERT_TRUE(End(*rc).ok());
  EXPECT_THAT(File("current.jsonl"), ElementsAre("user:third"));
  EXPECT_THAT(File("archive"),
              ElementsAre("user:first", "assistant:one", "user:second", "assistant:two", "user:third"));

  // Another user of the same session id has an entry of its own but the same files.
  EXPECT_FALSE(Cached("u2").has_value());
}

// Edits to the run's messages, including metadata and a replaced message, must leave the cached
// history untouched.
TEST_F(MemoryManagerTest, CacheNeverSharesMessagesWithARun) {
  Turn("first", "one");
  auto rc = MakeRun("second");
  ASSERT_TRUE(Start(*rc).ok());
  rc->state.messages[0].metadata = {{"edited", true}};
  rc->state.messages[1] = Say("assistant", "rewritten");
  auto cached = manager_->store().Load({.user_id = "u1", .agent_id = "kelvar", .session_id = "s1"});
  ASSERT_TRUE(cached.has_value());
  EXPECT_TRUE((*cached)[0].metadata.is_null());
  EXPECT_THAT(Describe(*cached), ElementsAre("user:first", "assistant:one"));
}

// The same bad line fails both starts, because a failed restore never creates a cache entry that
// could mask it.
TEST_F(MemoryManagerTest, MalformedTranscriptFailsRunStartAndIsNeverHiddenByTheCache) {
  const std::string good = R"({"role":"user","parts":[{"type":"text","data":{"text":"old"}}]})";
  root_.WriteFile("session/s1/current.jsonl", good + "\nnot a message\n");
  for (std::string prompt : {"p1", "p2"}) {
    auto rc = MakeRun(prompt);
    Status st = Start(*rc);
    ASSERT_FALSE(st.ok());
    EXPECT_THAT(st.error().text(), HasSubstr("memory: unmarshal current.jsonl: "));
    // The run fails; its end still records what it was given.
    ASSERT_TRUE(End(*rc).ok());
    EXPECT_FALSE(Cached().has_value());
  }

  // Once the bad line is gone, the whole file is the history again.
  std::string text = Raw("current.jsonl");
  // 14 is the length of "not a message" plus its newline.
  text.erase(text.find("not a message\n"), 14);
  root_.WriteFile("session/s1/current.jsonl", text);
  auto rc = MakeRun("p3");
  ASSERT_TRUE(Start(*rc).ok());
  EXPECT_THAT(Describe(rc->state.messages), ElementsAre("user:old", "user:p1", "user:p2", "user:p3"));
}

// With no run start there is no ledger, and the new agent has no cache entry. Run end appends the
// whole run (just "lost") to the file without creating an entry, so the next start rereads the
// file.
TEST_F(MemoryManagerTest, RunWhoseStartNeverRanLeavesNoCacheEntry) {
  Turn("first", "one");
  MakeAgent();
  auto rc = MakeRun("lost");  // an earlier run-start hook failed: ours was never called
  ASSERT_TRUE(End(*rc).ok());
  EXPECT_FALSE(Cached().has_value());
  EXPECT_THAT(File("current.jsonl"), ElementsAre("user:first", "assistant:one", "user:lost"));

  rc = MakeRun("next");
  ASSERT_TRUE(Start(*rc).ok());
  EXPECT_THAT(Describe(rc->state.messages), ElementsAre("user:first", "assistant:one", "user:lost", "user:next"));
}

// Trace: after Turn the count is 2. q2, a2 and t2 are then new; compaction rewrites current to 3
// messages and moves those three to the archive backlog. a3 is added and compacted to 2 messages,
// and a4 is added. Run end appends a4 to current. The archive receives q2, a2, t2, a3 and a4
// exactly once each.
TEST_F(MemoryManagerTest, CompactionRewritesCurrentAndEveryNewMessageIsArchivedOnce) {
  Turn("q1", "a1");
  auto rc = MakeRun("q2");
  ASSERT_TRUE(Start(*rc).ok());
  Add(*rc, Say("assistant", "a2"));
  Add(*rc, Say("tool", "t2"));
  core::Message a2 = rc->state.messages[3];
  core::Message t2 = rc->state.messages[4];
  ASSERT_TRUE(Compact(*rc, {Say("system", "S1"), a2, t2}).ok());
  EXPECT_THAT(File("current.jsonl"), ElementsAre("system:S1", "assistant:a2", "tool:t2"));
  EXPECT_EQ(Cached(), Lines({"system:S1", "assistant:a2", "tool:t2"}));
  EXPECT_EQ(Count(*rc), 3);

  Add(*rc, Say("assistant", "a3"));
  ASSERT_TRUE(Compact(*rc, {Say("system", "S2"), rc->state.messages.back()}).ok());
  EXPECT_EQ(Count(*rc), 2);
  Add(*rc, Say("assistant", "a4"));
  ASSERT_TRUE(End(*rc).ok());

  EXPECT_THAT(File("current.jsonl"), ElementsAre("system:S2", "assistant:a3", "assistant:a4"));
  EXPECT_THAT(File("archive"), ElementsAre("user:q1", "assistant:a1", "user:q2", "assistant:a2", "tool:t2",
                                           "assistant:a3", "assistant:a4"));
  EXPECT_EQ(Cached(), File("current.jsonl"));

  // The next turn starts from the compacted conversation.
  rc = MakeRun("q3");
  ASSERT_TRUE(Start(*rc).ok());
  EXPECT_THAT(Describe(rc->state.messages), ElementsAre("system:S2", "assistant:a3", "assistant:a4", "user:q3"));
}

// Nothing is added after the compaction, so run end leaves current.jsonl as the compacted list.
// The archive still gains q2 and a2 from the backlog.
TEST_F(MemoryManagerTest, RunEndingRightAfterACompactionAddsNothingToCurrent) {
  Turn("q1", "a1");
  auto rc = MakeRun("q2");
  ASSERT_TRUE(Start(*rc).ok());
  Add(*rc, Say("assistant", "a2"));
  ASSERT_TRUE(Compact(*rc, {Say("system", "S"), rc->state.messages.back()}).ok());
  ASSERT_TRUE(End(*rc).ok());
  EXPECT_THAT(File("current.jsonl"), ElementsAre("system:S", "assistant:a2"));
  EXPECT_THAT(File("archive"), ElementsAre("user:q1", "assistant:a1", "user:q2", "assistant:a2"));
}

// The failed rewrite keeps the count at the two history messages and leaves the cache unchanged.
// Run end then appends q2, a2 and a3 as if no compaction had been tried.
TEST_F(MemoryManagerTest, FailedRewriteFailsTheCompactionAndChangesNothing) {
  Turn("q1", "a1");
  auto rc = MakeRun("q2");
  ASSERT_TRUE(Start(*rc).ok());
  Add(*rc, Say("assistant", "a2"));
  files_->fail_writes = true;
  Status st = Compact(*rc, {Say("system", "S"), rc->state.messages.back()});
  files_->fail_writes = false;
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "memory: rewrite current.jsonl: disk full");
  EXPECT_EQ(Count(*rc), 2);
  EXPECT_EQ(Cached(), Lines({"user:q1", "assistant:a1"}));

  Add(*rc, Say("assistant", "a3"));
  ASSERT_TRUE(End(*rc).ok());
  Lines all = {"user:q1", "assistant:a1", "user:q2", "assistant:a2", "assistant:a3"};
  EXPECT_EQ(File("current.jsonl"), all);
  EXPECT_EQ(File("archive"), all);
  EXPECT_EQ(Cached(), all);
}

// The rewrite succeeded but the "context_compacted" event could not be
// delivered, so the context manager put the old messages back: current.jsonl
// must end up matching the run's messages, without duplicated lines.
TEST_F(MemoryManagerTest, CompactionTakenBackAfterTheRewriteMakesRunEndRewrite) {
  // Covers both ways the undo can be noticed: by an ordinary event after the restore, or only by
  // run end.
  for (bool event_after_undo : {true, false}) {
    SCOPED_TRACE(event_after_undo ? "events after the undo" : "run ends at once");
    // A new root means the provider and agent must be rebuilt, since both hold the old path.
    root_ = platform::testing::TempDir();
    files_ = std::make_shared<FlakyProvider>(root_.path());
    MakeAgent();
    Turn("q1", "a1");
    auto rc = MakeRun("q2");
    ASSERT_TRUE(Start(*rc).ok());
    Add(*rc, Say("assistant", "a2"));
    std::vector<core::Message> before = rc->state.messages;
    ASSERT_TRUE(Compact(*rc, {Say("system", "S"), rc->state.messages.back()}).ok());
    // The messages no longer start with the compacted list's first message. The manager must
    // notice this and rewrite current.jsonl at run end.
    rc->state.messages = before;  // the delivery failed after our rewrite
    if (event_after_undo) Add(*rc, Say("assistant", "a3"));
    ASSERT_TRUE(End(*rc).ok());

    Lines all = {"user:q1", "assistant:a1", "user:q2", "assistant:a2"};
    if (event_after_undo) all.push_back("assistant:a3");
    EXPECT_EQ(File("current.jsonl"), all);
    EXPECT_EQ(File("archive"), all);
    EXPECT_EQ(Cached(), all);
  }
}

}  // namespace
}  // namespace kelvar::middleware::memory_manager
