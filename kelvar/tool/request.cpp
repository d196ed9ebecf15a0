/*
 * Builds a Request holding a tool call together with the run's input, state, store, step index and
 * event emitter. Its Emit forwards events to that emitter.
 */
#include "kelvar/tool/request.h"

#include <utility>

namespace kelvar::tool {

Request::Request(core::ToolCall call_in, const core::RunInput* input, core::State* state,
                 std::shared_ptr<core::LocalStore> local, int64_t step, std::shared_ptr<EventEmitter> events)
    : call(std::move(call_in)),
      input_(input),
      state_(state),
      local_(std::move(local)),
      step_(step),
      events_(std::move(events)) {}

platform::Status Request::Emit(const platform::cancel::Context& ctx, event::EventPtr event) const {
  // With no emitter, or a null event, Emit does nothing and returns OK, so handlers need not check
  // either one first.
  if (!events_ || !event) return platform::OkStatus();
  return events_->Emit(ctx, std::move(event));
}

Request MakeRequest(core::ToolCall call, const core::RunInput* input, core::State* state,
                    std::shared_ptr<core::LocalStore> local, int64_t step, std::shared_ptr<EventEmitter> events) {
  return Request(std::move(call), input, state, std::move(local), step, std::move(events));
}

}  // namespace kelvar::tool
