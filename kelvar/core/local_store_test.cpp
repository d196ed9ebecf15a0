/*
 * Tests MapLocalStore. One test walks Set, Get, Delete and Keys through a replaced value, an
 * ignored empty key and absent keys; the other drives the store from four threads at once.
 */
#include "kelvar/core/local_store.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace kelvar::core {
namespace {

TEST(MapLocalStoreTest, SetGetDeleteKeys) {
  MapLocalStore store;
  EXPECT_FALSE(store.Get("missing").has_value());
  EXPECT_TRUE(store.Keys().empty());

  store.Set(kRunEndHooksExecutedKey, true);
  store.Set("count", int64_t{1});
  store.Set("count", int64_t{2});
  // Set drops the empty key, so Keys below lists only two entries.
  store.Set("", std::string("ignored"));

  auto done = store.Get(kRunEndHooksExecutedKey);
  ASSERT_TRUE(done.has_value());
  EXPECT_TRUE(std::any_cast<bool>(*done));
  EXPECT_EQ(std::any_cast<int64_t>(*store.Get("count")), 2);
  EXPECT_FALSE(store.Get("").has_value());
  // Keys comes back sorted: '_' (0x5F) sorts before 'c' (0x63) in byte order.
  EXPECT_EQ(store.Keys(), (std::vector<std::string>{"_kelvar_run_end_hooks_executed", "count"}));

  store.Delete("count");
  store.Delete("never");
  EXPECT_FALSE(store.Get("count").has_value());
  EXPECT_EQ(store.Keys().size(), 1u);
}

// Tool tasks of one step share the store; concurrent writers and readers must
// neither lose writes nor crash.
TEST(MapLocalStoreTest, ConcurrentUse) {
  MapLocalStore store;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&store, t] {
      for (int i = 0; i < 500; ++i) {
        store.Set("k" + std::to_string(t) + "_" + std::to_string(i), i);
        (void)store.Get("k0_0");
        (void)store.Keys();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Each of 4 threads writes 500 distinct keys, so 4 × 500 = 2000 keys must remain with none lost.
  EXPECT_EQ(store.Keys().size(), 2000u);
}

}  // namespace
}  // namespace kelvar::core
