/*
 * Implements the auth.json store. Reads decode the whole file without taking a lock. Each change
 * first takes the lock, then reads, edits the map and writes the file back whole through
 * config::ReplaceStateFile. The Locked variants let a caller that already holds the lock do that
 * read-modify-write itself.
 */
#include "orvel-cli/auth/file_store.h"

#include <sys/stat.h>

#include "orvel-cli/config/state_file.h"
#include "orvel-cli/config/state_lock.h"
#include "platform/fs/files.h"
#include "platform/fs/path.h"

namespace orvel::auth {
namespace {

// The mode of the auth directory when MakeDirs has to create it: owner only.
constexpr mode_t kDirMode = 0700;

}  // namespace

platform::Result<CredentialsMap> FileStore::ReadAll() const {
  auto text = platform::fs::ReadFile(path_);
  if (!text.ok()) {
    // A missing file becomes the store's own not-found error, so SaveLocked can tell it apart and
    // start from an empty map.
    if (text.error().Is(platform::kNotFound)) return ErrCredentialsNotFound();
    return platform::Wrap("read auth file", text.error());
  }
  auto all = DecodeCredentialsFile(*text);
  if (!all.ok()) return platform::Wrap("decode auth file", all.error());
  return all;
}

platform::Result<Credentials> FileStore::Load(const std::string& key) const {
  auto all = ReadAll();
  if (!all.ok()) return all.error();
  auto it = all->find(key);
  // An existing file without the key gives the same error as no file at all.
  if (it == all->end()) return ErrCredentialsNotFound();
  return it->second;
}

platform::Result<FileLock> FileStore::Lock() const {
  auto lock = config::LockStateFile(path_);
  if (!lock.ok()) return platform::Wrap("lock auth file", lock.error());
  return lock;
}

platform::Result<FileLock> FileStore::Lock(const platform::cancel::Context& ctx) const {
  auto lock = config::LockStateFile(path_, ctx);
  if (!lock.ok()) return platform::Wrap("lock auth file", lock.error());
  return lock;
}

// The lock parameter is not read; it is there so a caller must hold a FileLock before it writes.
platform::Status FileStore::WriteAllLocked(const FileLock&, const CredentialsMap& all) {
  if (auto made = platform::fs::MakeDirs(platform::fs::Dir(path_), kDirMode); !made.ok()) {
    return platform::Wrap("create auth directory", made.error());
  }
  // Tokens never sit in a file others may read, whatever mode an older
  // version or the user left on it; an auth.json linked into the person's
  // dotfiles stays a link.
  if (auto written = config::ReplaceStateFile(path_, EncodeCredentialsFile(all)); !written.ok()) {
    return platform::Wrap("write auth file", written.error());
  }
  return platform::OkStatus();
}

platform::Status FileStore::WriteAll(const CredentialsMap& all) {
  auto lock = Lock();
  if (!lock.ok()) return lock.error();
  return WriteAllLocked(*lock, all);
}

platform::Status FileStore::SaveLocked(const FileLock& lock, const std::string& key, const Credentials& creds) {
  auto all = ReadAll();
  // Only a missing file is tolerated here. A file that fails to read or decode stops the save, so
  // such a file is never replaced by a map holding one entry.
  if (!all.ok() && !IsCredentialsNotFound(all.error())) return all.error();
  CredentialsMap map = all.ok() ? std::move(*all) : CredentialsMap{};
  map[key] = creds;
  return WriteAllLocked(lock, map);
}

platform::Status FileStore::Save(const std::string& key, const Credentials& creds) {
  auto lock = Lock();
  if (!lock.ok()) return lock.error();
  return SaveLocked(*lock, key, creds);
}

platform::Status FileStore::Delete(const std::string& key) {
  // Signing out where nobody signed in leaves no trace (not even a lock file).
  if (auto existing = ReadAll(); !existing.ok()) return existing.error();
  auto lock = Lock();
  if (!lock.ok()) return lock.error();
  // Read again under the lock: the first read took no lock, so another process may have changed
  // the file in between.
  auto all = ReadAll();
  if (!all.ok()) return all.error();
  all->erase(key);
  return WriteAllLocked(*lock, *all);
}

}  // namespace orvel::auth
