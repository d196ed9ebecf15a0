#include "kelvar/agent.h"

#include <optional>
#include <utility>
#include <vector>

#include "kelvar/hook_lists.h"
#include "kelvar/runner.h"
#include "kelvar/task_pool.h"
#include "platform/text/utf8.h"

namespace kelvar {
namespace {

std::string TrimmedOr(std::string_view dir, std::string_view fallback) {
  std::string_view trimmed = platform::text::TrimSpace(dir);
  return std::string(trimmed.empty() ? fallback : trimmed);
}

}  // namespace

RunOption WithDisableModelUser(bool disable) {
  return [disable](runtime::RunOptions* options) {
    if (options != nullptr) options->disable_model_user = disable;
  };
}

RunOption WithRunDone(std::function<void()> done) {
  return [done = std::move(done)](runtime::RunOptions* options) {
    if (options != nullptr) options->on_done = done;
  };
}

platform::Status Agent::RunHere(const platform::cancel::Context& ctx, std::shared_ptr<const core::RunInput> input,
                                const std::vector<RunOption>& options, const EventSink& sink) const {
  std::shared_ptr<EventIterator> events = Run(ctx, std::move(input), options);
  std::vector<event::EventPtr> ready;
  for (;;) {
    ready.clear();
    auto next = events->NextBatch(ctx, &ready);
    if (!next.ok()) {
      (void)events->Close();  // always OK
      return next.error();
    }
    if (!*next) return platform::OkStatus();
    for (const event::EventPtr& event : ready) {
      if (!sink(event)) return events->Close();
    }
  }
}

std::shared_ptr<LoopAgent> MakeLoopAgent(LoopAgentConfig config) {
  config.workspace_dir = std::string(platform::text::TrimSpace(config.workspace_dir));
  config.skill_dir = TrimmedOr(config.skill_dir, "/skills");
  config.agent_dir = TrimmedOr(config.agent_dir, "/assets/companions");
  config.prompt_dir = TrimmedOr(config.prompt_dir, "/assets/prompt");
  if (config.max_steps < 1) config.max_steps = kDefaultMaxSteps;
  auto hooks = std::make_shared<const HookLists>(config.middlewares);
  return std::make_shared<LoopAgent>(LoopAgent::Key(), std::move(config), std::move(hooks));
}

LoopAgent::LoopAgent(Key, LoopAgentConfig config, std::shared_ptr<const HookLists> hooks)
    : config_(std::move(config)), hooks_(std::move(hooks)) {}

std::string LoopAgent::Name(const platform::cancel::Context&) const {
  return config_.name.empty() ? std::string(kDefaultAgentName) : config_.name;
}

std::string LoopAgent::Description(const platform::cancel::Context&) const {
  return config_.description.empty() ? std::string(kDefaultAgentDescription) : config_.description;
}

std::shared_ptr<EventIterator> LoopAgent::Run(const platform::cancel::Context& ctx,
                                              std::shared_ptr<const core::RunInput> input,
                                              const std::vector<RunOption>& options) const {
  auto events = stream::MakeStream<event::EventPtr>(kRunStreamCapacity);
  runtime::RunOptions run_options{.max_steps = config_.max_steps};
  for (const RunOption& option : options) {
    if (option) option(&run_options);
  }
  std::function<void()> done = run_options.on_done;
  auto runner = std::make_shared<Runner>(shared_from_this(), ctx, std::move(input), std::move(run_options), events);
  // On the shared pool, not a thread of its own: a thread start per run
  // costs more than the rest of a short turn's set-up. Nobody waits for the
  // task: the producer owns shared references to all it touches and ends by
  // itself once the run is over; a caller that must know when that is asks
  // for on_done, which is called once the runner is gone.
  platform::Status started = TaskPool::Shared().Start(
      [runner, done]() mutable {
        runner->Produce();
        runner.reset();
        if (done) done();
      },
      "start run");
  if (!started.ok()) {
    events->End(started.error());
    if (done) done();
  }
  return events;
}

platform::Status LoopAgent::RunHere(const platform::cancel::Context& ctx, std::shared_ptr<const core::RunInput> input,
                                    const std::vector<RunOption>& options, const EventSink& sink) const {
  bool refused = false;
  auto events = std::make_shared<EventStream>([&sink, &refused](const event::EventPtr& event) {
    if (sink(event)) return true;
    refused = true;
    return false;
  });
  runtime::RunOptions run_options{.max_steps = config_.max_steps};
  for (const RunOption& option : options) {
    if (option) option(&run_options);
  }
  std::function<void()> done = std::move(run_options.on_done);
  std::optional<platform::Error> end;
  {
    // Gone before on_done, as on the pool.
    Runner runner(shared_from_this(), ctx, std::move(input), std::move(run_options), events);
    end = runner.Produce();
  }
  if (done) done();
  // A refusal is the caller's own end: the run's failure after it is not.
  if (end && !refused) return *end;
  return platform::OkStatus();
}

}  // namespace kelvar
