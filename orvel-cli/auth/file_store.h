// -----------------------------------------------------------------------------
// File: file_store.h
// -----------------------------------------------------------------------------
//
// FileStore keeps auth.json: the credentials of every cloud and environment
// this machine signed in to. Every change reads the whole file, changes the
// map and writes the whole file back, atomically (temporary file, then
// rename) and with mode 0600 in a directory created with mode 0700
// (config::ReplaceStateFile): an auth.json that is a symbolic link into a
// dotfiles folder stays one, and the file it leads to is written.
//
// Changes hold an exclusive lock on "auth.json.lock" beside the file for the
// whole read-modify-write, so two commands renewing or signing out at once
// never lose each other's entries; readers need no lock because the file is
// only ever replaced whole.
//
// Example:
//
//   FileStore store("/home/u/.orvel-cli/auth.json");
//   auto creds = store.Load("aws:prod");       // ErrCredentialsNotFound() when absent
//   PLATFORM_RETURN_IF_ERROR(store.Save("aws:prod", fresh));
//
//   auto lock = store.Lock();                   // renewals: re-read, renew, save under one lock
//   PLATFORM_RETURN_IF_ERROR(store.SaveLocked(*lock, "aws:prod", fresh));
//
// Thread-safe in the sense that matters here: separate FileStore objects (in
// one process or several) serialise their changes through the lock file.

#ifndef ORVEL_CLI_AUTH_FILE_STORE_H_
#define ORVEL_CLI_AUTH_FILE_STORE_H_

#include <string>

#include "orvel-cli/auth/credentials.h"
#include "platform/cancel/context.h"
#include "platform/fs/file_lock.h"
#include "platform/result.h"

namespace orvel::auth {

// Holds the lock of one FileStore until destroyed.
using FileLock = platform::fs::FileLock;

class FileStore {
 public:
  explicit FileStore(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }

  // The whole map. Errors: ErrCredentialsNotFound() when the file does not
  // exist, "read auth file: <cause>", "decode auth file: <cause>".
  platform::Result<CredentialsMap> ReadAll() const;
  // The entry under `key`, or ErrCredentialsNotFound(); ReadAll's errors.
  platform::Result<Credentials> Load(const std::string& key) const;

  // Waits for the exclusive lock (creating the directory, mode 0700, and the
  // lock file, mode 0600). Error: "lock auth file: <cause>".
  platform::Result<FileLock> Lock() const;
  // The same wait, ended by `ctx` too (a renewal holds the lock across its
  // request): "lock auth file: context canceled" when it ends first.
  platform::Result<FileLock> Lock(const platform::cancel::Context& ctx) const;

  // Puts `creds` under `key` (a missing file starts from an empty map).
  platform::Status Save(const std::string& key, const Credentials& creds);
  platform::Status SaveLocked(const FileLock& lock, const std::string& key, const Credentials& creds);
  // Removes `key`; ErrCredentialsNotFound() when the file does not exist.
  platform::Status Delete(const std::string& key);
  // Replaces the whole file with `all`. Errors: "create auth directory:
  // <cause>", "write auth file: <cause>" (links that loop or lead to a
  // folder among them).
  platform::Status WriteAll(const CredentialsMap& all);

 private:
  platform::Status WriteAllLocked(const FileLock& lock, const CredentialsMap& all);
  std::string path_;
};

}  // namespace orvel::auth

#endif  // ORVEL_CLI_AUTH_FILE_STORE_H_
