// -----------------------------------------------------------------------------
// File: stream.h
// -----------------------------------------------------------------------------
//
// A bounded first-in-first-out queue between one producer task (which may be
// fed from several threads) and one reader, ended once with an optional
// error. A run of the agent hands its caller such a stream as an `Iterator`
// over the run's events.
//
// Example:
//
//   auto events = stream::MakeStream<event::EventPtr>(64);
//   std::thread producer([events] {
//     events->Send(ctx, std::make_shared<event::TextEvent>("hi"));
//     events->End(std::nullopt);
//   });
//   for (;;) {
//     auto next = events->Next(ctx);
//     if (!next.ok()) break;           // the producer's error or ctx's end
//     if (!next->has_value()) break;   // a normal end
//     Handle(**next);
//   }
//
// Semantics:
//   * Send queues when a slot is free, else waits for a slot, the end of the
//     stream or the end of its context. Nothing is queued after End returned.
//   * Items queued before the end are still delivered after it.
//   * The first End wins; later Ends (and Close) change nothing. End never
//     waits for a sender or a reader, and wakes all of them.
//
// A stream may instead hand each item straight to a receiver on the sending
// thread (Stream(Receiver)): nothing is queued and nobody is woken; the
// receiver refusing an item ends the stream. Such a stream has no reader:
// Next and NextBatch report its end only.
//
// Threads: every operation is thread-safe. One mutex guards the queue,
// `closed_` and `err_`; it is never held while a caller waits (waiting
// releases it), so End and Close never block behind a waiting Send or Next.
// Next is meant for one reader at a time. A receiver is called under the
// mutex, one item at a time, and never after End.

#ifndef KELVAR_STREAM_STREAM_H_
#define KELVAR_STREAM_STREAM_H_

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/cancel/context.h"
#include "platform/error.h"
#include "platform/result.h"

namespace kelvar::stream {

// The reader's view of a stream.
template <typename T>
class Iterator {
 public:
  virtual ~Iterator() = default;

  // The next item; nullopt when the stream ended normally and nothing is left;
  // the stream's end error when it ended with one and nothing is left; the
  // context's error when `ctx` ends first. A queued item is returned even when
  // `ctx` has ended at the same moment.
  virtual platform::Result<std::optional<T>> Next(const platform::cancel::Context& ctx) = 0;

  // Ends the stream without error; its producer's later end error is then
  // never reported. Always OK.
  virtual platform::Status Close() = 0;

  // True when an item is queued, so that Next would return it at once. A
  // reader uses it to gather what is ready before acting on it; an iterator
  // that cannot tell says false.
  virtual bool Pending() const { return false; }

  // Appends to `*out` the next item and every item queued behind it, waiting
  // for the first as Next does: true then; false when the stream ended
  // normally and nothing is left; Next's errors otherwise, with nothing
  // appended. A reader that takes what is ready in one go acts once per
  // wake-up instead of once per item.
  virtual platform::Result<bool> NextBatch(const platform::cancel::Context& ctx, std::vector<T>* out) {
    auto next = Next(ctx);
    if (!next.ok()) return next.error();
    if (!next->has_value()) return false;
    out->push_back(std::move(**next));
    while (Pending()) {
      auto more = Next(ctx);
      if (!more.ok() || !more->has_value()) break;  // not reached: a pending item is always returned
      out->push_back(std::move(**more));
    }
    return true;
  }
};

template <typename T>
class Stream final : public Iterator<T> {
 public:
  // Takes a sent item on the sender's thread; false refuses it.
  using Receiver = std::function<bool(const T&)>;

  // A stream with `capacity` slots; a capacity below 1 gives 1.
  explicit Stream(size_t capacity) : slots_(capacity < 1 ? 1 : capacity) {}
  // A stream that hands every item to `receiver` as it is sent: Send returns
  // what the receiver returned, and a refused item ends the stream without
  // error, so later Sends fail as after Close.
  explicit Stream(Receiver receiver) : receiver_(std::move(receiver)) {}
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Queues `item`; false when the stream was closed before a slot freed or
  // `ctx` ended first (the item is then dropped).
  bool Send(const platform::cancel::Context& ctx, T item) {
    if (receiver_) return Hand(item);
    {
      std::unique_lock<std::mutex> lock(mu_);
      if (closed_) return false;
      if (count_ < slots_.size()) {
        Push(std::move(item), lock);
        return true;
      }
    }
    // The registration is destroyed after the lock below is released, so a
    // running callback never waits for a lock this thread holds.
    platform::cancel::Registration wake = ctx.OnDone([this] { WakeAll(); });
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      if (closed_) return false;
      if (count_ < slots_.size()) {
        Push(std::move(item), lock);
        return true;
      }
      if (ctx.Done()) return false;
      not_full_.wait(lock);
    }
  }

  // Ends the stream with `err` (nullopt for a normal end); only the first
  // call counts.
  void End(std::optional<platform::Error> err) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (closed_) return;
      closed_ = true;
      err_ = std::move(err);
    }
    not_full_.notify_all();
    not_empty_.notify_all();
  }

  platform::Result<std::optional<T>> Next(const platform::cancel::Context& ctx) override {
    {
      std::unique_lock<std::mutex> lock(mu_);
      if (auto ready = TakeLocked(ctx, lock)) return std::move(*ready);
    }
    platform::cancel::Registration wake = ctx.OnDone([this] { WakeAll(); });
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      if (auto ready = TakeLocked(ctx, lock)) return std::move(*ready);
      not_empty_.wait(lock);
    }
  }

  platform::Result<bool> NextBatch(const platform::cancel::Context& ctx, std::vector<T>* out) override {
    {
      std::unique_lock<std::mutex> lock(mu_);
      if (auto ready = TakeAllLocked(ctx, out, lock)) return std::move(*ready);
    }
    platform::cancel::Registration wake = ctx.OnDone([this] { WakeAll(); });
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      if (auto ready = TakeAllLocked(ctx, out, lock)) return std::move(*ready);
      not_empty_.wait(lock);
    }
  }

  platform::Status Close() override {
    End(std::nullopt);
    return platform::OkStatus();
  }

  bool Pending() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return count_ > 0;
  }

  // True once End or Close was called.
  bool Closed() const {
    std::lock_guard<std::mutex> lock(mu_);
    return closed_;
  }

 private:
  using NextResult = platform::Result<std::optional<T>>;

  // The outcome of Next when it need not wait: an item, the end, or the end
  // of `ctx`. Called with `lock` held; taking an item releases it before
  // waking a sender, so the sender does not wake into a held lock.
  std::optional<NextResult> TakeLocked(const platform::cancel::Context& ctx, std::unique_lock<std::mutex>& lock) {
    if (count_ > 0) {
      T item = std::move(slots_[head_]);
      slots_[head_] = T();
      head_ = (head_ + 1) % slots_.size();
      --count_;
      lock.unlock();
      not_full_.notify_one();
      return NextResult(std::optional<T>(std::move(item)));
    }
    if (closed_) {
      if (err_) return NextResult(*err_);
      return NextResult(std::optional<T>());
    }
    if (ctx.Done()) return NextResult(*ctx.Err());
    return std::nullopt;
  }

  // NextBatch's outcome when it need not wait, as TakeLocked's; taking
  // items releases the lock and wakes every sender, since several slots may
  // have freed.
  std::optional<platform::Result<bool>> TakeAllLocked(const platform::cancel::Context& ctx, std::vector<T>* out,
                                                      std::unique_lock<std::mutex>& lock) {
    if (count_ > 0) {
      for (; count_ > 0; --count_) {
        out->push_back(std::move(slots_[head_]));
        slots_[head_] = T();
        head_ = (head_ + 1) % slots_.size();
      }
      lock.unlock();
      not_full_.notify_all();
      return platform::Result<bool>(true);
    }
    if (closed_) {
      if (err_) return platform::Result<bool>(*err_);
      return platform::Result<bool>(false);
    }
    if (ctx.Done()) return platform::Result<bool>(*ctx.Err());
    return std::nullopt;
  }

  // Queues `item`; called with `lock` held and a slot free. Releases the lock
  // before waking the reader.
  void Push(T item, std::unique_lock<std::mutex>& lock) {
    slots_[(head_ + count_) % slots_.size()] = std::move(item);
    ++count_;
    lock.unlock();
    not_empty_.notify_one();
  }

  // Send of a stream with a receiver.
  bool Hand(const T& item) {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return false;
    if (receiver_(item)) return true;
    closed_ = true;
    return false;
  }

  // Wakes every waiter so that it re-checks its context.
  void WakeAll() {
    std::lock_guard<std::mutex> lock(mu_);
    not_full_.notify_all();
    not_empty_.notify_all();
  }

  mutable std::mutex mu_;
  std::condition_variable not_full_;    // senders wait here
  std::condition_variable not_empty_;   // the reader waits here
  const Receiver receiver_;             // null for a queueing stream
  std::vector<T> slots_;                // ring buffer; guarded by mu_; empty with a receiver
  size_t head_ = 0;                     // guarded by mu_
  size_t count_ = 0;                    // guarded by mu_
  bool closed_ = false;                 // guarded by mu_
  std::optional<platform::Error> err_;  // guarded by mu_
};

// A new stream with `capacity` slots, shared by its producer and its reader.
template <typename T>
std::shared_ptr<Stream<T>> MakeStream(size_t capacity) {
  return std::make_shared<Stream<T>>(capacity);
}

}  // namespace kelvar::stream

#endif  // KELVAR_STREAM_STREAM_H_
