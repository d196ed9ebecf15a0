// -----------------------------------------------------------------------------
// File: recording_emitter.h
// -----------------------------------------------------------------------------
//
// An event emitter for tool tests: it keeps every event a tool emits as its
// envelope text, refuses the events of one type when told (as a closed run
// stream would), and lets a test wait for an event instead of for time.
//
// Example:
//
//   auto events = std::make_shared<RecordingEmitter>();
//   ... run a call that emits through `events` on another thread ...
//   ASSERT_TRUE(events->WaitFor("coding_job_started"));
//
// Locks itself: tool tasks emit from any thread. For tests only.

#ifndef KELVAR_TESTING_RECORDING_EMITTER_H_
#define KELVAR_TESTING_RECORDING_EMITTER_H_

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kelvar/event/envelope.h"
#include "kelvar/tool/request.h"

namespace kelvar::testing {

class RecordingEmitter final : public tool::EventEmitter {
 public:
  platform::Status Emit(const platform::cancel::Context&, event::EventPtr e) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (e->Name() == refuse_) return platform::Error("stream closed");
    lines_.push_back(*event::EncodeEvent(e));
    types_.emplace_back(e->Name());
    cv_.notify_all();
    return {};
  }

  // Events of `type` are refused with "stream closed" from now on.
  void Refuse(std::string type) {
    std::lock_guard<std::mutex> lock(mu_);
    refuse_ = std::move(type);
  }

  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }
  std::vector<std::string> Types() const {
    std::lock_guard<std::mutex> lock(mu_);
    return types_;
  }

  // Waits until an event of `type` has come; false when none comes at all.
  bool WaitFor(const std::string& type) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] {
      for (const std::string& t : types_) {
        if (t == type) return true;
      }
      return false;
    });
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::string refuse_;
  std::vector<std::string> lines_;
  std::vector<std::string> types_;
};

}  // namespace kelvar::testing

#endif  // KELVAR_TESTING_RECORDING_EMITTER_H_
