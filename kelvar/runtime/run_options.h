// -----------------------------------------------------------------------------
// File: run_options.h
// -----------------------------------------------------------------------------
//
// The settings of one agent run, built by the agent's Run from its own step
// limit and edited by run options (kelvar/agent.h).
//
// Example:
//
//   RunOptions options{.max_steps = 10};
//   options.event_hooks["tool_start"].push_back(audit_hook);

#ifndef KELVAR_RUNTIME_RUN_OPTIONS_H_
#define KELVAR_RUNTIME_RUN_OPTIONS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kelvar/runtime/invokers.h"

namespace kelvar::runtime {

struct RunOptions {
  // Step limit of the run; below 1 means the agent's limit.
  int64_t max_steps = 0;
  // Tells skill middlewares to reload their metadata even when the run store
  // says it is loaded.
  bool refresh_skill_metadata = false;
  // When true, model requests carry no user id.
  bool disable_model_user = false;
  // Per event type, hooks called in order for every event of that type, before
  // the observers. Entries without a function are skipped.
  std::map<std::string, std::vector<EventHook>, std::less<>> event_hooks{};
  // Called once when the run is over: on the producer after its stream has
  // ended and its emitter is detached (run-end hooks included), also for a
  // refused run and for one whose producer could not start. A reader that
  // closed its iterator early learns here when the run has stopped. Must not
  // block or throw.
  std::function<void()> on_done{};
};

}  // namespace kelvar::runtime

#endif  // KELVAR_RUNTIME_RUN_OPTIONS_H_
