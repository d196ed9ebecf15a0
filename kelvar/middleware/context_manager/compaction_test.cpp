/*
 * Runs the compaction functions on a StepFixture, whose run, model context and recording emitter
 * let each test inspect run.state.messages, the model call's input and the emitted envelopes.
 * Sized controls token estimates through string length. NumberedUsers gives messages whose names
 * show which ones survived a drop.
 */
#include "kelvar/middleware/context_manager/compaction.h"

#include <gtest/gtest.h>

#include "kelvar/middleware/context_manager/counters.h"
#include "kelvar/middleware/context_manager/summary.h"
#include "kelvar/testing/context_manager_fixture.h"

namespace kelvar::middleware::context_manager {
namespace {

using namespace testing;

// A user message of about `tokens` estimated tokens.
core::Message Sized(int64_t tokens) { return User(std::string(static_cast<size_t>(tokens) * 4, 'x')); }

// User messages "m0", "m1", ... of `n`.
std::vector<core::Message> NumberedUsers(int n) {
  std::vector<core::Message> out;
  for (int i = 0; i < n; ++i) out.push_back(User("m" + std::to_string(i)));
  return out;
}

TEST(KeepRecentStartIndexTest, Cases) {
  struct Case {
    const char* name;
    std::vector<core::Message> messages;
    int64_t budget;
    size_t want;
  };
  // For "older part exceeds", the sums from the end are 4, 8, 12, so index 1 crosses 10 and the
  // cut is 2. For "last alone exceeds", 50 is ignored as the newest, and index 1 then crosses the
  // budget.
  const std::vector<Case> cases = {
      {"empty", {}, 10, 0},
      {"everything fits", {Sized(3), Sized(3), Sized(3)}, 10, 0},
      {"exactly the budget fits", {Sized(5), Sized(5)}, 10, 0},
      {"older part exceeds", {Sized(4), Sized(4), Sized(4), Sized(4)}, 10, 2},
      {"last alone exceeds", {Sized(1), Sized(2), Sized(50)}, 10, 2},
      {"single huge message", {Sized(50)}, 10, 0},
      {"kept part skips tool answers",
       {Sized(20), Assistant({Call("a")}), ToolAnswer("a", std::string(4, 'x')), User("next")},
       4,
       3},
      {"tool answers up to the end keep the last",
       {Sized(20), Assistant({Call("a"), Call("b")}), ToolAnswer("a"), ToolAnswer("b")},
       1,
       3},
  };
  for (const Case& c : cases) EXPECT_EQ(KeepRecentStartIndex(c.messages, c.budget), c.want) << c.name;
}

TEST(ApplyContextViewTest, RepairsAndSetsTheSystemPrompt) {
  StepFixture f;
  f.run.state.prompt.system = "base";
  f.run.state.prompt.sections = {"more"};
  f.run.state.messages = {User("u"), ToolAnswer("orphan"), Assistant({Call("a")})};
  f.model.options.system = "set by a hook";
  f.model.input = {User("stale")};
  ApplyContextView(f.model);
  // The hook's system prompt is replaced by prompt.system and the sections joined with a blank
  // line.
  EXPECT_EQ(f.model.options.system, "base\n\nmore");
  ASSERT_EQ(f.model.input.size(), 3u);
  // The orphan answer is dropped and a synthetic answer for the call is added, so the input keeps
  // three messages with a tool message last.
  EXPECT_EQ(f.model.input[2].role, "tool");
  EXPECT_EQ(f.run.state.messages.size(), 3u);  // the run's own list is untouched
}

TEST(HardCompressTest, DropCounts) {
  struct Case {
    int n;
    int64_t dropped;  // 0: fails
    const char* error;
  };
  // The rows imply a default minimum m of 4: n = 8 drops min(4, 4) = 4, n = 100 drops min(96, 50)
  // = 50, and n = 4 fails as m >= n.
  for (const Case& c : std::vector<Case>{{5, 1, ""},
                                         {100, 50, ""},
                                         {8, 4, ""},
                                         {4, 0, "too few messages to hard compress"},
                                         {0, 0, "too few messages to hard compress"}}) {
    StepFixture f;
    f.run.state.messages = NumberedUsers(c.n);
    platform::Status st =
        HardCompress(platform::cancel::Background(), f.model, NormalizeConfig({}), "overflow_recovery");
    if (c.dropped == 0) {
      EXPECT_EQ(st.error().text(), c.error) << c.n;
      EXPECT_EQ(f.run.state.messages.size(), static_cast<size_t>(c.n));
      continue;
    }
    ASSERT_TRUE(st.ok()) << c.n;
    // What remains is the n - dropped newest messages plus one summary note.
    ASSERT_EQ(f.run.state.messages.size(), static_cast<size_t>(c.n - c.dropped + 1)) << c.n;
    EXPECT_EQ(Dump({f.run.state.messages[0]}),
              Dump({MakeSummaryMessage("[Emergency compression: dropped " + std::to_string(c.dropped) +
                                       " oldest messages]")}));
    // The first kept message is m<dropped>, so exactly the oldest messages went.
    EXPECT_EQ(Dump({f.run.state.messages[1]}), Dump({User("m" + std::to_string(c.dropped))}));
    EXPECT_EQ(f.emitter->Envelopes(),
              std::vector<std::string>{R"({"type":"context_compacted","data":{"strategy":"hard_compress",)"
                                       R"("trigger":"overflow_recovery","dropped_messages":)" +
                                       std::to_string(c.dropped) + R"(,"remaining_messages":)" +
                                       std::to_string(c.n - c.dropped + 1) + "}}"});
    // The model call's input is rebuilt from the new state, not left stale.
    EXPECT_EQ(Dump(f.model.input), Dump(f.run.state.messages));
  }
}

TEST(HardCompressTest, CarriesAnEarlierSummaryAndRepairsTheRest) {
  StepFixture f;
  Config cfg = NormalizeConfig({.min_messages_after_compress = 2});
  f.run.state.messages = {MakeSummaryMessage("we were migrating the DB"),
                          User("go"),
                          Assistant({Call("a")}),
                          ToolAnswer("a"),
                          User("next"),
                          User("last")};
  // The failure counter is set to 2 here to show that hard compression leaves it untouched.
  WriteCounter(f.run.local.get(), core::kContextManagerCompactFailuresKey, 2);
  ASSERT_TRUE(HardCompress(platform::cancel::Background(), f.model, cfg, "overflow_recovery").ok());
  // 6 messages, m = 2: min(4, 3) = 3 dropped; the answer whose call was dropped goes too.
  EXPECT_EQ(Dump(f.run.state.messages),
            Dump({MakeSummaryMessage("[Emergency compression: dropped 3 oldest messages]\nwe were migrating the DB"),
                  User("next"), User("last")}));
  EXPECT_EQ(CompactFailures(f.run.local.get()), 2);
}

TEST(ApplyCompactionTest, FailedAnnouncementUndoesTheCompaction) {
  StepFixture f;
  f.run.state.messages = NumberedUsers(6);
  ApplyContextView(f.model);
  const std::string before = Dump(f.run.state.messages);
  // The emitter fails the way a failed session-file rewrite would, and its error text must come
  // back unchanged.
  f.emitter->fail_with = "memory: rewrite current.jsonl: disk full";
  platform::Status st = HardCompress(platform::cancel::Background(), f.model, NormalizeConfig({}), "proactive");
  EXPECT_EQ(st.error().text(), "memory: rewrite current.jsonl: disk full");
  EXPECT_EQ(Dump(f.run.state.messages), before);
  EXPECT_EQ(Dump(f.model.input), before);

  f.run.events = nullptr;  // without an emitter the compaction simply stands
  ASSERT_TRUE(HardCompress(platform::cancel::Background(), f.model, NormalizeConfig({}), "proactive").ok());
  // With m = 4, six messages drop min(2, 3) = 2, leaving four plus the note.
  EXPECT_EQ(f.run.state.messages.size(), 5u);
}

TEST(ApplyCompactionTest, NeedsARun) {
  runtime::ModelContext orphan;
  EXPECT_EQ(ApplyCompaction(platform::cancel::Background(), orphan, {}, "s", "t", 0).error().text(),
            "model context is nil");
  EXPECT_EQ(HardCompress(platform::cancel::Background(), orphan, NormalizeConfig({}), "t").error().text(),
            "model context is nil");
  // Without a run, this function reports the missing summarizer, because the run and the model are
  // checked in one condition with that message.
  EXPECT_EQ(SummarizeAndCompact(platform::cancel::Background(), orphan, NormalizeConfig({}), "t").error().text(),
            "llm summarizer unavailable");
}

TEST(SummarizeAndCompactTest, SummarisesTheOlderPart) {
  StepFixture f;
  auto llm = ScriptedModel::Saying(" summary text ");
  // With budget 5 the cut falls at index 3, as dropped_messages 3 confirms, so only "recent" is
  // kept verbatim.
  Config cfg = NormalizeConfig({.llm = llm, .summary_keep_token_budget = 5});
  std::vector<core::Message> older = {Sized(30), Assistant({Call("a")}), ToolAnswer("a", std::string(20, 'r'))};
  f.run.state.messages = older;
  f.run.state.messages.push_back(User("recent"));
  f.model.options = model::BuildOptions({model::WithModel("m1")});
  WriteCounter(f.run.local.get(), core::kContextManagerCompactFailuresKey, 2);

  ASSERT_TRUE(SummarizeAndCompact(platform::cancel::Background(), f.model, cfg, "proactive").ok());
  ASSERT_EQ(llm->requests.size(), 1u);
  // The summarizer gets one user message built from the three older messages, sent with the model
  // call's own options, here model m1.
  EXPECT_EQ(Dump(llm->requests[0]), Dump({User(BuildSummaryPrompt(older))}));
  EXPECT_EQ(llm->request_options[0].model, "m1");
  // The reply's surrounding spaces are trimmed before it becomes the summary.
  EXPECT_EQ(Dump(f.run.state.messages), Dump({MakeSummaryMessage("summary text"), User("recent")}));
  // The counter set to 2 above is reset on success.
  EXPECT_EQ(CompactFailures(f.run.local.get()), 0);
  EXPECT_EQ(f.emitter->Envelopes(),
            std::vector<std::string>{R"({"type":"context_compacted","data":{"strategy":"summarize_and_compact",)"
                                     R"("trigger":"proactive","dropped_messages":3,"remaining_messages":2}})"});
}

TEST(SummarizeAndCompactTest, Failures) {
  const auto bg = platform::cancel::Background();
  StepFixture f;
  f.run.state.messages = {Sized(30), User("recent")};
  EXPECT_EQ(SummarizeAndCompact(bg, f.model, NormalizeConfig({}), "proactive").error().text(),
            "llm summarizer unavailable");

  // A whitespace-only reply is a successful model call that still fails as an empty summary.
  auto blank = ScriptedModel::Saying(" \n ");
  EXPECT_EQ(
      SummarizeAndCompact(bg, f.model, NormalizeConfig({.llm = blank, .summary_keep_token_budget = 10}), "proactive")
          .error()
          .text(),
      "empty summary");

  // Two tiny messages fit the default keep budget, so no model call is made and the request count
  // stays at the one from the case above.
  f.run.state.messages = {User("a"), User("b")};
  EXPECT_EQ(SummarizeAndCompact(bg, f.model, NormalizeConfig({.llm = blank}), "proactive").error().text(),
            "no messages eligible for compaction");
  EXPECT_EQ(blank->requests.size(), 1u);
  // None of the failing paths emitted an event.
  EXPECT_TRUE(f.emitter->events.empty());
}

}  // namespace
}  // namespace kelvar::middleware::context_manager
