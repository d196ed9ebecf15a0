/*
 * Tests interceptor chaining with a Recorder that logs entry and exit around its inner invoker.
 * The tests cover nesting order, null entries, interceptors that call the rest of the chain twice
 * or never, and errors passing up unchanged.
 */
#include "kelvar/runtime/chain.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelvar::runtime {
namespace {

using platform::cancel::Background;

// Records its entry and exit around `next`, calling it `calls` times.
class Recorder final : public ModelInterceptor, public ToolInterceptor {
 public:
  Recorder(std::string name, std::vector<std::string>* log, int calls = 1)
      : name_(std::move(name)), log_(log), calls_(calls) {}

  platform::Status WrapModel(const Context& ctx, ModelContext& mc, const ModelInvoker& next) override {
    log_->push_back(name_ + ">");
    // Outer layers append first, so the innermost call sees "AB".
    mc.options.model += name_;  // inner layers see the outer layers' changes
    for (int i = 0; i < calls_; ++i) PLATFORM_RETURN_IF_ERROR(next(ctx, mc));
    // Logging finish_reason on the way out shows that the innermost call's changes reach the outer
    // layers.
    log_->push_back("<" + name_ + ":" + mc.finish_reason);
    return {};
  }
  platform::Status WrapTool(const Context& ctx, ToolContext& tc, const ToolInvoker& next) override {
    log_->push_back(name_ + ">");
    for (int i = 0; i < calls_; ++i) PLATFORM_RETURN_IF_ERROR(next(ctx, tc));
    log_->push_back("<" + name_);
    return {};
  }

 private:
  std::string name_;
  std::vector<std::string>* log_;
  int calls_;
};

TEST(ChainTest, FirstInterceptorIsOutermostAndSeesInnerChanges) {
  std::vector<std::string> log;
  Recorder a("A", &log), b("B", &log);
  // The nullptr between A and B must be skipped without breaking the order.
  ModelInvoker chain = ChainModelInterceptors({&a, nullptr, &b}, [&](const Context&, ModelContext& mc) {
    log.push_back("call:" + mc.options.model);
    mc.finish_reason = "stop";
    return platform::OkStatus();
  });
  ModelContext mc;
  ASSERT_TRUE(chain(Background(), mc).ok());
  // Entry runs outer to inner and exit runs inner to outer; only A and B appear.
  EXPECT_EQ(log, (std::vector<std::string>{"A>", "B>", "call:AB", "<B:stop", "<A:stop"}));
}

TEST(ChainTest, InterceptorsMayRetryOrSkipTheRestAndErrorsPassUp) {
  std::vector<std::string> log;
  Recorder twice("T", &log, 2), never("N", &log, 0);
  int calls = 0;
  ToolInvoker inner = [&](const Context&, ToolContext&) {
    ++calls;
    return platform::OkStatus();
  };
  ToolContext tc;
  // Two calls through the retrying layer bring the counter to 2; the skipping layer then leaves it
  // at 2.
  ASSERT_TRUE(ChainToolInterceptors({&twice}, inner)(Background(), tc).ok());
  EXPECT_EQ(calls, 2);
  ASSERT_TRUE(ChainToolInterceptors({&never}, inner)(Background(), tc).ok());
  EXPECT_EQ(calls, 2);

  ToolInvoker failing = [](const Context&, ToolContext&) { return platform::Status(platform::Error("bad")); };
  // The first inner error returns at once, so there is no second attempt and no exit log line; the
  // error text passes up unchanged.
  auto st = ChainToolInterceptors({&twice}, failing)(Background(), tc);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "bad");
  // An empty list is the innermost invoker itself.
  EXPECT_FALSE(ChainToolInterceptors({}, failing)(Background(), tc).ok());
}

}  // namespace
}  // namespace kelvar::runtime
