// -----------------------------------------------------------------------------
// File: history_items.h
// -----------------------------------------------------------------------------
//
// Keeps the request text of recent conversations, so that a call whose
// messages begin with those of an earlier call writes only the messages that
// follow. A session's history only grows between compactions, and its
// messages share their (immutable) parts from call to call: the same parts
// in the same order are the same text. A compacted history has new parts and
// is written anew.
//
// Example (in a protocol's body builder):
//
//   auto items = client->history().Join(messages, [&](const core::Message& m, std::string* out) {
//     return AppendItems(out, m);   // the message's items, comma-separated, or nothing
//   });
//   if (!items.ok()) return items.error();
//   body.append(*items);
//
// Messages with media are written every time and never kept: their text
// depends on what their URLs hold at the time of the call.
//
// Threads: thread-safe; the lock is not held while messages are written.

#ifndef KELVAR_MODEL_OPENAI_API_HISTORY_ITEMS_H_
#define KELVAR_MODEL_OPENAI_API_HISTORY_ITEMS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kelvar/core/message.h"
#include "platform/result.h"

namespace kelvar::model::openai_api {

class HistoryItems {
 public:
  // Appends the items of one message to `*out`, comma-separated; nothing for
  // a message left out of the request.
  using AppendMessage = std::function<platform::Status(const core::Message&, std::string*)>;

  // At most `conversations` histories are kept; the one used least recently
  // gives way.
  explicit HistoryItems(size_t conversations = kConversations);

  // The items of all `messages`, comma-separated, as `append` writes them;
  // the first error of `append` (nothing is kept then).
  platform::Result<std::string> Join(const std::vector<core::Message>& messages, const AppendMessage& append);

 private:
  static constexpr size_t kConversations = 16;

  struct Kept {
    core::Role role;
    std::vector<event::EventPtr> parts;  // held, so that their addresses stay theirs
    std::shared_ptr<const std::string> items;
  };
  struct Conversation {
    std::vector<Kept> messages;
    uint64_t used = 0;
  };

  const size_t capacity_;
  std::mutex mu_;
  std::vector<Conversation> conversations_;  // guarded by mu_
  uint64_t clock_ = 0;                       // guarded by mu_
};

}  // namespace kelvar::model::openai_api

#endif  // KELVAR_MODEL_OPENAI_API_HISTORY_ITEMS_H_
