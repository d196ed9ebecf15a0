// -----------------------------------------------------------------------------
// File: path_lock.h
// -----------------------------------------------------------------------------
//
// One mutex per file path, so that two rewrites of one file (a write, an edit
// that reads and writes back, an append) never interleave or lose an update,
// while operations on different files run in parallel.
//
// The table holds an entry only while some thread holds or waits for that
// path's lock, so it stays as small as the number of files in use at once.
//
// Example:
//
//   PathLocks locks;
//   {
//     PathLocks::Guard guard = locks.Lock("/w/a.txt");
//     ... read, change, write /w/a.txt ...
//   }  // released here; the entry is dropped when no one else wants it

#ifndef FENNIX_FILEPROVIDER_PATH_LOCK_H_
#define FENNIX_FILEPROVIDER_PATH_LOCK_H_

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace fennix::fileprovider {

class PathLocks {
 public:
  // Holds one path's lock from Lock() until destruction. Movable.
  class Guard {
   public:
    Guard(Guard&& other) noexcept;
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard();

   private:
    friend class PathLocks;
    Guard(PathLocks* owner, std::string path) : owner_(owner), path_(std::move(path)) {}
    PathLocks* owner_;
    std::string path_;
  };

  PathLocks() = default;
  PathLocks(const PathLocks&) = delete;
  PathLocks& operator=(const PathLocks&) = delete;

  // Blocks until the lock of `path` (compared as text) is free, then holds it.
  Guard Lock(std::string_view path);

 private:
  // Its test reads the table, to check that unused paths are forgotten.
  friend class PathLocksPeer;

  struct Entry {
    std::mutex mutex;  // the path's own lock
    size_t users = 0;  // holders and waiters; guarded by table_mutex_
  };
  void Unlock(const std::string& path);

  mutable std::mutex table_mutex_;                  // guards entries_ and every Entry::users
  std::unordered_map<std::string, Entry> entries_;  // node-based: an Entry never moves
};

}  // namespace fennix::fileprovider

#endif  // FENNIX_FILEPROVIDER_PATH_LOCK_H_
