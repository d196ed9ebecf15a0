/*
 * Lock counts the caller as a user of the path's entry while holding the table mutex, then waits
 * on the entry's own mutex outside it. The guard's destructor calls Unlock, which releases the
 * lock and erases the entry once no users remain.
 */
#include "fennix/fileprovider/path_lock.h"

#include <utility>

namespace fennix::fileprovider {

PathLocks::Guard::Guard(Guard&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), path_(std::move(other.path_)) {}

PathLocks::Guard::~Guard() {
  if (owner_ != nullptr) owner_->Unlock(path_);
}

PathLocks::Guard PathLocks::Lock(std::string_view path) {
  std::string key(path);
  Entry* entry;
  {
    std::lock_guard<std::mutex> table(table_mutex_);
    entry = &entries_[key];
    ++entry->users;
  }
  // Waiting here after the table mutex is released lets other paths proceed, and the user count
  // keeps this entry from being erased.
  entry->mutex.lock();
  return Guard(this, std::move(key));
}

void PathLocks::Unlock(const std::string& path) {
  std::lock_guard<std::mutex> table(table_mutex_);
  auto it = entries_.find(path);
  it->second.mutex.unlock();
  if (--it->second.users == 0) entries_.erase(it);
}

}  // namespace fennix::fileprovider
