// -----------------------------------------------------------------------------
// File: chain.h
// -----------------------------------------------------------------------------
//
// Builds one invoker from a list of interceptors and an innermost invoker:
// calling it calls the first interceptor with `next` = the rest of the chain,
// down to the innermost. The first interceptor in the list is the outermost.
//
// Example:
//
//   ModelInvoker chain = ChainModelInterceptors({&context_manager, &fallback}, call_model);
//   platform::Status st = chain(ctx, mc);  // context_manager -> fallback -> call_model
//
// The interceptors are borrowed: they must outlive the returned invoker.
// Building allocates one closure per interceptor; the chain holds no state of
// its own and may be called any number of times.

#ifndef KELVAR_RUNTIME_CHAIN_H_
#define KELVAR_RUNTIME_CHAIN_H_

#include <vector>

#include "kelvar/runtime/invokers.h"
#include "kelvar/runtime/middleware.h"

namespace kelvar::runtime {

// Null entries are skipped; an empty list gives `innermost` itself.
ModelInvoker ChainModelInterceptors(const std::vector<ModelInterceptor*>& interceptors, ModelInvoker innermost);
ToolInvoker ChainToolInterceptors(const std::vector<ToolInterceptor*>& interceptors, ToolInvoker innermost);

}  // namespace kelvar::runtime

#endif  // KELVAR_RUNTIME_CHAIN_H_
