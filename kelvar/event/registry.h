// -----------------------------------------------------------------------------
// File: registry.h
// -----------------------------------------------------------------------------
//
// The process-wide map from an event type string to a factory of fresh events,
// used to read events back from JSON (envelope.h). The 21 built-in types
// (builtin.h) are in it before its first use, in the order of builtin.h,
// followed by the types of the task tool (coding_job_events.h) and of the
// media-generation tool (multimodal_creation_events.h).
//
// Packages that define event types of their own register them at program
// start, before the program reads its first request, and never later. Do it
// with an explicit function that the program's main calls once; a static
// registrar object in a static library would be dropped by the linker when
// nothing else in its object file is referenced.
//
// Example:
//
//   // tasktool/events.cpp
//   void RegisterEvents() {
//     kelvar::event::Register(JobStatusEvent::kType,
//                             [] { return std::make_shared<JobStatusEvent>(); });
//   }
//
//   // main.cpp, first thing
//   tasktool::RegisterEvents();
//
// Thread safety: a read-write lock guards the map. Lookups share it and run
// the factory outside it; a registration excludes every other access.

#ifndef KELVAR_EVENT_REGISTRY_H_
#define KELVAR_EVENT_REGISTRY_H_

#include <functional>
#include <string_view>

#include "kelvar/event/event.h"

namespace kelvar::event {

// Makes a fresh event of one type with every field at its zero value. Must
// never return nullptr.
using Factory = std::function<EventPtr()>;

// Adds `factory` under `type`. Registration errors are programming errors:
// they print one of these messages to standard error and abort the process:
// "event type is required" (empty type), "event factory is required" (empty
// factory), "event already registered: <type>" (a type registered twice).
void Register(std::string_view type, Factory factory);

// A fresh event of `type`, or nullptr when nothing registered it.
EventPtr Get(std::string_view type);

}  // namespace kelvar::event

#endif  // KELVAR_EVENT_REGISTRY_H_
