// -----------------------------------------------------------------------------
// File: media_fakes.h
// -----------------------------------------------------------------------------
//
// Test doubles of the media tool's tests: the shared recording emitter, and
// a model whose whole answers a test scripts.
//
// Example:
//
//   auto events = std::make_shared<RecordingEmitter>();
//   ... run a call on another thread ...
//   ASSERT_TRUE(events->WaitFor("multimodal_creation_progress"));
//
// Both lock themselves: tool tasks emit and the model is called from any
// thread. For tests only.

#ifndef KELVAR_TESTING_MEDIA_FAKES_H_
#define KELVAR_TESTING_MEDIA_FAKES_H_

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kelvar/event/builtin.h"
#include "kelvar/event/envelope.h"
#include "kelvar/model/model.h"
#include "kelvar/testing/recording_emitter.h"
#include "kelvar/tool/request.h"

namespace kelvar::middleware::multimodel_tool::testing {

using kelvar::testing::RecordingEmitter;

// Answers every Chat with `answer` (or fails with `error` when set) and
// keeps the text of each question.
class ScriptedModel final : public model::Model {
 public:
  platform::Result<model::Response> Chat(const platform::cancel::Context&, const std::vector<core::Message>& messages,
                                         const std::vector<model::Option>& options) const override {
    std::lock_guard<std::mutex> lock(mu_);
    std::string question;
    for (const core::Message& m : messages) {
      question += m.role + ":";
      for (const event::EventPtr& part : m.parts) question += *event::EncodeEvent(part);
    }
    questions_.push_back(question + " options=" + std::to_string(options.size()));
    if (!error.empty()) return platform::Error(error);
    model::Response response;
    response.message.role = "assistant";
    response.message.parts.push_back(std::make_shared<event::TextEvent>(answer));
    return response;
  }

  platform::Result<std::unique_ptr<model::EventReader>> ChatStream(const platform::cancel::Context&,
                                                                   const std::vector<core::Message>&,
                                                                   const std::vector<model::Option>&) const override {
    return platform::Error("not scripted");
  }

  model::ModelConfig Config() const override { return {}; }

  std::vector<std::string> Questions() const {
    std::lock_guard<std::mutex> lock(mu_);
    return questions_;
  }

  std::string answer;
  std::string error;

 private:
  mutable std::mutex mu_;
  mutable std::vector<std::string> questions_;
};

}  // namespace kelvar::middleware::multimodel_tool::testing

#endif  // KELVAR_TESTING_MEDIA_FAKES_H_
