// -----------------------------------------------------------------------------
// File: memory_messages.h
// -----------------------------------------------------------------------------
//
// Test helpers of the memory manager: a conversation message written in one
// short call.
//
// Example:
//
//   std::vector<core::Message> history = {Say("user", "hi"), Say("assistant", "hello")};
//
// For tests only.

#ifndef KELVAR_TESTING_MEMORY_MESSAGES_H_
#define KELVAR_TESTING_MEMORY_MESSAGES_H_

#include <memory>
#include <string>
#include <utility>

#include "kelvar/core/message.h"
#include "kelvar/event/builtin.h"

namespace kelvar::middleware::memory_manager::testing {

// A message of `role` with the one text part `text`.
inline core::Message Say(std::string role, std::string text) {
  return core::Message{.role = std::move(role), .parts = {std::make_shared<event::TextEvent>(std::move(text))}};
}

}  // namespace kelvar::middleware::memory_manager::testing

#endif  // KELVAR_TESTING_MEMORY_MESSAGES_H_
