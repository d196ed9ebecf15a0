// -----------------------------------------------------------------------------
// File: local_store.h
// -----------------------------------------------------------------------------
//
// The per-run key-value store that the run loop and the middlewares share for
// one run only (a fresh store per run), and the keys in use. Values are of any
// type (std::any); readers know the type their key holds.
//
// Example:
//
//   store.Set(kRunEndHooksExecutedKey, true);
//   if (auto v = store.Get(kRunEndHooksExecutedKey)) {
//     bool done = std::any_cast<bool>(*v);
//   }
//
// MapLocalStore may be used from every task of a run at once (tool tasks,
// hooks, the emitter): a read-write lock guards its map; reads share it,
// writes exclude.

#ifndef KELVAR_CORE_LOCAL_STORE_H_
#define KELVAR_CORE_LOCAL_STORE_H_

#include <any>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kelvar::core {

// Keys in use, with the type of their value and their owner.
inline constexpr std::string_view kRunEndHooksExecutedKey = "_kelvar_run_end_hooks_executed";  // bool: run end
inline constexpr std::string_view kMemoryManagerPersistedCountKey =
    "_kelvar_memory_manager_persisted_count";  // int64_t: memory manager
inline constexpr std::string_view kContextManagerCompactFailuresKey =
    "context_manager_compact_failures";  // int64_t: context manager
inline constexpr std::string_view kContextManagerToolBudgetStepKey =
    "context_manager_tool_budget_step";  // int64_t: context manager
inline constexpr std::string_view kContextManagerToolBudgetUsedKey =
    "context_manager_tool_budget_used";                                           // int64_t: context manager
inline constexpr std::string_view kSkillToolMetadataKey = "skill_tool_metadata";  // skill metadata list: skill tool
inline constexpr std::string_view kSkillToolLoadedKey = "skill_tool_loaded";      // bool: skill tool

class LocalStore {
 public:
  virtual ~LocalStore() = default;

  // Removes `key`; nothing happens when it is absent.
  virtual void Delete(std::string_view key) = 0;
  // The value under `key`, or nullopt when the key was never set.
  virtual std::optional<std::any> Get(std::string_view key) const = 0;
  // Every key, in no promised order.
  virtual std::vector<std::string> Keys() const = 0;
  // Stores `value` under `key`, replacing an earlier value. An empty key
  // changes nothing.
  virtual void Set(std::string_view key, std::any value) = 0;
};

class MapLocalStore final : public LocalStore {
 public:
  void Delete(std::string_view key) override;
  std::optional<std::any> Get(std::string_view key) const override;
  std::vector<std::string> Keys() const override;  // in ascending byte order
  void Set(std::string_view key, std::any value) override;

 private:
  mutable std::shared_mutex mu_;
  std::map<std::string, std::any, std::less<>> values_;  // guarded by mu_
};

}  // namespace kelvar::core

#endif  // KELVAR_CORE_LOCAL_STORE_H_
