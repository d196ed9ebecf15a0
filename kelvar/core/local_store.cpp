/*
 * Implements the map-backed store. Get and Keys take the shared lock so that readers run together,
 * while Set and Delete take the exclusive lock.
 */
#include "kelvar/core/local_store.h"

#include <mutex>

namespace kelvar::core {

void MapLocalStore::Delete(std::string_view key) {
  std::unique_lock lock(mu_);
  if (auto it = values_.find(key); it != values_.end()) values_.erase(it);
}

std::optional<std::any> MapLocalStore::Get(std::string_view key) const {
  std::shared_lock lock(mu_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> MapLocalStore::Keys() const {
  std::shared_lock lock(mu_);
  std::vector<std::string> keys;
  keys.reserve(values_.size());
  // std::map iterates in ascending key order, which gives Keys its sorted result.
  for (const auto& [key, value] : values_) keys.push_back(key);
  return keys;
}

void MapLocalStore::Set(std::string_view key, std::any value) {
  // An empty key returns before locking, so it is never stored and Get("") finds nothing.
  if (key.empty()) return;
  std::unique_lock lock(mu_);
  values_.insert_or_assign(std::string(key), std::move(value));
}

}  // namespace kelvar::core
