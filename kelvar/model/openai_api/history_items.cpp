/*
 * Caches the written request text of each message, per conversation, so that a call which repeats
 * an earlier call's leading messages reuses that text. Join first takes the lock and finds the
 * stored conversation sharing the longest prefix of equal role and parts, then copies that prefix.
 * It writes the remaining messages through the caller's append with the lock released. Newly
 * written messages extend the kept prefix up to the first message holding media. Join then retakes
 * the lock and stores the prefix in the slot whose first message matches, else in a new slot, else
 * in the least recently used one.
 */
#include "kelvar/model/openai_api/history_items.h"

#include <algorithm>
#include <utility>

#include "kelvar/event/builtin.h"

namespace kelvar::model::openai_api {
namespace {

// Media is detected by the dynamic type of each part, and such a message ends the prefix that can
// be kept.
bool HasMedia(const core::Message& message) {
  return std::any_of(message.parts.begin(), message.parts.end(), [](const event::EventPtr& part) {
    return dynamic_cast<const event::MediaEvent*>(part.get()) != nullptr;
  });
}

}  // namespace

// A capacity of zero is raised to one, so a full list always has a slot to give up.
HistoryItems::HistoryItems(size_t conversations) : capacity_(std::max<size_t>(conversations, 1)) {}

platform::Result<std::string> HistoryItems::Join(const std::vector<core::Message>& messages,
                                                 const AppendMessage& append) {
  std::vector<Kept> kept;
  kept.reserve(messages.size());
  {
    std::lock_guard lock(mu_);
    size_t best = 0;
    size_t from = 0;  // the conversation these messages continue, if any
    for (size_t c = 0; c < conversations_.size(); ++c) {
      const std::vector<Kept>& known = conversations_[c].messages;
      size_t n = 0;
      // Parts compare as vectors of shared pointers, so they match by identity: equal text held in
      // new event objects does not match.
      while (n < known.size() && n < messages.size() && known[n].role == messages[n].role &&
             known[n].parts == messages[n].parts) {
        ++n;
      }
      // The strict > keeps the earliest conversation on a tie. If two stored conversations each
      // match 3 messages, index 0 is chosen.
      if (n > best) {
        best = n;
        from = c;
      }
    }
    // Only shared pointers to the text are copied, so the reused text stays valid even if the slot
    // is replaced later.
    if (best > 0) kept.assign(conversations_[from].messages.begin(), conversations_[from].messages.begin() + best);
  }

  std::string joined;
  bool keep = true;
  for (size_t i = 0; i < messages.size(); ++i) {
    std::shared_ptr<const std::string> items;
    if (i < kept.size()) {
      items = kept[i].items;
    } else {
      auto text = std::make_shared<std::string>();
      // An error returns before the second lock is taken, so nothing from this call is stored.
      PLATFORM_RETURN_IF_ERROR(append(messages[i], text.get()));
      items = text;
      // Past a message that cannot be kept, the prefix ends.
      if (keep && !HasMedia(messages[i])) {
        kept.push_back(Kept{.role = messages[i].role, .parts = messages[i].parts, .items = items});
      } else {
        keep = false;
      }
    }
    // A message that wrote nothing adds no comma: user:a, then an empty skip, then assistant:b
    // join as "user:a,assistant:b".
    if (items->empty()) continue;
    if (!joined.empty()) joined.push_back(',');
    joined.append(*items);
  }

  // When nothing can be kept (no messages, or media in the first new message), the cache is left
  // as it was.
  if (kept.empty()) return joined;
  std::lock_guard lock(mu_);
  // The list may have changed while the lock was free; the entry is found
  // again by its first message, else the least recently used one makes room.
  auto same_start = [&](const Conversation& c) {
    return !c.messages.empty() && c.messages.front().parts == kept.front().parts;
  };
  auto slot = std::find_if(conversations_.begin(), conversations_.end(), same_start);
  if (slot == conversations_.end()) {
    if (conversations_.size() < capacity_) {
      slot = conversations_.emplace(conversations_.end());
    } else {
      // Eviction picks the smallest stamp. With capacity 2 holding a (used 3) and b (used 2), a
      // new c replaces b.
      slot = std::min_element(conversations_.begin(), conversations_.end(),
                              [](const Conversation& a, const Conversation& b) { return a.used < b.used; });
    }
  }
  slot->messages = std::move(kept);
  // The counter only grows, so each store gets a stamp newer than every other entry.
  slot->used = ++clock_;
  return joined;
}

}  // namespace kelvar::model::openai_api
