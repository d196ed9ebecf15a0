#include "kelvar-server/turn.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "kelvar-server/rpc.h"
#include "kelvar/agent.h"
#include "kelvar/core/input.h"
#include "kelvar/event/builtin.h"

namespace kelvar_server {

namespace {

inline constexpr char kCompleted[] = "completed";
inline constexpr char kFailed[] = "failed";
inline constexpr char kInterrupted[] = "interrupted";

// Closes the run's stream and marks the session idle on every way out,
// before turnComplete is written.
class TurnEnd {
 public:
  explicit TurnEnd(Session& session) : session_(session) {}
  TurnEnd(const TurnEnd&) = delete;
  TurnEnd& operator=(const TurnEnd&) = delete;
  ~TurnEnd() { Finish(); }

  void set_events(std::shared_ptr<kelvar::EventIterator> events) { events_ = std::move(events); }

  void Finish() {
    if (done_) return;
    done_ = true;
    if (events_) (void)events_->Close();  // always OK
    session_.EndTurn();
  }

 private:
  Session& session_;
  std::shared_ptr<kelvar::EventIterator> events_;
  bool done_ = false;
};

std::shared_ptr<const kelvar::core::RunInput> PromptInput(const Turn& turn) {
  auto input = std::make_shared<kelvar::core::RunInput>();
  input->session_id = turn.session->id();
  input->metadata.user_id = turn.user_id;
  input->messages.push_back(kelvar::core::Message{.role = std::string(kelvar::core::kRoleUser),
                                                  .parts = {std::make_shared<kelvar::event::TextEvent>(turn.prompt)}});
  return input;
}

void EmitEvent(LineWriter& out, const Turn& turn, const kelvar::event::StreamEvent& event) {
  out.WriteLine(EventNotificationLine(turn.session->id(), turn.turn_id, event));
}

// The turn's own error event: the error's text, no code.
void EmitError(LineWriter& out, const Turn& turn, const platform::Error& error) {
  EmitEvent(out, turn, kelvar::event::ErrorEvent(0, error.text()));
}

// Lines of events already queued are written together: one write per burst
// instead of one per event, and no line waits for an event not yet produced.
// Each line is written straight from its event into the burst's buffer.
class EventBatch {
 public:
  EventBatch(LineWriter& out, const Turn& turn) : out_(out), turn_(turn) {}
  EventBatch(const EventBatch&) = delete;
  EventBatch& operator=(const EventBatch&) = delete;
  ~EventBatch() { Flush(); }

  void Add(const kelvar::event::StreamEvent& event) {
    AppendEventNotificationLine(&lines_, turn_.session->id(), turn_.turn_id, event);
    lines_.push_back('\n');
    if (lines_.size() >= kMaxBytes) Flush();
  }

  void Flush() {
    if (lines_.empty()) return;
    out_.WriteLines(lines_);
    lines_.clear();
  }

 private:
  // Keeps a burst of large events from holding back the host's view of it.
  static constexpr size_t kMaxBytes = 64 * 1024;

  LineWriter& out_;
  const Turn& turn_;
  std::string lines_;
};

// Forwards the run's events until its stream ends; the run's outcome. Each
// wake-up takes every event queued meanwhile.
const char* Forward(kelvar::EventIterator& events, const Turn& turn, LineWriter& out) {
  EventBatch batch(out, turn);
  std::vector<kelvar::event::EventPtr> ready;
  for (;;) {
    ready.clear();
    auto next = events.NextBatch(turn.context, &ready);
    if (!next.ok()) {
      batch.Flush();
      EmitError(out, turn, next.error());
      return kFailed;
    }
    if (!*next) return kCompleted;
    for (const kelvar::event::EventPtr& event : ready) {
      if (event) batch.Add(*event);
    }
    batch.Flush();
  }
}

// Starts the run once the session's previous run is over and forwards its
// events; the run's outcome.
const char* RunAgent(const Turn& turn, TurnEnd& end, LineWriter& out) {
  if (std::shared_ptr<RunLatch> previous = turn.session->last_run(); previous && !previous->Wait(turn.context)) {
    // Interrupted before the run could start: told as an interrupted run
    // whose iterator reported the cancellation.
    EmitError(out, turn, *turn.context.Err());
    return kFailed;
  }
  auto latch = std::make_shared<RunLatch>();
  turn.session->set_last_run(latch);
  auto events =
      turn.agent->agent->Run(turn.context, PromptInput(turn),
                             {kelvar::WithDisableModelUser(true), kelvar::WithRunDone([latch] { latch->Release(); })});
  end.set_events(events);
  return Forward(*events, turn, out);
}

}  // namespace

void RunTurn(Turn&& turn, LineWriter& out) {
  TurnEnd end(*turn.session);
  const char* outcome = RunAgent(turn, end, out);
  const char* status = turn.context.Done() ? kInterrupted : outcome;
  end.Finish();
  out.WriteLine(TurnCompleteLine(turn.session->id(), turn.turn_id, status));
}

}  // namespace kelvar_server
