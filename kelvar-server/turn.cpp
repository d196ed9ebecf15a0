#include "kelvar-server/turn.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "kelvar-server/masked_output.h"
#include "kelvar-server/rpc.h"
#include "kelvar/agent.h"
#include "kelvar/core/input.h"
#include "kelvar/event/builtin.h"

namespace kelvar_server {

namespace {

inline constexpr char kCompleted[] = "completed";
inline constexpr char kFailed[] = "failed";
inline constexpr char kInterrupted[] = "interrupted";

std::shared_ptr<const kelvar::core::RunInput> PromptInput(const Turn& turn) {
  auto input = std::make_shared<kelvar::core::RunInput>();
  input->session_id = turn.session->id();
  input->metadata.user_id = turn.user_id;
  input->messages.push_back(kelvar::core::Message{.role = std::string(kelvar::core::kRoleUser),
                                                  .parts = {std::make_shared<kelvar::event::TextEvent>(turn.prompt)}});
  return input;
}

// The lines of a turn. Events are written as the run emits them, on the
// emitting thread; the turn's end is written once, by whoever comes first:
// the turn's own thread when the run is over, or the thread that interrupts
// the turn, so that an interrupted turn ends at once while its run winds
// down (its later events are refused, as by a closed stream).
class TurnOutput {
 public:
  TurnOutput(LineWriter& out, const Turn& turn) : out_(out), turn_(turn) {}
  TurnOutput(const TurnOutput&) = delete;
  TurnOutput& operator=(const TurnOutput&) = delete;
  // A way out that wrote no end still leaves the session idle.
  ~TurnOutput() {
    if (!ended_.load()) turn_.session->EndTurn();
  }

  // Writes the event's line; false once the turn has ended.
  bool Write(const kelvar::event::StreamEvent& event) {
    std::lock_guard lock(mu_);
    if (ended_.load()) return false;
    WriteLocked(event);
    return true;
  }

  // Ends the turn unless it has ended: the turn's own error event when
  // `error` is set (the error's text, no code), the status decided
  // ("interrupted" once the context has ended, else `outcome`), no more
  // events, the session idle, and then turnComplete, so that the host may
  // start the session's next turn as soon as it reads it.
  void End(const platform::Error* error, const char* outcome) {
    const char* status = nullptr;
    {
      std::unique_lock lock(mu_, std::defer_lock);
      const bool locked = LockUnlessStalled(lock);
      if (ended_.exchange(true)) return;
      // Without the lock, the event line being written is stuck on a host
      // that stopped reading: the turn ends without waiting for it (its
      // error line would be dropped as well).
      if (locked && error != nullptr) WriteLocked(kelvar::event::ErrorEvent(0, error->text()));
      status = turn_.context.Done() ? kInterrupted : outcome;
    }
    // Out of the lock: ending the session's context runs its callbacks.
    turn_.session->EndTurn();
    WriteMaskedLine(out_, turn_.secrets.get(), TurnCompleteLine(turn_.session->id(), turn_.turn_id, status));
  }

  // The end of a turn whose context ended first.
  void EndInterrupted() {
    std::optional<platform::Error> error = turn_.context.Err();
    End(error ? &*error : nullptr, kFailed);
  }

 private:
  // Takes mu_ unless an event line holds it while the output is stalled
  // (LineWriter::Stalled); false then, without it. Looks again every few
  // milliseconds: only an end that meets an event line being written waits
  // here.
  bool LockUnlessStalled(std::unique_lock<std::mutex>& lock) {
    while (!lock.try_lock()) {
      if (out_.Stalled()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  // Writes the event's line; mu_ is held. The line is masked once it is
  // whole, when secrets are known (masked_output.h).
  void WriteLocked(const kelvar::event::StreamEvent& event) {
    line_.clear();
    AppendEventNotificationLine(&line_, turn_.session->id(), turn_.turn_id, event);
    if (turn_.secrets != nullptr && !turn_.secrets->empty()) line_ = turn_.secrets->Mask(line_);
    line_.push_back('\n');
    out_.WriteLines(line_);
  }

  LineWriter& out_;
  const Turn& turn_;
  std::mutex mu_;  // held while a line of an event is written and while the end is decided
  // Set once, under mu_ unless the output stalled (see End); Write reads it
  // under mu_.
  std::atomic<bool> ended_{false};
  std::string line_;  // guarded by mu_; the buffer of the event lines
};

// Starts the run once the session's previous run is over and ends the turn
// when it is.
void RunAgent(const Turn& turn, TurnOutput& output) {
  if (std::shared_ptr<RunLatch> previous = turn.session->last_run(); previous && !previous->Wait(turn.context)) {
    // Interrupted before the run could start: told as an interrupted run
    // whose iterator reported the cancellation.
    output.EndInterrupted();
    return;
  }
  auto latch = std::make_shared<RunLatch>();
  turn.session->set_last_run(latch);
  // The run's own context, made before the interrupt's callback below:
  // ending the turn's context ends it first, running every callback of the
  // run (an aborted transfer, a stopped command), so that an interrupted
  // turn is told ended only once those have run.
  auto [run_context, cancel_run] = platform::cancel::WithCancel(turn.context);
  platform::cancel::CancelScope run_scope(cancel_run);
  platform::Status status;
  {
    // An interrupt ends the turn on the interrupting thread; the run, on
    // this one, stops at its next step or transfer. Dropped (after a running
    // call returns) before the turn's own end, which ends the context too.
    platform::cancel::Registration interrupt = turn.context.OnDone([&output] { output.EndInterrupted(); });
    status = turn.agent->agent->RunHere(
        run_context, PromptInput(turn),
        {kelvar::WithDisableModelUser(true), kelvar::WithRunDone([latch] { latch->Release(); })},
        [&output](const kelvar::event::EventPtr& event) { return !event || output.Write(*event); });
  }
  if (status.ok()) {
    output.End(nullptr, kCompleted);
  } else {
    output.End(&status.error(), kFailed);
  }
}

}  // namespace

void RunTurn(Turn&& turn, LineWriter& out) {
  TurnOutput output(out, turn);
  RunAgent(turn, output);
}

}  // namespace kelvar_server
