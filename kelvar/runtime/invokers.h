// -----------------------------------------------------------------------------
// File: invokers.h
// -----------------------------------------------------------------------------
//
// The function types that chains of interceptors are built from, and the
// per-event-type hooks that run options may add to a run's emitter.
//
// Example:
//
//   ModelInvoker call = [&](const Context& ctx, ModelContext& mc) { return Send(ctx, mc); };
//   EventHook audit = [](const Context&, const event::EventPtr& e) { Record(*e); return platform::OkStatus(); };

#ifndef KELVAR_RUNTIME_INVOKERS_H_
#define KELVAR_RUNTIME_INVOKERS_H_

#include <functional>

#include "kelvar/event/event.h"
#include "kelvar/runtime/contexts.h"
#include "platform/cancel/context.h"
#include "platform/result.h"

namespace kelvar::runtime {

// One model call (or the rest of the chain below an interceptor).
using ModelInvoker = std::function<platform::Status(const platform::cancel::Context&, ModelContext&)>;

// One tool call (or the rest of the chain below an interceptor).
using ToolInvoker = std::function<platform::Status(const platform::cancel::Context&, ToolContext&)>;

// Called by the run's emitter for every event of one type, under the
// emitter's lock; an error keeps the event from being observed and queued.
using EventHook = std::function<platform::Status(const platform::cancel::Context&, const event::EventPtr&)>;

}  // namespace kelvar::runtime

#endif  // KELVAR_RUNTIME_INVOKERS_H_
