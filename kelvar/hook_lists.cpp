/*
 * Sorts an agent's middlewares into one list per hook interface. Each non-null middleware is cast
 * to every interface in turn and appended to each list whose cast succeeds, so one middleware can
 * appear in several lists and every list keeps the input order.
 */
#include "kelvar/hook_lists.h"

namespace kelvar {
namespace {

template <typename Hook>
void AddIfImplemented(runtime::Middleware* mw, std::vector<Hook*>* list) {
  // dynamic_cast yields nullptr when the middleware's class does not implement Hook, so that list
  // is left unchanged.
  if (auto* hook = dynamic_cast<Hook*>(mw)) list->push_back(hook);
}

}  // namespace

HookLists::HookLists(const std::vector<runtime::MiddlewarePtr>& middlewares) {
  for (const runtime::MiddlewarePtr& mw : middlewares) {
    runtime::Middleware* m = mw.get();
    // Null entries are skipped rather than cast.
    if (m == nullptr) continue;
    AddIfImplemented(m, &run_start);
    AddIfImplemented(m, &step_start);
    AddIfImplemented(m, &tool_configurers);
    AddIfImplemented(m, &before_model);
    AddIfImplemented(m, &model_interceptors);
    AddIfImplemented(m, &after_model);
    AddIfImplemented(m, &before_tool);
    AddIfImplemented(m, &tool_interceptors);
    AddIfImplemented(m, &after_tool);
    AddIfImplemented(m, &step_end);
    AddIfImplemented(m, &run_end);
    AddIfImplemented(m, &observers);
    AddIfImplemented(m, &error_policies);
  }
}

}  // namespace kelvar
