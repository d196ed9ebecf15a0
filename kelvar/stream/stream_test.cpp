#include "kelvar/stream/stream.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace kelvar::stream {
namespace {

using platform::cancel::Background;
using platform::cancel::WithCancel;

// Drains `s` until it ends; returns the items and the end error text ("" for
// a normal end).
std::pair<std::vector<int>, std::string> Drain(Stream<int>& s) {
  std::vector<int> items;
  for (;;) {
    auto next = s.Next(Background());
    if (!next.ok()) return {items, next.error().text()};
    if (!next->has_value()) return {items, ""};
    items.push_back(**next);
  }
}

// Spins (yielding) until `cond` holds; a generous guard fails the test rather
// than hanging it.
template <typename F>
void WaitUntil(F cond) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!cond()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "condition never held";
    std::this_thread::yield();
  }
}

TEST(StreamTest, DeliversInOrderAndKeepsItemsQueuedBeforeTheEnd) {
  Stream<int> s(4);
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(s.Send(Background(), i));
  s.End(platform::Error("boom"));
  EXPECT_FALSE(s.Send(Background(), 4));
  auto [items, err] = Drain(s);
  EXPECT_EQ(items, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(err, "boom");
  // The end stays reported on every later call.
  EXPECT_EQ(Drain(s).second, "boom");
}

TEST(StreamTest, AReceiverTakesEachItemOnTheSenderUntilItRefusesOne) {
  std::vector<int> taken;
  Stream<int> s([&taken](const int& item) {
    taken.push_back(item);
    return item != 2;
  });
  EXPECT_TRUE(s.Send(Background(), 1));
  EXPECT_EQ(taken, std::vector<int>{1});  // taken before Send returned
  EXPECT_FALSE(s.Pending());
  EXPECT_FALSE(s.Send(Background(), 2));
  // The refusal ended the stream: nothing more reaches the receiver, and
  // the end is a normal one.
  EXPECT_FALSE(s.Send(Background(), 3));
  EXPECT_EQ(taken, (std::vector<int>{1, 2}));
  EXPECT_TRUE(s.Closed());
  s.End(platform::Error("late"));
  EXPECT_EQ(Drain(s), (std::pair<std::vector<int>, std::string>{{}, ""}));

  // Nothing is handed over after End, and the end error is kept.
  std::vector<int> none;
  Stream<int> ended([&none](const int& item) {
    none.push_back(item);
    return true;
  });
  ended.End(platform::Error("boom"));
  EXPECT_FALSE(ended.Send(Background(), 1));
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(Drain(ended).second, "boom");
}

TEST(StreamTest, PendingTellsWhetherAnItemIsQueued) {
  Stream<int> s(4);
  EXPECT_FALSE(s.Pending());
  ASSERT_TRUE(s.Send(Background(), 1));
  ASSERT_TRUE(s.Send(Background(), 2));
  EXPECT_TRUE(s.Pending());
  ASSERT_TRUE(s.Next(Background()).ok());
  EXPECT_TRUE(s.Pending());
  // Items queued before the end still count; the end alone does not.
  s.End(std::nullopt);
  EXPECT_TRUE(s.Pending());
  ASSERT_TRUE(s.Next(Background()).ok());
  EXPECT_FALSE(s.Pending());
}

TEST(StreamTest, FirstEndWinsAndCloseHidesTheProducersError) {
  struct Case {
    const char* name;
    bool close_first;
    std::string want;
  } cases[] = {
      {"two ends keep the first error", false, "first"},
      {"a reader's close hides the later error", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Stream<int> s(1);
    if (c.close_first) {
      EXPECT_TRUE(s.Close().ok());
    } else {
      s.End(platform::Error("first"));
    }
    s.End(platform::Error("second"));
    EXPECT_TRUE(s.Closed());
    EXPECT_EQ(Drain(s).second, c.want);
  }
}

TEST(StreamTest, ReadersCloseWakesASenderBlockedOnAFullQueue) {
  Stream<int> s(1);
  ASSERT_TRUE(s.Send(Background(), 1));
  std::atomic<int> sent{-1};
  std::thread producer([&] { sent = s.Send(Background(), 2) ? 1 : 0; });
  // Close must not wait for the blocked sender; the sender then gives up.
  std::this_thread::yield();
  EXPECT_TRUE(s.Close().ok());
  producer.join();
  EXPECT_EQ(sent.load(), 0);
}

TEST(StreamTest, CancellationWakesABlockedSenderAndReader) {
  Stream<int> full(1);
  ASSERT_TRUE(full.Send(Background(), 1));
  Stream<int> empty(1);
  auto [ctx, cancel] = WithCancel(Background());
  std::atomic<int> sent{-1};
  std::string read_err;
  std::thread sender([&, ctx = ctx] { sent = full.Send(ctx, 2) ? 1 : 0; });
  std::thread reader([&, ctx = ctx] {
    auto next = empty.Next(ctx);
    read_err = next.ok() ? "no error" : next.error().text();
  });
  cancel();
  sender.join();
  reader.join();
  EXPECT_EQ(sent.load(), 0);
  EXPECT_EQ(read_err, "context canceled");
  // A queued item is still handed out with an ended context.
  auto next = full.Next(ctx);
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(**next, 1);
}

TEST(StreamTest, EndWakesAWaitingReader) {
  Stream<int> s(2);
  std::string err = "unset";
  std::atomic<bool> started{false};
  std::thread reader([&] {
    started = true;
    err = Drain(s).second;
  });
  WaitUntil([&] { return started.load(); });
  s.End(platform::Error("done"));
  reader.join();
  EXPECT_EQ(err, "done");
}

// An iterator that has only Next and Pending, so NextBatch is the base's.
class PlainIterator final : public Iterator<int> {
 public:
  explicit PlainIterator(Stream<int>& s) : s_(s) {}
  platform::Result<std::optional<int>> Next(const platform::cancel::Context& ctx) override { return s_.Next(ctx); }
  platform::Status Close() override { return s_.Close(); }
  bool Pending() const override { return s_.Pending(); }

 private:
  Stream<int>& s_;
};

TEST(StreamTest, NextBatchTakesEverythingQueuedThenTheEnd) {
  for (bool plain : {false, true}) {
    Stream<int> s(3);
    PlainIterator wrapper(s);
    Iterator<int>& it = plain ? static_cast<Iterator<int>&>(wrapper) : s;
    // The ring wraps: two items taken, three more queued over the seam.
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(s.Send(Background(), i));
    std::vector<int> got;
    ASSERT_TRUE(it.Next(Background()).ok());
    ASSERT_TRUE(it.Next(Background()).ok());
    ASSERT_TRUE(s.Send(Background(), 4));
    ASSERT_TRUE(s.Send(Background(), 5));
    auto batch = it.NextBatch(Background(), &got);
    ASSERT_TRUE(batch.ok());
    EXPECT_TRUE(*batch);
    EXPECT_EQ(got, (std::vector<int>{3, 4, 5})) << plain;
    // Freed slots take three more without waiting.
    for (int i = 6; i <= 8; ++i) ASSERT_TRUE(s.Send(Background(), i));
    s.End(std::nullopt);
    got.clear();
    ASSERT_TRUE(*it.NextBatch(Background(), &got));
    EXPECT_EQ(got, (std::vector<int>{6, 7, 8})) << plain;
    got.clear();
    batch = it.NextBatch(Background(), &got);
    ASSERT_TRUE(batch.ok());
    EXPECT_FALSE(*batch) << plain;
    EXPECT_TRUE(got.empty());
  }
}

TEST(StreamTest, NextBatchWaitsAndReportsTheEndErrorOrTheContext) {
  Stream<int> s(4);
  std::vector<int> got;
  std::thread producer([&] {
    s.Send(Background(), 1);
    s.End(platform::Error("boom"));
  });
  // The item comes first, the end error on the next call.
  auto first = s.NextBatch(Background(), &got);
  producer.join();
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(got, std::vector<int>{1});
  auto end = s.NextBatch(Background(), &got);
  ASSERT_FALSE(end.ok());
  EXPECT_EQ(end.error().text(), "boom");

  Stream<int> idle(1);
  auto [ctx, cancel] = WithCancel(Background());
  std::string err;
  std::thread reader([&, ctx = ctx] {
    std::vector<int> none;
    auto next = idle.NextBatch(ctx, &none);
    err = next.ok() ? "no error" : next.error().text();
  });
  cancel();
  reader.join();
  EXPECT_EQ(err, "context canceled");
}

TEST(StreamTest, ManySendersOneReaderLoseNothingAndKeepEachSendersOrder) {
  constexpr int kSenders = 4;
  constexpr int kPerSender = 1000;
  Stream<int> s(3);
  std::vector<std::thread> senders;
  for (int t = 0; t < kSenders; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kPerSender; ++i) ASSERT_TRUE(s.Send(Background(), t * kPerSender + i));
    });
  }
  std::thread closer([&] {
    for (auto& t : senders) t.join();
    s.End(std::nullopt);
  });
  auto [items, err] = Drain(s);
  closer.join();
  EXPECT_EQ(err, "");
  ASSERT_EQ(items.size(), size_t{kSenders * kPerSender});
  std::vector<int> last(kSenders, -1);
  for (int v : items) {
    int t = v / kPerSender;
    EXPECT_GT(v, last[t]);
    last[t] = v;
  }
}

}  // namespace
}  // namespace kelvar::stream
