#include "kelvar-server/turn.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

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

// The lines of a turn. Events are written as the run emits them, by the
// emitting thread, which first waits for room in the writer's queue and
// then writes the line itself, or queues it behind the line being written:
// a host that pauses reading holds the run, not its lines. The turn's end
// is queued once, by whoever comes first: the turn's own thread when the
// run is over, or the thread that interrupts the turn, so that an
// interrupted turn ends at once while its run winds down (its later events
// are refused, as by a closed stream). Nothing here waits for the host
// while holding mu_, so the interrupting thread (the one that reads
// requests) never does.
class TurnOutput {
 public:
  TurnOutput(LineWriter& out, const Turn& turn) : out_(out), turn_(turn) {}
  TurnOutput(const TurnOutput&) = delete;
  TurnOutput& operator=(const TurnOutput&) = delete;
  // A way out that wrote no end still leaves the session idle.
  ~TurnOutput() {
    if (!ended_.load()) turn_.session->EndTurn();
  }

  // Writes the event's line, or queues it behind the line being written,
  // once the writer has room; false once the turn has ended or the program
  // is on its way out. An interrupt ends the wait for room at once but
  // refuses nothing by itself: the turn's end is decided on the
  // interrupting thread, and the events the run tells until then (the
  // cancellation it met) go out, whether the host reads or pauses.
  bool Write(const kelvar::event::StreamEvent& event) {
    if (ended_.load()) return false;
    if (!out_.AwaitRoom(turn_.context) && !turn_.context.Done()) return false;
    std::string line = Line(event);
    LineWriter::Batch batch;
    {
      std::lock_guard lock(mu_);
      if (ended_.load()) return false;
      batch = out_.Claim(std::move(line));
    }
    // Out of the lock: the host may take its time, and the end of the turn
    // is not to wait for it.
    batch.Write();
    return true;
  }

  // Ends the turn unless it has ended: the turn's own error event when
  // `error` is set (the error's text, no code), the status decided
  // ("interrupted" once the context has ended, else `outcome`), no more
  // events, the session idle, and then turnComplete, so that the host may
  // start the session's next turn as soon as it reads it. Its lines are
  // queued without waiting for room: two more lines at most per turn.
  void End(const platform::Error* error, const char* outcome) {
    const char* status = nullptr;
    {
      std::lock_guard lock(mu_);
      if (ended_.exchange(true)) return;
      if (error != nullptr) out_.WriteLines(Line(kelvar::event::ErrorEvent(0, error->text())));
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
  // The event's notification line with its line feed, masked once it is
  // whole when secrets are known (masked_output.h).
  std::string Line(const kelvar::event::StreamEvent& event) const {
    std::string line;
    AppendEventNotificationLine(&line, turn_.session->id(), turn_.turn_id, event);
    if (turn_.secrets != nullptr && !turn_.secrets->empty()) line = turn_.secrets->Mask(line);
    line.push_back('\n');
    return line;
  }

  LineWriter& out_;
  const Turn& turn_;
  // Held while an event's line is queued and while the end is decided, so
  // that no event line follows the end.
  std::mutex mu_;
  std::atomic<bool> ended_{false};  // set once, under mu_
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
