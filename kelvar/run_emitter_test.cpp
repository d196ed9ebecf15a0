/*
 * Checks RunEmitter both on its own, with a real stream and hand-made hooks and observers, and
 * inside agent runs. The cases cover the order of hooks and observers, refusal and closing, the
 * re-entry guard, an observer failing a step, serialisation across threads and the log record of
 * each queued event. Logging is off by default; TearDown restores the level and removes any sink a
 * test installed.
 */
#include "kelvar/run_emitter.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kelvar/runtime/log.h"
#include "kelvar/testing/run_fixture.h"

namespace kelvar {
namespace {

using namespace kelvar::testing;  // NOLINT: test doubles
using Lines = std::vector<std::string>;

class RunEmitterTest : public ::testing::Test {
 protected:
  void SetUp() override { runtime::log::SetLevel(runtime::log::Level::kDisabled); }
  void TearDown() override {
    runtime::log::SetLevel(runtime::log::Level::kInfo);
    runtime::log::SetSink(nullptr);
  }

  std::shared_ptr<Trace> trace_ = std::make_shared<Trace>();
};

// Traced: "good" runs hooks 1 to 3, then the observer's "ev text". "bad" stops at hook 2, so hook
// 3, the observer and the queueing are skipped. text_end has no hooks and reaches only the
// observer. The null first hook is skipped each time.
TEST_F(RunEmitterTest, TypeHooksRunFirstAndAFailureKeepsTheEventBack) {
  auto stream = stream::MakeStream<event::EventPtr>(8);
  Recorder observer("m", trace_);
  std::vector<runtime::EventObserver*> observers{&observer};
  runtime::RunContext rc;
  EventHookMap hooks;
  hooks["text"] = {nullptr,
                   [&](const Context&, const event::EventPtr&) {
                     trace_->Add("hook 1");
                     return Status();
                   },
                   [&](const Context&, const event::EventPtr& e) {
                     trace_->Add("hook 2");
                     auto& text = dynamic_cast<const event::TextEvent&>(*e);
                     return text.text == "bad" ? Status(platform::Error("refused")) : Status();
                   },
                   [&](const Context&, const event::EventPtr&) {
                     trace_->Add("hook 3");
                     return Status();
                   }};
  RunEmitter emitter(stream, std::move(hooks), &observers, &rc);

  EXPECT_TRUE(emitter.Emit(Background(), nullptr).ok());
  EXPECT_TRUE(emitter.Emit(Background(), Text("good")).ok());
  Status refused = emitter.Emit(Background(), Text("bad"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "refused");
  EXPECT_TRUE(emitter.Emit(Background(), std::make_shared<event::TextEndEvent>()).ok());
  EXPECT_EQ(trace_->Lines(), (Lines{"hook 1", "hook 2", "hook 3", "ev text", "hook 1", "hook 2", "ev text_end"}));
  // Ending the stream alone already makes emits fail, before any Detach.
  stream->End(std::nullopt);
  EXPECT_EQ(Drain(stream).described, (Lines{"text", "text_end"}));

  // Once the stream is closed, and after Detach, nothing is queued.
  Status closed = emitter.Emit(Background(), std::make_shared<event::TextEndEvent>());
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error().text(), "event stream is closed");
  emitter.Detach();
  EXPECT_EQ(emitter.Emit(Background(), Text("x")).error().text(), "event stream is closed");
}

// The observer emits while it observes session_start and keeps the re-entry error. Its own OK
// return lets the run succeed, and the nested text never reaches the stream.
TEST_F(RunEmitterTest, AnObserverThatEmitsGetsAnErrorInsteadOfADeadlock) {
  // The observer reaches the emitter through the run context it is given.
  class Nester final : public runtime::Middleware, public runtime::EventObserver {
   public:
    std::string Name() const override { return "nester"; }
    Status OnEvent(const Context& ctx, runtime::RunContext& rc, const event::EventPtr& e) override {
      if (e->Name() == event::SessionStartEvent::kType) result = rc.events->Emit(ctx, Text("nested"));
      return {};
    }
    Status result;
  };
  auto nester = std::make_shared<Nester>();
  auto agent = MakeLoopAgent({.llm = std::make_shared<FakeModel>(), .middlewares = {nester}});
  RunOutcome out = Drain(agent->Run(Background(), Input("s1")));
  EXPECT_EQ(out.err, "");
  ASSERT_FALSE(nester->result.ok());
  EXPECT_EQ(nester->result.error().text(), "event emitted from an event hook or observer of the same run");
  EXPECT_EQ(std::count(out.described.begin(), out.described.end(), "text"), 0);
}

TEST_F(RunEmitterTest, AnObserverThatFailsIterationStartFailsTheStepStart) {
  auto recorder = std::make_shared<Recorder>("m", trace_);
  recorder->on_event = [](const event::StreamEvent& e) {
    return e.Name() == event::IterationStartEvent::kType ? Status(platform::Error("nope")) : Status();
  };
  auto agent = MakeLoopAgent({.llm = std::make_shared<FakeModel>(), .middlewares = {recorder}});
  RunOutcome out = Drain(agent->Run(Background(), Input("s1")));
  EXPECT_EQ(out.err, "nope");
  // The failing observer stops iteration_start, so the step ends before the middleware's
  // step-start hook ever runs.
  EXPECT_EQ(out.described, (Lines{"session_start", "error nope", "session_end step_failed"}));
  EXPECT_TRUE(trace_->With("m.OnStepStart").empty());
}

// Four threads emit 200 events each through a stream that holds three, so emitters wait in Send
// while the reader drains. All 800 events must arrive, with no two observer calls overlapping.
TEST_F(RunEmitterTest, EmissionFromManyThreadsIsSerialised) {
  // Observers must see one event at a time, whichever thread emits.
  class Exclusive final : public runtime::EventObserver {
   public:
    Status OnEvent(const Context&, runtime::RunContext&, const event::EventPtr&) override {
      // exchange returns the previous flag, so true means another call was still inside; the yield
      // widens the window for an overlap to show.
      if (inside.exchange(true)) overlap = true;
      std::this_thread::yield();
      inside = false;
      ++seen;
      return {};
    }
    std::atomic<bool> inside{false}, overlap{false};
    std::atomic<int> seen{0};
  } exclusive;
  constexpr int kThreads = 4, kEach = 200;
  auto stream = stream::MakeStream<event::EventPtr>(3);
  std::vector<runtime::EventObserver*> observers{&exclusive};
  runtime::RunContext rc;
  RunEmitter emitter(stream, {}, &observers, &rc);
  std::thread reader([&] {
    RunOutcome out = Drain(stream);
    EXPECT_EQ(out.events.size(), size_t{kThreads * kEach});
  });
  std::vector<std::thread> emitters;
  for (int t = 0; t < kThreads; ++t) {
    emitters.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) ASSERT_TRUE(emitter.Emit(Background(), Text("x")).ok());
    });
  }
  for (auto& t : emitters) t.join();
  stream->End(std::nullopt);
  reader.join();
  EXPECT_FALSE(exclusive.overlap.load());
  EXPECT_EQ(exclusive.seen.load(), kThreads * kEach);
}

TEST_F(RunEmitterTest, QueuedEventsAreLoggedWithTheRunsIdentity) {
  Lines logged;
  runtime::log::SetSink([&](std::string_view line) { logged.emplace_back(line); });
  runtime::log::SetLevel(runtime::log::Level::kInfo);
  auto input = std::make_shared<core::RunInput>(*Input("s1", "hi", "u9"));
  input->reply_message_id = "r1";
  auto agent = MakeLoopAgent({.id = "a1", .llm = std::make_shared<FakeModel>()});
  RunOutcome out = Drain(agent->Run(Background(), input));
  // One log line for each queued event; the prefix check also fixes the order of the fields.
  ASSERT_EQ(logged.size(), out.events.size());
  EXPECT_EQ(
      logged[0].rfind(
          R"({"level":"info","event_type":"session_start","agent_id":"a1","session_id":"s1",)"
          R"("reply_message_id":"r1","user_id":"u9","event":{"type":"session_start","data":{"agent_id":"a1"}},"time":")",
          0),
      0u)
      << logged[0];
  EXPECT_NE(logged[0].find(R"("message":"agent event"})"), std::string::npos);

  logged.clear();
  // A run with no input logs one event whose session, reply and user fields are empty.
  Drain(agent->Run(Background(), nullptr));
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find(R"("agent_id":"a1","session_id":"","reply_message_id":"","user_id":"")"), std::string::npos);
}

}  // namespace
}  // namespace kelvar
