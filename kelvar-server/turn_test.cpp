#include "kelvar-server/turn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kelvar-server/run_latch.h"
#include "kelvar-server/testing/fake_agent.h"
#include "kelvar-server/testing/test_pipe.h"
#include "kelvar/event/builtin.h"

namespace kelvar_server {
namespace {

namespace ev = kelvar::event;

// The event notification of turn "t" of session "s" carrying `envelope`.
std::string EventLine(const std::string& envelope) {
  return R"({"method":"event","params":{"event":)" + envelope + R"(,"sessionId":"s","turnId":"t"}})";
}
std::string CompleteLine(const std::string& status) {
  return R"({"method":"turnComplete","params":{"sessionId":"s","status":")" + status + R"(","turnId":"t"}})";
}

class TurnTest : public ::testing::Test {
 protected:
  // Starts a turn on the session the way runTurn does; the session must be
  // idle.
  Turn Begin(std::string prompt = "hi") {
    auto context = session_->BeginTurn();
    EXPECT_TRUE(context.has_value());
    return Turn{.agent = built_,
                .user_id = "u1",
                .session = session_,
                .context = *context,
                .turn_id = "t",
                .prompt = std::move(prompt)};
  }

  // The lines of one turn, up to and including its turnComplete.
  std::vector<std::string> TurnLines() {
    std::vector<std::string> lines;
    while (auto line = pipe_.NextLine()) {
      lines.push_back(*line);
      if (line->find(R"("method":"turnComplete")") != std::string::npos) break;
    }
    return lines;
  }

  TestPipe pipe_;
  LineWriter out_{pipe_.write_fd()};
  std::shared_ptr<FakeAgent> agent_ = std::make_shared<FakeAgent>();
  std::shared_ptr<const BuiltAgent> built_ = std::make_shared<const BuiltAgent>(BuiltAgent{.agent = agent_});
  std::shared_ptr<Session> session_ = std::make_shared<Session>("s", "/cwd");
};

TEST_F(TurnTest, CompletedRunForwardsEveryEventInOrderThenCompletes) {
  agent_->Push(
      {.events = {std::make_shared<ev::SessionStartEvent>("kelvar"), nullptr,
                  std::make_shared<ev::TextDeltaEvent>("a<b"), std::make_shared<ev::SessionEndEvent>("completed")}});
  RunTurn(Begin(" keep blanks "), out_);
  EXPECT_EQ(TurnLines(), (std::vector<std::string>{
                             EventLine(R"({"type":"session_start","data":{"agent_id":"kelvar"}})"),
                             EventLine(R"({"type":"text_delta","data":{"delta":"a\u003cb"}})"),
                             EventLine(R"({"type":"session_end","data":{"reason":"completed"}})"),
                             CompleteLine("completed"),
                         }));
  EXPECT_FALSE(session_->running());

  // One user message with the prompt as it came; the model sees no user id.
  ASSERT_EQ(agent_->runs(), 1u);
  auto input = agent_->inputs()[0];
  EXPECT_EQ(input->session_id, "s");
  EXPECT_EQ(input->metadata.user_id, "u1");
  EXPECT_EQ(input->message_id, "");
  ASSERT_EQ(input->messages.size(), 1u);
  auto json = input->messages[0].EncodeJson();
  ASSERT_TRUE(json.ok());
  EXPECT_EQ(*json, R"({"role":"user","parts":[{"type":"text","data":{"text":" keep blanks "}}]})");
  EXPECT_TRUE(agent_->options(0).disable_model_user);
}

TEST_F(TurnTest, FailedRunGetsTheTurnsOwnErrorEventWithoutCode) {
  agent_->Push({.events = {std::make_shared<ev::ErrorEvent>(429, "slow down"),
                           std::make_shared<ev::SessionEndEvent>("model_failed")},
                .error = platform::Error("slow down")});
  RunTurn(Begin(), out_);
  EXPECT_EQ(TurnLines(), (std::vector<std::string>{
                             EventLine(R"({"type":"error","data":{"code":429,"error":"slow down"}})"),
                             EventLine(R"({"type":"session_end","data":{"reason":"model_failed"}})"),
                             EventLine(R"({"type":"error","data":{"error":"slow down"}})"),
                             CompleteLine("failed"),
                         }));
  EXPECT_FALSE(session_->running());
}

TEST_F(TurnTest, AnInterruptBeforeTheStatusIsDecidedWinsOverANormalEnd) {
  agent_->Push({.events = {std::make_shared<ev::SessionEndEvent>("completed")}});
  Turn turn = Begin();
  session_->Interrupt();
  RunTurn(std::move(turn), out_);
  std::vector<std::string> lines = TurnLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), CompleteLine("interrupted"));
  EXPECT_FALSE(session_->running());
}

TEST_F(TurnTest, ARunStartsOnlyOnceThePreviousRunOfTheSessionIsOver) {
  // The first run's stream ends at once, but its run-end work goes on until
  // `finish` is released.
  auto finish = std::make_shared<RunLatch>();
  agent_->Push({.finish = finish});
  RunTurn(Begin(), out_);
  EXPECT_EQ(TurnLines(), std::vector<std::string>{CompleteLine("completed")});
  EXPECT_FALSE(session_->running());

  // A turn interrupted while it waits never starts its run.
  Turn waiting = Begin();
  session_->Interrupt();
  RunTurn(std::move(waiting), out_);
  EXPECT_EQ(TurnLines(), (std::vector<std::string>{EventLine(R"({"type":"error","data":{"error":"context canceled"}})"),
                                                   CompleteLine("interrupted")}));
  EXPECT_EQ(agent_->runs(), 1u);

  // A turn that waits starts its run once the previous one is over.
  std::thread next([this, turn = Begin()]() mutable { RunTurn(std::move(turn), out_); });
  finish->Release();
  next.join();
  EXPECT_EQ(TurnLines(), std::vector<std::string>{CompleteLine("completed")});
  EXPECT_EQ(agent_->runs(), 2u);
}

// An agent whose run, carried out on the caller's thread, hands over one
// event and then stays busy until released, heedless of its context, the
// way a run may take a while to notice an interrupt; then it offers one more
// event.
class SlowToStopAgent final : public kelvar::Agent {
 public:
  std::string Name(const platform::cancel::Context&) const override { return "slow"; }
  std::string Description(const platform::cancel::Context&) const override { return "slow"; }
  std::shared_ptr<kelvar::EventIterator> Run(const platform::cancel::Context&,
                                             std::shared_ptr<const kelvar::core::RunInput>,
                                             const std::vector<kelvar::RunOption>&) const override {
    return nullptr;  // RunHere only
  }
  platform::Status RunHere(const platform::cancel::Context&, std::shared_ptr<const kelvar::core::RunInput>,
                           const std::vector<kelvar::RunOption>&, const kelvar::EventSink& sink) const override {
    if (!sink(std::make_shared<ev::TextDeltaEvent>("first"))) return platform::OkStatus();
    release->Wait(platform::cancel::Background());
    late_taken = sink(std::make_shared<ev::TextDeltaEvent>("late"));
    return platform::OkStatus();
  }

  std::shared_ptr<RunLatch> release = std::make_shared<RunLatch>();
  mutable std::atomic<bool> late_taken{true};
};

TEST_F(TurnTest, AnInterruptEndsTheTurnAtOnceWhileItsRunIsStillStopping) {
  auto slow = std::make_shared<SlowToStopAgent>();
  built_ = std::make_shared<const BuiltAgent>(BuiltAgent{.agent = slow});
  std::thread turn([this, turn = Begin()]() mutable { RunTurn(std::move(turn), out_); });
  EXPECT_EQ(pipe_.NextLine(), EventLine(R"({"type":"text_delta","data":{"delta":"first"}})"));
  session_->Interrupt();
  // Told on the interrupting thread, while the run is still busy.
  EXPECT_EQ(TurnLines(), (std::vector<std::string>{EventLine(R"({"type":"error","data":{"error":"context canceled"}})"),
                                                   CompleteLine("interrupted")}));
  EXPECT_FALSE(session_->running());
  // The run's later event is refused and never written.
  slow->release->Release();
  turn.join();
  EXPECT_FALSE(slow->late_taken.load());
  out_.WriteLine("after");
  EXPECT_EQ(pipe_.NextLine(), "after");
}

// An agent whose run, once its context ends, tells one more event before
// the turn's end is decided (the interrupting thread waits in the run's
// cancellation callback until it has), the way a run reports the transfer
// an interrupt aborted, and then returns the context's error.
class TellsItsStopAgent final : public kelvar::Agent {
 public:
  std::string Name(const platform::cancel::Context&) const override { return "tells"; }
  std::string Description(const platform::cancel::Context&) const override { return "tells"; }
  std::shared_ptr<kelvar::EventIterator> Run(const platform::cancel::Context&,
                                             std::shared_ptr<const kelvar::core::RunInput>,
                                             const std::vector<kelvar::RunOption>&) const override {
    return nullptr;  // RunHere only
  }
  platform::Status RunHere(const platform::cancel::Context& ctx, std::shared_ptr<const kelvar::core::RunInput>,
                           const std::vector<kelvar::RunOption>&, const kelvar::EventSink& sink) const override {
    RunLatch stopping;
    RunLatch told;
    platform::cancel::Registration on_done = ctx.OnDone([&] {
      stopping.Release();
      told.Wait(platform::cancel::Background());
    });
    if (!sink(std::make_shared<ev::TextDeltaEvent>("first"))) return platform::OkStatus();
    stopping.Wait(platform::cancel::Background());
    stop_taken = sink(std::make_shared<ev::TextDeltaEvent>("stopped"));
    told.Release();
    return *ctx.Err();
  }

  mutable std::atomic<bool> stop_taken{false};
};

// What the run tells after the interrupt and before the turn's end is
// decided reaches the host, then the turn's own error and its end.
TEST_F(TurnTest, EventsUntilTheEndOfAnInterruptedTurnAreTold) {
  auto tells = std::make_shared<TellsItsStopAgent>();
  built_ = std::make_shared<const BuiltAgent>(BuiltAgent{.agent = tells});
  std::thread turn([this, turn = Begin()]() mutable { RunTurn(std::move(turn), out_); });
  EXPECT_EQ(pipe_.NextLine(), EventLine(R"({"type":"text_delta","data":{"delta":"first"}})"));
  session_->Interrupt();
  EXPECT_EQ(TurnLines(), (std::vector<std::string>{EventLine(R"({"type":"text_delta","data":{"delta":"stopped"}})"),
                                                   EventLine(R"({"type":"error","data":{"error":"context canceled"}})"),
                                                   CompleteLine("interrupted")}));
  turn.join();
  EXPECT_TRUE(tells->stop_taken.load());
}

// A host that pauses reading while a run streams far more than the pipe
// and the writer's room hold.
class PausedHostTest : public TurnTest {
 protected:
  static constexpr int kEvents = 100;

  PausedHostTest() {
    std::vector<ev::EventPtr> events;
    for (int i = 0; i < kEvents; ++i) events.push_back(std::make_shared<ev::TextDeltaEvent>(Delta(i)));
    agent_->Push({.events = std::move(events)});
  }

  static std::string Delta(int i) { return std::string(20000, static_cast<char>('a' + i % 26)); }
  static std::string DeltaLine(int i) {
    return EventLine(R"({"type":"text_delta","data":{"delta":")" + Delta(i) + R"("}})");
  }

  // Starts the turn on a thread of its own and returns once the host's pipe
  // is half full: the turn then writes no more than the pipe takes, a line
  // at a time, since its writer has no room beside the line being written.
  std::thread StartAndPause() {
    std::thread turn([this, turn = Begin()]() mutable { RunTurn(std::move(turn), paused_out_); });
    const int capacity = ::fcntl(pipe_.read_fd(), F_GETPIPE_SZ);
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int unread = 0;
    while (::ioctl(pipe_.read_fd(), FIONREAD, &unread) == 0 && unread < capacity / 2) {
      if (std::chrono::steady_clock::now() > guard) {
        ADD_FAILURE() << "the turn never filled the pipe (" << unread << " of " << capacity << " bytes)";
        break;
      }
      std::this_thread::yield();
    }
    return turn;
  }

  LineWriter paused_out_{pipe_.write_fd(), /*room=*/1};
};

TEST_F(PausedHostTest, TheRunWaitsForTheHostAndNoLineIsLost) {
  std::thread turn = StartAndPause();
  EXPECT_TRUE(session_->running());
  std::vector<std::string> lines = TurnLines();
  turn.join();
  ASSERT_EQ(lines.size(), kEvents + 1u);
  for (int i = 0; i < kEvents; ++i) EXPECT_TRUE(lines[i] == DeltaLine(i)) << "event " << i;
  EXPECT_EQ(lines.back(), CompleteLine("completed"));
}

// The thread that reads requests interrupts the turn while the host still
// reads nothing: it does not wait for the host, and the turn ends at once,
// its end after the lines it had queued.
TEST_F(PausedHostTest, AnInterruptDoesNotWaitForTheHost) {
  std::thread turn = StartAndPause();
  session_->Interrupt();
  EXPECT_FALSE(session_->running());
  std::vector<std::string> lines = TurnLines();
  turn.join();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], EventLine(R"({"type":"error","data":{"error":"context canceled"}})"));
  EXPECT_EQ(lines.back(), CompleteLine("interrupted"));
  EXPECT_LT(lines.size() - 2, static_cast<size_t>(kEvents)) << "the run was not held";
  for (size_t i = 0; i + 2 < lines.size(); ++i) EXPECT_TRUE(lines[i] == DeltaLine(static_cast<int>(i))) << i;
}

}  // namespace
}  // namespace kelvar_server
