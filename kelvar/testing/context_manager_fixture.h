// -----------------------------------------------------------------------------
// File: context_manager_fixture.h
// -----------------------------------------------------------------------------
//
// Test helpers of the context manager: message builders, a model whose
// answers a test scripts, an emitter that records (and may refuse) events,
// and the contexts of one step of a run.
//
// Example:
//
//   StepFixture f;
//   f.run.state.messages = {User("hi"), Assistant({Call("a", "ls")}), ToolAnswer("a", "ok")};
//   ApplyContextView(f.model);
//
// For tests only; single-threaded.

#ifndef KELVAR_TESTING_CONTEXT_MANAGER_FIXTURE_H_
#define KELVAR_TESTING_CONTEXT_MANAGER_FIXTURE_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kelvar/core/local_store.h"
#include "kelvar/core/message.h"
#include "kelvar/event/builtin.h"
#include "kelvar/event/envelope.h"
#include "kelvar/model/model.h"
#include "kelvar/runtime/contexts.h"

namespace kelvar::middleware::context_manager::testing {

inline core::Message Msg(std::string_view role, std::vector<event::EventPtr> parts) {
  core::Message m;
  m.role = std::string(role);
  m.parts = std::move(parts);
  return m;
}

inline core::Message User(std::string text) {
  return Msg(core::kRoleUser, {std::make_shared<event::TextEvent>(std::move(text))});
}

inline event::EventPtr Call(std::string id, std::string name = "tool", std::string args = "{}") {
  return std::make_shared<event::ToolCallEvent>(std::move(id), std::move(name), std::move(args));
}

inline core::Message Assistant(std::vector<event::EventPtr> calls, std::string text = "") {
  if (!text.empty()) calls.insert(calls.begin(), std::make_shared<event::TextEvent>(std::move(text)));
  return Msg(core::kRoleAssistant, std::move(calls));
}

inline core::Message ToolAnswer(std::string id, std::string result = "ok", std::string name = "tool") {
  return Msg(core::kRoleTool,
             {std::make_shared<event::ToolResultEvent>(std::move(id), std::move(name), std::move(result), "")});
}

// The envelope of every part of every message, one message per line.
inline std::string Dump(const std::vector<core::Message>& messages) {
  std::string out;
  for (const core::Message& m : messages) {
    auto line = m.EncodeJson();
    out += line.ok() ? *line : line.error().text();
    out += '\n';
  }
  return out;
}

// Records every event; refuses them with `fail_with` when that is set.
class RecordingEmitter final : public runtime::EventEmitter {
 public:
  platform::Status Emit(const platform::cancel::Context&, event::EventPtr e) override {
    if (fail_with) return platform::Error(*fail_with);
    events.push_back(std::move(e));
    return {};
  }
  std::vector<std::string> Envelopes() const {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(event::EncodeEvent(e).value_or("?"));
    return out;
  }
  std::vector<event::EventPtr> events;
  std::optional<std::string> fail_with;
};

// Answers Chat from `answer`, recording what it was asked.
class ScriptedModel final : public model::Model {
 public:
  using Answer = std::function<platform::Result<model::Response>(const std::vector<core::Message>&)>;

  explicit ScriptedModel(Answer answer) : answer_(std::move(answer)) {}

  // A model that always answers `text`.
  static std::shared_ptr<ScriptedModel> Saying(const std::string& text) {
    return std::make_shared<ScriptedModel>(
        [text](const std::vector<core::Message>&) -> platform::Result<model::Response> {
          model::Response r;
          r.message = Msg(core::kRoleAssistant, {std::make_shared<event::TextEvent>(text)});
          return r;
        });
  }

  platform::Result<model::Response> Chat(const platform::cancel::Context&, const std::vector<core::Message>& messages,
                                         const std::vector<model::Option>& options) const override {
    requests.push_back(messages);
    request_options.push_back(model::BuildOptions(options));
    return answer_(messages);
  }
  platform::Result<std::unique_ptr<model::EventReader>> ChatStream(const platform::cancel::Context&,
                                                                   const std::vector<core::Message>&,
                                                                   const std::vector<model::Option>&) const override {
    return platform::Error("ChatStream is not scripted");
  }
  model::ModelConfig Config() const override { return {}; }

  mutable std::vector<std::vector<core::Message>> requests;
  mutable std::vector<model::Options> request_options;

 private:
  Answer answer_;
};

// The contexts of step 1 of a run with a fresh run store and a recording
// emitter.
struct StepFixture {
  StepFixture() {
    run.local = std::make_shared<core::MapLocalStore>();
    run.events = emitter;
    step.run_context = &run;
    step.step.index = 1;
    model.step_context = &step;
  }

  std::shared_ptr<RecordingEmitter> emitter = std::make_shared<RecordingEmitter>();
  runtime::RunContext run;
  runtime::StepContext step;
  runtime::ModelContext model;
};

}  // namespace kelvar::middleware::context_manager::testing

#endif  // KELVAR_TESTING_CONTEXT_MANAGER_FIXTURE_H_
