/*
 * Folds the interceptors from last to first into nested closures, each capturing the rest of the
 * chain as its inner invoker, so the first interceptor ends up outermost. For example, {A, B}
 * gives A wrapping B wrapping the innermost invoker.
 */
#include "kelvar/runtime/chain.h"

#include <utility>

namespace kelvar::runtime {

ModelInvoker ChainModelInterceptors(const std::vector<ModelInterceptor*>& interceptors, ModelInvoker innermost) {
  ModelInvoker next = std::move(innermost);
  for (auto it = interceptors.rbegin(); it != interceptors.rend(); ++it) {
    if (*it == nullptr) continue;
    // next is moved into the new closure before being reassigned, so each layer owns the one
    // beneath it.
    next = [interceptor = *it, inner = std::move(next)](const Context& ctx, ModelContext& mc) {
      return interceptor->WrapModel(ctx, mc, inner);
    };
  }
  return next;
}

ToolInvoker ChainToolInterceptors(const std::vector<ToolInterceptor*>& interceptors, ToolInvoker innermost) {
  ToolInvoker next = std::move(innermost);
  for (auto it = interceptors.rbegin(); it != interceptors.rend(); ++it) {
    if (*it == nullptr) continue;
    next = [interceptor = *it, inner = std::move(next)](const Context& ctx, ToolContext& tc) {
      return interceptor->WrapTool(ctx, tc, inner);
    };
  }
  return next;
}

}  // namespace kelvar::runtime
