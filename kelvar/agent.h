// -----------------------------------------------------------------------------
// File: agent.h
// -----------------------------------------------------------------------------
//
// The agent of the framework and the life of one run. `LoopAgent` runs a
// conversation as steps: one streamed model call, then the tool calls the
// model asked for, run at once and committed in call order; a step without
// tool calls ends the run, and so do the step limit, the end of the caller's
// context, an error-policy decision and a failure. Middlewares take part
// through the hooks of kelvar/runtime/middleware.h, in list order.
//
// `Run` returns at once with an iterator over the run's events; a producer
// task carries out the run and feeds a 64-slot stream that the caller drains.
// The stream ends without error when the run completes, and with the run's
// error when it fails (its last events are then "error" and "session_end").
//
// Example:
//
//   std::shared_ptr<LoopAgent> agent = MakeLoopAgent(LoopAgentConfig{
//       .id = "agent-1", .name = "Kel", .system_prompt = prompt, .max_steps = 20,
//       .llm = model, .middlewares = {context_manager, file_tool}});
//   auto input = std::make_shared<core::RunInput>();
//   input->session_id = session_id;
//   input->messages.push_back(user_message);
//   auto events = agent->Run(ctx, input, {WithDisableModelUser(true)});
//   for (;;) {
//     auto next = events->Next(ctx);
//     if (!next.ok()) { /* the run failed: next.error() */ break; }
//     if (!next->has_value()) break;  // the run completed
//     Forward(**next);
//   }
//   events->Close();  // never waits for the producer
//
// Ownership and threads: a LoopAgent is immutable after New and serves any
// number of runs, one after another or at the same time; each run's producer
// keeps the agent (and so its model and middlewares) alive until it ends. The
// producer runs as a task of the shared TaskPool that nobody waits for: it
// owns shared references to everything it touches and ends on its own once
// the run is over (a process may exit while runs are still going). The run
// input is shared with the caller, who must not change it while the run
// lasts. Closing the iterator never waits; the producer then stops at its
// next event, and a tool still holding the run's emitter afterwards gets
// "event stream is closed".
//
// Errors a run ends with: a refusal ("model is required", "run input is
// required", "session_id is required"); the error of the failing stage or
// hook; "kelvar run panic: <what>" after a fault; none when it completes,
// also when it stops for the step limit, an ended context ("cancelled") or
// a policy's "stop".

#ifndef KELVAR_AGENT_H_
#define KELVAR_AGENT_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kelvar/core/input.h"
#include "kelvar/event/event.h"
#include "kelvar/model/model.h"
#include "kelvar/runtime/middleware.h"
#include "kelvar/runtime/run_options.h"
#include "kelvar/stream/stream.h"
#include "platform/cancel/context.h"

namespace kelvar {

class HookLists;
class Runner;

using EventStream = stream::Stream<event::EventPtr>;
using EventIterator = stream::Iterator<event::EventPtr>;

// Slots of a run's event stream.
inline constexpr size_t kRunStreamCapacity = 64;
// The step limit of an agent whose configured limit is below 1.
inline constexpr int64_t kDefaultMaxSteps = 100;
// The name of an agent configured without one.
inline constexpr std::string_view kDefaultAgentName = "kelvar_loop_agent";
// The description of an agent configured without one.
inline constexpr std::string_view kDefaultAgentDescription = "kelvar loop runtime";

// Takes one event of a run handed over by RunHere; false refuses it and every
// later event of the run.
using EventSink = std::function<bool(const event::EventPtr&)>;

// Edits the options of one run.
using RunOption = std::function<void(runtime::RunOptions*)>;

// Sets DisableModelUser: the run's model requests carry no user id.
RunOption WithDisableModelUser(bool disable);

// Sets the run's on_done callback (kelvar/runtime/run_options.h): `done` is
// called once, on the producer, when the run is over, even when the caller
// closed the iterator before that.
RunOption WithRunDone(std::function<void()> done);

class Agent {
 public:
  virtual ~Agent() = default;

  // The agent's name, or kDefaultAgentName when it has none.
  virtual std::string Name(const platform::cancel::Context& ctx) const = 0;

  // The agent's description, or kDefaultAgentDescription when it has none.
  virtual std::string Description(const platform::cancel::Context& ctx) const = 0;

  // Starts a run and returns its events. Never blocks and never fails: a run
  // that cannot start delivers one "error" event and ends its stream with the
  // same error ("model is required", "run input is required", "session_id is
  // required"). Null options are skipped.
  virtual std::shared_ptr<EventIterator> Run(const platform::cancel::Context& ctx,
                                             std::shared_ptr<const core::RunInput> input,
                                             const std::vector<RunOption>& options = {}) const = 0;

  // Carries out a run for a caller that acts on each event where it is
  // emitted: every event goes to `sink` on the emitting thread, one at a time
  // in the run's order, and a refused event ends the run's stream as Close
  // would. Returns the error the run's stream ended with (OK for a normal end
  // or a refusal). This form starts Run and drains its iterator on the
  // calling thread: it returns once the stream has ended, or with the
  // context's error as soon as `ctx` ends, never waiting for the producer.
  virtual platform::Status RunHere(const platform::cancel::Context& ctx, std::shared_ptr<const core::RunInput> input,
                                   const std::vector<RunOption>& options, const EventSink& sink) const;
};

// What New builds an agent from.
struct LoopAgentConfig {
  std::string id{};    // agent id: AgentInfo id, session_start's agent_id
  std::string name{};  // display name
  std::string description{};
  std::string kind{};
  std::string workspace_dir{};  // trimmed by New
  std::string skill_dir{};      // trimmed; "/skills" when blank
  std::string agent_dir{};      // trimmed; "/assets/companions" when blank
  std::string prompt_dir{};     // trimmed; "/assets/prompt" when blank
  std::string system_prompt{};  // kept as it is
  std::vector<std::string> prompt_sections{};
  int64_t max_steps = 0;                              // below 1 means kDefaultMaxSteps
  model::ModelPtr llm{};                              // required by every run
  std::vector<runtime::MiddlewarePtr> middlewares{};  // their order is the order of every hook call
};

class LoopAgent final : public Agent, public std::enable_shared_from_this<LoopAgent> {
  // Only New makes agents, so every agent is owned by a shared_ptr that its
  // runs can share.
  struct Key {
    explicit Key() = default;
  };
  friend std::shared_ptr<LoopAgent> MakeLoopAgent(LoopAgentConfig config);

 public:
  LoopAgent(Key, LoopAgentConfig config, std::shared_ptr<const HookLists> hooks);

  std::string Name(const platform::cancel::Context& ctx) const override;
  std::string Description(const platform::cancel::Context& ctx) const override;
  std::shared_ptr<EventIterator> Run(const platform::cancel::Context& ctx, std::shared_ptr<const core::RunInput> input,
                                     const std::vector<RunOption>& options = {}) const override;
  // Runs the producer on the calling thread, handing each event to `sink`
  // with no queue and no other thread between them, and returns once the run
  // is over, its on_done called; an ended `ctx` stops the run at its next
  // step or transfer, as it stops a run started by Run.
  platform::Status RunHere(const platform::cancel::Context& ctx, std::shared_ptr<const core::RunInput> input,
                           const std::vector<RunOption>& options, const EventSink& sink) const override;

  // The configuration as New normalised it.
  const LoopAgentConfig& config() const { return config_; }

 private:
  friend class Runner;
  const LoopAgentConfig config_;
  // The middlewares of config_, sorted once by the hooks they implement.
  const std::shared_ptr<const HookLists> hooks_;
};

// Builds an agent: directories trimmed (three of them defaulted when blank),
// lists copied, a step limit below 1 made kDefaultMaxSteps. Never fails.
std::shared_ptr<LoopAgent> MakeLoopAgent(LoopAgentConfig config);

}  // namespace kelvar

#endif  // KELVAR_AGENT_H_
