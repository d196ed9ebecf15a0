/*
 * Passes each event of a run through its type hooks, the observers and the stream under one mutex,
 * then logs it. Each Emit first compares a thread-id mark with the calling thread, so that an emit
 * from inside a hook or observer fails instead of waiting on the lock its thread holds. Detach
 * takes the same lock to clear the borrowed run context and observer list, so it waits for an emit
 * in progress. Every emit after that reports a closed stream.
 */
#include "kelvar/run_emitter.h"

#include <utility>

#include "kelvar/event/envelope.h"
#include "kelvar/runtime/log.h"

namespace kelvar {
namespace {

// The same error serves an ended stream and a detached emitter.
platform::Error StreamClosed() { return platform::Error("event stream is closed"); }

// Marks the calling thread as the holder of the emitter's lock.
class HolderMark {
 public:
  // Built after the lock is taken and destroyed before it is released, so holder_ names a thread
  // only while that thread holds mu_.
  explicit HolderMark(std::atomic<std::thread::id>* holder) : holder_(holder) {
    holder_->store(std::this_thread::get_id(), std::memory_order_relaxed);
  }
  ~HolderMark() { holder_->store(std::thread::id(), std::memory_order_relaxed); }
  HolderMark(const HolderMark&) = delete;
  HolderMark& operator=(const HolderMark&) = delete;

 private:
  std::atomic<std::thread::id>* holder_;
};

}  // namespace

RunEmitter::RunEmitter(std::shared_ptr<EventStream> stream, EventHookMap hooks,
                       const std::vector<runtime::EventObserver*>* observers, runtime::RunContext* rc)
    : stream_(std::move(stream)), hooks_(std::move(hooks)), observers_(observers), rc_(rc) {}

platform::Status RunEmitter::Emit(const platform::cancel::Context& ctx, event::EventPtr event) {
  // Null events return at once, without the lock.
  if (!event) return platform::OkStatus();
  // Only this thread can have stored its own id, so a relaxed load suffices
  // to tell re-entry from contention.
  if (holder_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
    return platform::Error("event emitted from an event hook or observer of the same run");
  }
  std::lock_guard<std::mutex> lock(mu_);
  HolderMark mark(&holder_);
  return EmitLocked(ctx, event);
}

platform::Status RunEmitter::EmitLocked(const platform::cancel::Context& ctx, const event::EventPtr& event) {
  // Read under the lock. It also guards the observer loop below, since Detach clears observers_
  // along with rc_.
  if (rc_ == nullptr) return StreamClosed();
  if (!hooks_.empty()) {
    auto it = hooks_.find(event->Name());
    if (it != hooks_.end()) {
      for (const runtime::EventHook& hook : it->second) {
        // Null hooks are skipped. The first failing hook stops the later hooks, the observers and
        // the queueing.
        if (hook) PLATFORM_RETURN_IF_ERROR(hook(ctx, event));
      }
    }
  }
  for (runtime::EventObserver* observer : *observers_) {
    PLATFORM_RETURN_IF_ERROR(observer->OnEvent(ctx, *rc_, event));
  }
  // A false Send means the stream was ended; Send may wait while the stream is full, with the lock
  // held.
  if (!stream_->Send(ctx, event)) return StreamClosed();
  // Only events that were queued are logged.
  LogAgentEvent(*event, rc_->agent.id, rc_->input.get());
  return platform::OkStatus();
}

void RunEmitter::Detach() {
  std::lock_guard<std::mutex> lock(mu_);
  rc_ = nullptr;
  observers_ = nullptr;
}

void LogAgentEvent(const event::StreamEvent& event, const std::string& agent_id, const core::RunInput* input) {
  if (!runtime::log::Enabled(runtime::log::Level::kInfo)) return;
  std::string envelope;
  event::AppendEvent(&envelope, event);
  // Lets the log fields name an empty string when there is no input.
  static const std::string kNone;
  runtime::log::Info()
      .Str("event_type", event.Name())
      .Str("agent_id", agent_id)
      .Str("session_id", input ? input->session_id : kNone)
      .Str("reply_message_id", input ? input->reply_message_id : kNone)
      .Str("user_id", input ? input->metadata.user_id : kNone)
      .RawJson("event", envelope)
      .Msg("agent event");
}

}  // namespace kelvar
