// -----------------------------------------------------------------------------
// File: run_emitter.h
// -----------------------------------------------------------------------------
//
// The emitter of one agent run: every event of the run, from the producer,
// the tool tasks, hooks and tools, passes through Emit, which runs the
// event's type hooks and the middlewares' observers and then queues it on the
// run's stream. One lock serialises all of it, so the stream receives one
// total order and observers see one event at a time.
//
// Example:
//
//   auto emitter = std::make_shared<RunEmitter>(stream, options.event_hooks, &hooks.observers, rc.get());
//   rc->events = emitter;
//   PLATFORM_RETURN_IF_ERROR(emitter->Emit(ctx, std::make_shared<event::SessionStartEvent>(id)));
//   ...
//   emitter->Detach();  // the run is over
//
// Threads and ownership: Emit may be called from any thread. `mu_` is held
// while type hooks and observers run and while the event is queued (which
// waits when the stream is full). It is not re-entrant: an Emit from a type
// hook or observer of the same emitter fails at once instead of deadlocking.
// The emitter borrows the run context and the observer list; the producer
// calls Detach before it lets go of them, and tools that keep the emitter
// beyond their call then get "event stream is closed".

#ifndef KELVAR_RUN_EMITTER_H_
#define KELVAR_RUN_EMITTER_H_

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kelvar/agent.h"
#include "kelvar/core/input.h"
#include "kelvar/event/event.h"
#include "kelvar/runtime/contexts.h"
#include "kelvar/runtime/invokers.h"
#include "kelvar/runtime/middleware.h"
#include "platform/cancel/context.h"
#include "platform/result.h"

namespace kelvar {

using EventHookMap = std::map<std::string, std::vector<runtime::EventHook>, std::less<>>;

class RunEmitter final : public runtime::EventEmitter {
 public:
  RunEmitter(std::shared_ptr<EventStream> stream, EventHookMap hooks,
             const std::vector<runtime::EventObserver*>* observers, runtime::RunContext* rc);

  // Null events are ignored. Fails with the first error of a type hook or an
  // observer (the event is then not queued), with "event stream is closed"
  // when the stream was ended or the emitter detached, and with "event
  // emitted from an event hook or observer of the same run" on re-entry.
  platform::Status Emit(const platform::cancel::Context& ctx, event::EventPtr event) override;

  // Ends the emitter's use of the run context and observers; later Emits
  // fail with "event stream is closed". Waits for a running Emit.
  void Detach();

 private:
  platform::Status EmitLocked(const platform::cancel::Context& ctx, const event::EventPtr& event);

  std::mutex mu_;                          // serialises emission; guards rc_, observers_
  std::atomic<std::thread::id> holder_{};  // the thread inside EmitLocked, to refuse re-entry
  const std::shared_ptr<EventStream> stream_;
  const EventHookMap hooks_;
  const std::vector<runtime::EventObserver*>* observers_;  // null once detached
  runtime::RunContext* rc_;                                // null once detached
};

// Writes the log record of a queued event (at level info): its type, the
// agent id, the input's session id, reply message id and user id (empty
// without an input) and the event's envelope, message "agent event". Costs
// one atomic load when the level is off.
void LogAgentEvent(const event::StreamEvent& event, const std::string& agent_id, const core::RunInput* input);

}  // namespace kelvar

#endif  // KELVAR_RUN_EMITTER_H_
