// -----------------------------------------------------------------------------
// File: counters.h
// -----------------------------------------------------------------------------
//
// The context manager's integers in the run store (core/local_store.h): the
// failed compactions of the run and the tool-result budget of the current
// step. The run store is fresh for every run, so a new run starts at 0.
//
// Example:
//
//   int64_t failures = ReadCounter(rc.local.get(), core::kContextManagerCompactFailuresKey);
//   WriteCounter(rc.local.get(), core::kContextManagerCompactFailuresKey, failures + 1);
//
// The store locks itself; these helpers add no state.

#ifndef KELVAR_MIDDLEWARE_CONTEXT_MANAGER_COUNTERS_H_
#define KELVAR_MIDDLEWARE_CONTEXT_MANAGER_COUNTERS_H_

#include <cstdint>
#include <string_view>

#include "kelvar/core/local_store.h"

namespace kelvar::middleware::context_manager {

// The integer under `key`; 0 for a null store, a missing key or a value that
// is not an integer.
int64_t ReadCounter(const core::LocalStore* store, std::string_view key);

// Stores `value` (as int64_t) under `key`; a null store is ignored.
void WriteCounter(core::LocalStore* store, std::string_view key, int64_t value);

// The run's failed compactions: ReadCounter of the failure key, with a
// negative value read as 0.
int64_t CompactFailures(const core::LocalStore* store);

}  // namespace kelvar::middleware::context_manager

#endif  // KELVAR_MIDDLEWARE_CONTEXT_MANAGER_COUNTERS_H_
