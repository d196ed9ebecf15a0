// -----------------------------------------------------------------------------
// File: contexts.h
// -----------------------------------------------------------------------------
//
// The records through which middleware hooks read and change an agent run:
// one `RunContext` per run, one `StepContext` and one `ModelContext` per step,
// one `ToolContext` per tool call, and the `ErrorContext` that error policies
// receive. The run loop builds them; hooks receive them by reference.
//
// Example (a before-model hook that adds a prompt section):
//
//   platform::Status BeforeModel(const Context&, ModelContext& mc) override {
//     mc.Run().state.prompt.sections.push_back("Answer briefly.");
//     mc.options.system = core::ModelSystemPrompt(&mc.Run().state);
//     return {};
//   }
//
// Ownership: the run's producer task owns every context. A step context
// points to its run context, model and tool contexts to their step context
// (`Step()` and `Run()` reach the outer records). A hook
// must not keep a reference beyond its call; a tool that works on after its
// call keeps only what its tool::Request shares (the run store and the
// emitter).
//
// Threads and locks:
//   * Run, step, model, before-tool, after-tool and run-end hooks run on the
//     producer, one at a time; they may change the fields marked so below.
//   * While a step's tools run, their tool tasks share the run and step
//     contexts with each other; the producer waits and changes nothing. Tool
//     tasks only read `RunContext::state`, `input` and the step's `tools`;
//     `StepContext::tool_mu` guards `StepInfo::tool_executions` and the error
//     policy's writes to `RunContext::run` (status, stop_reason, error) from
//     those tasks. Each tool task owns its own ToolContext.
//   * `local` (the run store) and `events` (the run's emitter) lock
//     themselves and may be used from any task.

#ifndef KELVAR_RUNTIME_CONTEXTS_H_
#define KELVAR_RUNTIME_CONTEXTS_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kelvar/core/input.h"
#include "kelvar/core/local_store.h"
#include "kelvar/core/message.h"
#include "kelvar/core/run.h"
#include "kelvar/core/state.h"
#include "kelvar/core/tool_call.h"
#include "kelvar/model/model.h"
#include "kelvar/runtime/decision.h"
#include "kelvar/tool/definition.h"
#include "kelvar/tool/registry.h"
#include "kelvar/tool/request.h"

namespace kelvar::runtime {

// Where hooks and tools send events: the run's emitter. Emit serialises all
// emission of a run and may be called from any thread, but never from an
// event hook or observer of the same run (see kelvar/run_emitter.h).
using EventEmitter = tool::EventEmitter;

struct RunContext {
  core::AgentInfo agent{};      // id, name, description, kind of the agent; nobody changes it
  std::string workspace_dir{};  // the agent's directories; nobody changes them
  std::string skill_dir{};
  std::string agent_dir{};
  std::string prompt_dir{};
  // The caller's input, shared (not copied); nobody changes it.
  std::shared_ptr<const core::RunInput> input{};
  // The conversation: hooks may change messages, prompt and data; the loop
  // appends the model's message and the tool messages.
  core::State state{};
  // The run record: the loop keeps it; hooks may set status and stop reason.
  core::RunInfo run{};
  // A store shared by the hooks and tools of this run only.
  std::shared_ptr<core::LocalStore> local{};
  // The run's emitter.
  std::shared_ptr<EventEmitter> events{};
  bool refresh_skill_metadata = false;  // from the run options
  bool disable_model_user = false;      // from the run options: requests carry no user id
};

struct StepContext {
  RunContext* run_context = nullptr;  // the run; never null while hooks run
  core::StepInfo step{};              // index from 1, times, attempt counters
  // This step's tools: empty at step start, filled by the tool configurers.
  std::unique_ptr<tool::Registry> tools{};
  // Guards step.tool_executions, and the run record's status, stop reason
  // and error, while the step's tool tasks run.
  std::mutex tool_mu;

  RunContext& Run() const { return *run_context; }
};

struct ModelContext {
  StepContext* step_context = nullptr;  // never null while hooks run
  // The messages to send: copies of the state's messages (sharing their
  // parts). Before-model hooks and interceptors may change them.
  std::vector<core::Message> input{};
  // The request options; before-model hooks and interceptors may change them.
  model::Options options{};
  // The answer of the innermost call on success (role "assistant", its parts,
  // no metadata); interceptors and after-model hooks may change it.
  core::Message output{};
  std::string finish_reason{};
  core::Usage usage{};
  int64_t attempt = 0;  // calls of the innermost invoker so far

  StepContext& Step() const { return *step_context; }
  RunContext& Run() const { return *step_context->run_context; }
};

struct ToolContext {
  StepContext* step_context = nullptr;  // never null while hooks run
  core::ToolCall call{};                // before-tool hooks and interceptors may change it
  // The tool of the call's name in the step's registry; null when none. A
  // null definition answers "tool not found: <name>".
  tool::DefinitionPtr definition{};
  // Set by the innermost call; interceptors and after-tool hooks may change
  // it; the loop commits it. Absent when the innermost call never ran.
  std::optional<core::ToolResult> result{};
  int64_t attempt = 0;  // calls of the innermost invoker so far

  StepContext& Step() const { return *step_context; }
  RunContext& Run() const { return *step_context->run_context; }
};

// What an error policy learns about a failure. Pointers are null where they
// do not apply: `step` outside steps, `model` outside model stages, `tool`
// outside tool stages.
struct ErrorContext {
  RunContext* run = nullptr;
  StepContext* step = nullptr;
  ModelContext* model = nullptr;
  ToolContext* tool = nullptr;
  Stage stage{};
};

}  // namespace kelvar::runtime

#endif  // KELVAR_RUNTIME_CONTEXTS_H_
