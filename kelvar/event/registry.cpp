/*
 * Keeps one process-wide map from event type strings to factories, filled in its constructor with
 * the built-in types, then the task tool's types, then the media-generation tool's types. The map
 * is built on the first call of Register or Get, both of which reach it through Instance. Register
 * goes to Add, which aborts the process on an empty type, an empty factory or a type already
 * present. Get goes to Make, which finds the factory under a shared lock, copies it, calls it
 * after the lock is released, and returns nullptr for an unknown type.
 */
#include "kelvar/event/registry.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "kelvar/event/builtin.h"
#include "kelvar/event/coding_job_events.h"
#include "kelvar/event/multimodal_creation_events.h"

namespace kelvar::event {
namespace {

// Flushes standard error before abort so the message is written out; the death tests match on this
// text.
[[noreturn]] void Die(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

// Each factory made here returns a new default-constructed E on every call, so two Gets never
// share an event.
template <typename E>
Factory FactoryOf() {
  return [] { return std::make_shared<E>(); };
}

class Registry {
 public:
  // Runs once, inside the first call to Instance; a kType repeated anywhere in this list would
  // abort the process on that first Register or Get.
  Registry() {
    Add(SessionStartEvent::kType, FactoryOf<SessionStartEvent>());
    Add(SessionEndEvent::kType, FactoryOf<SessionEndEvent>());
    Add(IterationStartEvent::kType, FactoryOf<IterationStartEvent>());
    Add(IterationEndEvent::kType, FactoryOf<IterationEndEvent>());
    Add(LLMRequestStartEvent::kType, FactoryOf<LLMRequestStartEvent>());
    Add(LLMRequestEndEvent::kType, FactoryOf<LLMRequestEndEvent>());
    Add(LLMUsageEvent::kType, FactoryOf<LLMUsageEvent>());
    Add(TextStartEvent::kType, FactoryOf<TextStartEvent>());
    Add(TextDeltaEvent::kType, FactoryOf<TextDeltaEvent>());
    Add(TextEndEvent::kType, FactoryOf<TextEndEvent>());
    Add(ToolStartEvent::kType, FactoryOf<ToolStartEvent>());
    Add(ToolEndEvent::kType, FactoryOf<ToolEndEvent>());
    Add(ToolResultEvent::kType, FactoryOf<ToolResultEvent>());
    Add(ToolErrorEvent::kType, FactoryOf<ToolErrorEvent>());
    Add(ToolCancelledEvent::kType, FactoryOf<ToolCancelledEvent>());
    Add(ErrorEvent::kType, FactoryOf<ErrorEvent>());
    Add(ContextOverflowEvent::kType, FactoryOf<ContextOverflowEvent>());
    Add(ContextCompactedEvent::kType, FactoryOf<ContextCompactedEvent>());
    Add(TextEvent::kType, FactoryOf<TextEvent>());
    Add(MediaEvent::kType, FactoryOf<MediaEvent>());
    Add(ToolCallEvent::kType, FactoryOf<ToolCallEvent>());
    // The task tool's and the media-generation tool's types, known before
    // any transcript that holds them is read.
    Add(CodingJobAcceptedEvent::kType, FactoryOf<CodingJobAcceptedEvent>());
    Add(CodingJobStatusEvent::kType, FactoryOf<CodingJobStatusEvent>());
    Add(CodingJobSucceededEvent::kType, FactoryOf<CodingJobSucceededEvent>());
    Add(CodingJobFailedEvent::kType, FactoryOf<CodingJobFailedEvent>());
    Add(CodingJobCancelledEvent::kType, FactoryOf<CodingJobCancelledEvent>());
    Add(MultimodalCreationInitEvent::kType, FactoryOf<MultimodalCreationInitEvent>());
    Add(MultimodalCreationStartEvent::kType, FactoryOf<MultimodalCreationStartEvent>());
    Add(MultimodalCreationProgressEvent::kType, FactoryOf<MultimodalCreationProgressEvent>());
    Add(MultimodalCreationEndEvent::kType, FactoryOf<MultimodalCreationEndEvent>());
    Add(MultimodalPromptsGuideEvent::kType, FactoryOf<MultimodalPromptsGuideEvent>());
    Add(MultimodalCreationUsageEvent::kType, FactoryOf<MultimodalCreationUsageEvent>());
  }

  // Checks the arguments before taking the lock. On a duplicate, emplace reports false and leaves
  // the factory already stored in place, so the first registration of a type wins until the
  // process aborts.
  void Add(std::string_view type, Factory factory) {
    if (type.empty()) Die("event type is required");
    if (!factory) Die("event factory is required");
    std::unique_lock lock(mu_);
    if (!factories_.emplace(std::string(type), std::move(factory)).second) {
      lock.unlock();
      Die("event already registered: " + std::string(type));
    }
  }

  // Copies the factory and calls it after the shared lock is released, so a slow factory does not
  // hold the lock and a factory that itself calls Register does not deadlock. An empty type finds
  // nothing, because Add never stores one.
  EventPtr Make(std::string_view type) const {
    Factory factory;
    {
      std::shared_lock lock(mu_);
      // The transparent std::less<> lets find take the string_view without building a std::string.
      auto it = factories_.find(type);
      if (it == factories_.end()) return nullptr;
      factory = it->second;
    }
    return factory();
  }

 private:
  mutable std::shared_mutex mu_;
  std::map<std::string, Factory, std::less<>> factories_;  // guarded by mu_
};

// Never destroyed: turn tasks may still read events while the process exits.
Registry& Instance() {
  // Function-local static initialization is thread-safe, so concurrent first calls build one
  // Registry. It is never deleted, so no destructor runs at exit.
  static Registry* registry = new Registry();
  return *registry;
}

}  // namespace

void Register(std::string_view type, Factory factory) { Instance().Add(type, std::move(factory)); }

EventPtr Get(std::string_view type) { return Instance().Make(type); }

}  // namespace kelvar::event
