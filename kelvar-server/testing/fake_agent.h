// -----------------------------------------------------------------------------
// File: fake_agent.h
// -----------------------------------------------------------------------------
//
// Test support for the server's unit tests: an Agent whose runs play scripts
// (events, then the stream's end, then the end of the run) on a producer
// thread of their own, and that records what each run was given. A script
// may keep its run going after its stream has ended, the way a run's
// run-end work outlives a reader that has stopped listening.
//
// Example:
//
//   auto agent = std::make_shared<FakeAgent>("Kel");
//   auto finish = std::make_shared<RunLatch>();
//   agent->Push({.events = {std::make_shared<TextDeltaEvent>("hi")}, .finish = finish});
//   auto events = agent->Run(ctx, input, {kelvar::WithRunDone(done)});
//   ...                   // the stream ends; `done` waits for the latch
//   finish->Release();
//
// Threads: every method may be called from any thread; one mutex guards the
// scripts and the records, and each run's producer is detached (it holds the
// shared state it uses).

#ifndef KELVAR_SERVER_TESTING_FAKE_AGENT_H_
#define KELVAR_SERVER_TESTING_FAKE_AGENT_H_

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kelvar-server/run_latch.h"
#include "kelvar/agent.h"

namespace kelvar_server {

class FakeAgent final : public kelvar::Agent {
 public:
  struct Script {
    std::vector<kelvar::event::EventPtr> events{};
    std::optional<platform::Error> error{};  // the stream's end error
    std::shared_ptr<RunLatch> finish{};      // when set, the run is over only once released
  };

  explicit FakeAgent(std::string name = "Fake") : name_(std::move(name)) {}

  // Queues the script of a later run; a run without one ends at once.
  void Push(Script script) {
    std::lock_guard lock(state_->mu);
    state_->scripts.push_back(std::move(script));
  }

  // The inputs of the runs started so far, in order.
  std::vector<std::shared_ptr<const kelvar::core::RunInput>> inputs() const {
    std::lock_guard lock(state_->mu);
    return state_->inputs;
  }
  // The options of the i-th run as its run options set them.
  kelvar::runtime::RunOptions options(size_t i) const {
    std::lock_guard lock(state_->mu);
    return state_->options.at(i);
  }
  size_t runs() const {
    std::lock_guard lock(state_->mu);
    return state_->inputs.size();
  }

  std::string Name(const platform::cancel::Context&) const override { return name_; }
  std::string Description(const platform::cancel::Context&) const override { return "fake"; }

  std::shared_ptr<kelvar::EventIterator> Run(const platform::cancel::Context& ctx,
                                             std::shared_ptr<const kelvar::core::RunInput> input,
                                             const std::vector<kelvar::RunOption>& options) const override {
    kelvar::runtime::RunOptions run_options;
    for (const kelvar::RunOption& option : options) {
      if (option) option(&run_options);
    }
    Script script;
    {
      std::lock_guard lock(state_->mu);
      state_->inputs.push_back(input);
      state_->options.push_back(run_options);
      if (!state_->scripts.empty()) {
        script = std::move(state_->scripts.front());
        state_->scripts.pop_front();
      }
    }
    auto stream = kelvar::stream::MakeStream<kelvar::event::EventPtr>(kelvar::kRunStreamCapacity);
    std::thread([ctx, stream, script = std::move(script), done = run_options.on_done] {
      for (const kelvar::event::EventPtr& event : script.events) {
        if (!stream->Send(ctx, event)) break;
      }
      stream->End(script.error);
      if (script.finish) script.finish->Wait(platform::cancel::Background());
      if (done) done();
    }).detach();
    return stream;
  }

 private:
  struct State {
    mutable std::mutex mu;
    std::deque<Script> scripts;
    std::vector<std::shared_ptr<const kelvar::core::RunInput>> inputs;
    std::vector<kelvar::runtime::RunOptions> options;
  };
  const std::string name_;
  const std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace kelvar_server

#endif  // KELVAR_SERVER_TESTING_FAKE_AGENT_H_
