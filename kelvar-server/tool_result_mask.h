// -----------------------------------------------------------------------------
// File: tool_result_mask.h
// -----------------------------------------------------------------------------
//
// The server's own middleware ("tool_result_mask"), put ahead of the chain
// (middleware_chain.h): it masks the server's secrets (secrets.h) in the
// result and error text of every tool call before the call's result is
// committed. A tool's answer is outside text (a service's error body that
// quotes the key it was sent, a command's output): masked here, it reaches
// neither the model's next request nor the transcripts nor the events.
//
// As the first interceptor of every tool call it wraps all the others, so
// it sees the result as they leave it; the after-tool hooks (the context
// manager's cut of a long result among them) run later, so a cut never
// leaves the prefix of a secret in clear.
//
// Example:
//
//   middlewares.insert(middlewares.begin(), std::make_shared<ToolResultMask>(secrets));
//
// Threads: immutable; serves every tool task of every run at once.

#ifndef KELVAR_SERVER_TOOL_RESULT_MASK_H_
#define KELVAR_SERVER_TOOL_RESULT_MASK_H_

#include <memory>
#include <string>

#include "kelvar/runtime/middleware.h"
#include "platform/text/known_secrets.h"

namespace kelvar_server {

class ToolResultMask final : public kelvar::runtime::Middleware, public kelvar::runtime::ToolInterceptor {
 public:
  // Masks the values of `secrets` (never null).
  explicit ToolResultMask(std::shared_ptr<const platform::text::KnownSecrets> secrets);

  // "tool_result_mask".
  std::string Name() const override;

  // Calls `next`, then masks the result's text and error, whatever `next`
  // returned; its status is returned unchanged.
  platform::Status WrapTool(const kelvar::runtime::Context& ctx, kelvar::runtime::ToolContext& tc,
                            const kelvar::runtime::ToolInvoker& next) override;

 private:
  const std::shared_ptr<const platform::text::KnownSecrets> secrets_;
};

}  // namespace kelvar_server

#endif  // KELVAR_SERVER_TOOL_RESULT_MASK_H_
