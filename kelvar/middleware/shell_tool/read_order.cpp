/*
 * Expect appends entries in call order under mu_. Claim hands a Turn the entry's index and a
 * shared_ptr that keeps the ReadOrder alive. Await blocks on ended_cv_ until every earlier entry
 * of the same session has ended or the context is done. Ending a Turn marks its entry and wakes
 * all waiters.
 */
#include "kelvar/middleware/shell_tool/read_order.h"

#include <utility>

namespace kelvar::middleware::shell_tool {

void ReadOrder::Expect(std::string call_id, std::string session_id) {
  std::lock_guard<std::mutex> lock(mu_);
  entries_.push_back(Entry{.call_id = std::move(call_id), .session_id = std::move(session_id)});
}

ReadOrder::Turn ReadOrder::Claim(std::string_view call_id) {
  std::lock_guard<std::mutex> lock(mu_);
  for (size_t i = 0; i < entries_.size(); ++i) {
    // The claimed flag makes calls that share an id get successive entries.
    if (entries_[i].call_id == call_id && !entries_[i].claimed) {
      entries_[i].claimed = true;
      // shared_from_this needs the ReadOrder to be owned by a shared_ptr.
      return Turn(shared_from_this(), i);
    }
  }
  return Turn();
}

bool ReadOrder::EarlierEnded(size_t index) const {
  // An entry never claimed is never ended, so later reads of its session wait until their context
  // ends.
  for (size_t i = 0; i < index; ++i) {
    if (!entries_[i].ended && entries_[i].session_id == entries_[index].session_id) return false;
  }
  return true;
}

ReadOrder::Turn::Turn(Turn&& other) noexcept : order_(std::exchange(other.order_, nullptr)), index_(other.index_) {}

ReadOrder::Turn& ReadOrder::Turn::operator=(Turn&& other) noexcept {
  if (this != &other) {
    // This turn ends before it takes over the other's, so its entry is not left unended.
    End();
    order_ = std::exchange(other.order_, nullptr);
    index_ = other.index_;
  }
  return *this;
}

ReadOrder::Turn::~Turn() { End(); }

void ReadOrder::Turn::End() {
  if (!order_) return;
  {
    std::lock_guard<std::mutex> lock(order_->mu_);
    order_->entries_[index_].ended = true;
  }
  // notify_all, because waiters with different indexes each recheck their own predicate.
  order_->ended_cv_.notify_all();
  order_.reset();
}

bool ReadOrder::Turn::Await(const platform::cancel::Context& ctx) const {
  if (!order_) return true;
  const ReadOrder& order = *order_;
  // Declared before the lock, so it goes after it: its callback takes the
  // lock, and removing it waits for a callback under way.
  platform::cancel::Registration wake = ctx.OnDone([&order] {
    std::lock_guard<std::mutex> lock(order.mu_);
    order.ended_cv_.notify_all();
  });
  std::unique_lock<std::mutex> lock(order.mu_);
  order.ended_cv_.wait(lock, [&] { return ctx.Done() || order.EarlierEnded(index_); });
  // The predicate is evaluated again so that a turn that came just as ctx ended still reports
  // true.
  return order.EarlierEnded(index_);
}

}  // namespace kelvar::middleware::shell_tool
