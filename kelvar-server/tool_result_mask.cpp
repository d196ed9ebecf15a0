/*
 * Runs each tool call through the rest of the chain first, then replaces known secret values in
 * the call's result and error text, leaving the returned status unchanged.
 */
#include "kelvar-server/tool_result_mask.h"

#include <utility>

namespace kelvar_server {

ToolResultMask::ToolResultMask(std::shared_ptr<const platform::text::KnownSecrets> secrets)
    : secrets_(std::move(secrets)) {}

std::string ToolResultMask::Name() const { return "tool_result_mask"; }

platform::Status ToolResultMask::WrapTool(const kelvar::runtime::Context& ctx, kelvar::runtime::ToolContext& tc,
                                          const kelvar::runtime::ToolInvoker& next) {
  platform::Status status = next(ctx, tc);
  // Skipped when no result was set or no secrets are known.
  if (tc.result && !secrets_->empty()) {
    tc.result->result = secrets_->Mask(tc.result->result);
    tc.result->error = secrets_->Mask(tc.result->error);
  }
  return status;
}

}  // namespace kelvar_server
