/*
 * Keeps the context manager's counters as integers in the run store, reading 0 for a null store, a
 * missing key or another stored type, and never reading the failure count as negative.
 */
#include "kelvar/middleware/context_manager/counters.h"

#include <algorithm>
#include <any>

namespace kelvar::middleware::context_manager {

int64_t ReadCounter(const core::LocalStore* store, std::string_view key) {
  if (store == nullptr) return 0;
  std::optional<std::any> value = store->Get(key);
  if (!value) return 0;
  // Both int64_t and int are read as counters; any other stored type gives 0.
  if (auto* v = std::any_cast<int64_t>(&*value)) return *v;
  if (auto* v = std::any_cast<int>(&*value)) return *v;
  return 0;
}

void WriteCounter(core::LocalStore* store, std::string_view key, int64_t value) {
  if (store != nullptr) store->Set(key, value);
}

int64_t CompactFailures(const core::LocalStore* store) {
  return std::max<int64_t>(0, ReadCounter(store, core::kContextManagerCompactFailuresKey));
}

}  // namespace kelvar::middleware::context_manager
