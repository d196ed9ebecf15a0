// -----------------------------------------------------------------------------
// File: hook_lists.h
// -----------------------------------------------------------------------------
//
// The middlewares of an agent sorted by the hook interfaces they implement,
// each list in the agent's middleware order. Which interfaces a middleware
// implements is fixed by its class, so the agent sorts them once when it is
// built and every run walks only the middlewares a hook concerns.
//
// Example:
//
//   HookLists hooks(middlewares);
//   for (runtime::BeforeModelHook* h : hooks.before_model) h->BeforeModel(ctx, mc);
//
// Immutable once built. The pointers borrow from the middleware list given to
// the constructor, which the owner keeps alive as long as the lists.

#ifndef KELVAR_HOOK_LISTS_H_
#define KELVAR_HOOK_LISTS_H_

#include <vector>

#include "kelvar/runtime/middleware.h"

namespace kelvar {

class HookLists {
 public:
  explicit HookLists(const std::vector<runtime::MiddlewarePtr>& middlewares);

  std::vector<runtime::RunStartHook*> run_start;
  std::vector<runtime::StepStartHook*> step_start;
  std::vector<runtime::ToolConfigurer*> tool_configurers;
  std::vector<runtime::BeforeModelHook*> before_model;
  std::vector<runtime::ModelInterceptor*> model_interceptors;
  std::vector<runtime::AfterModelHook*> after_model;
  std::vector<runtime::BeforeToolHook*> before_tool;
  std::vector<runtime::ToolInterceptor*> tool_interceptors;
  std::vector<runtime::AfterToolHook*> after_tool;
  std::vector<runtime::StepEndHook*> step_end;
  std::vector<runtime::RunEndHook*> run_end;
  std::vector<runtime::EventObserver*> observers;
  std::vector<runtime::ErrorPolicy*> error_policies;
};

}  // namespace kelvar

#endif  // KELVAR_HOOK_LISTS_H_
