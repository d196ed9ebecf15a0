// -----------------------------------------------------------------------------
// File: request.h
// -----------------------------------------------------------------------------
//
// What a tool receives for one call: the call itself and read access to the
// run it belongs to (input, state, run store, step index), plus a way to emit
// events of its own (progress, usage, media) while it works.
//
// Example (inside a handler):
//
//   if (core::State* state = request.State()) ... read state->messages ...
//   PLATFORM_RETURN_IF_ERROR(request.Emit(ctx, std::make_shared<ProgressEvent>(...)));
//
// A Request lives for one tool call and belongs to that call's task. The run
// input and state it points to are owned by the run and valid until the call
// returns; the run store and the emitter are shared, so a tool that keeps
// working after its call (a background process) may keep a copy of the
// Request and still emit: the emitter then fails once the run has ended.

#ifndef KELVAR_TOOL_REQUEST_H_
#define KELVAR_TOOL_REQUEST_H_

#include <cstdint>
#include <memory>

#include "kelvar/core/tool_call.h"
#include "kelvar/event/event.h"
#include "platform/cancel/context.h"
#include "platform/result.h"

namespace kelvar::core {
struct RunInput;
struct State;
class LocalStore;
}  // namespace kelvar::core

namespace kelvar::tool {

// Where tools send their events. The run's emitter implements it; it
// serialises all emission of a run, so Emit may be called from any thread.
class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  virtual platform::Status Emit(const platform::cancel::Context& ctx, event::EventPtr event) = 0;
};

class Request {
 public:
  Request() = default;
  Request(core::ToolCall call, const core::RunInput* input, core::State* state, std::shared_ptr<core::LocalStore> local,
          int64_t step, std::shared_ptr<EventEmitter> events);

  core::ToolCall call;  // the call being answered

  // The run's input and state, or null when the request carries none.
  const core::RunInput* Input() const { return input_; }
  core::State* State() const { return state_; }
  // The run's key-value store, or null.
  core::LocalStore* Local() const { return local_.get(); }
  // The index of the current step.
  int64_t Step() const { return step_; }

  // Sends `event` through the run's emitter and returns its error (the run
  // emitter fails once the run's stream is closed). Without an emitter or
  // without an event it does nothing and returns OK.
  platform::Status Emit(const platform::cancel::Context& ctx, event::EventPtr event) const;

 private:
  const core::RunInput* input_ = nullptr;
  core::State* state_ = nullptr;
  std::shared_ptr<core::LocalStore> local_;
  int64_t step_ = 0;
  std::shared_ptr<EventEmitter> events_;
};

// A Request with the six values; what the innermost tool invoker builds.
Request MakeRequest(core::ToolCall call, const core::RunInput* input, core::State* state,
                    std::shared_ptr<core::LocalStore> local, int64_t step, std::shared_ptr<EventEmitter> events);

}  // namespace kelvar::tool

#endif  // KELVAR_TOOL_REQUEST_H_
