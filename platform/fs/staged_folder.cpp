#include "platform/fs/staged_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <utility>
#include <vector>

#include "platform/fs/files.h"
#include "platform/fs/path.h"
#include "platform/fs/temp_name.h"

namespace platform::fs {
namespace {

constexpr std::string_view kNewTag = ".new-";
constexpr std::string_view kOldTag = ".old-";
constexpr int kNameTries = 16;

// ".NAME.new-" or ".NAME.old-" for the target's NAME.
std::string Prefix(const std::string& target, std::string_view tag) { return "." + Base(target) + std::string(tag); }

// Six letters or digits; uniqueness is checked by the caller, so a weak
// source only costs another try.
std::string RandomSuffix() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  uint64_t seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                  (static_cast<uint64_t>(::getpid()) << 32);
  try {
    std::random_device device;
    seed ^= (static_cast<uint64_t>(device()) << 32) | device();
  } catch (const std::exception&) {
    // The clock and the process id are enough to tell tries apart.
  }
  std::mt19937_64 gen(seed);
  std::string out(kTempSuffixSize, 'x');
  for (char& c : out) c = kChars[gen() % (sizeof kChars - 1)];
  return out;
}

// Whether an entry (of any kind, links not followed) stands at `path`.
Result<bool> Present(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return Error::FromErrno(errno, "lstat " + path);
}

// Present, with a failed look-up counted as present: the caller then never
// takes a name that may be in use, nor puts anything where something may be.
bool Exists(const std::string& path) {
  auto present = Present(path);
  return !present.ok() || *present;
}

// A name of `tag` beside `target` that nothing uses yet.
Result<std::string> FreshName(const std::string& target, std::string_view tag) {
  for (int i = 0; i < kNameTries; ++i) {
    std::string name = Join({Dir(target), Prefix(target, tag) + RandomSuffix()});
    if (!Exists(name)) return name;
  }
  return Error::FromErrno(EEXIST, "name beside " + target);
}

Status RemoveTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return Error::FromErrno(ec.value(), "remove " + path);
  return OkStatus();
}

Status Rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return Error::FromErrno(errno, "rename " + from + " " + to);
  return OkStatus();
}

// Swaps two existing entries in one step; nullopt where the system or the
// file system cannot.
std::optional<Status> Exchange(const std::string& a, const std::string& b) {
#if defined(__linux__) && defined(RENAME_EXCHANGE)
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return OkStatus();
  if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP || errno == EOPNOTSUPP) return std::nullopt;
  return Error::FromErrno(errno, "exchange " + a + " " + b);
#elif defined(__APPLE__) && defined(RENAME_SWAP)
  if (::renamex_np(a.c_str(), b.c_str(), RENAME_SWAP) == 0) return OkStatus();
  if (errno == EINVAL || errno == ENOTSUP) return std::nullopt;
  return Error::FromErrno(errno, "exchange " + a + " " + b);
#else
  (void)a;
  (void)b;
  return std::nullopt;
#endif
}

// Not through a link: the walk flushes what the new tree holds, not what a
// link in it leads to.
void SyncPath(const std::string& path, bool is_dir) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (is_dir ? O_DIRECTORY : 0));
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Best effort, like the rename it prepares: every file and folder of the
// tree reaches the disk before the tree is put in place.
void SyncTree(const std::string& root) {
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::file_status st = it->symlink_status(ec);
    if (ec) break;
    if (std::filesystem::is_regular_file(st) || std::filesystem::is_directory(st)) {
      SyncPath(it->path().string(), std::filesystem::is_directory(st));
    }
  }
  SyncPath(root, true);
}

// Called with the parent's lock held (see the header).
void Recover(const std::string& target) {
  const std::string dir = Dir(target);
  const std::string new_prefix = Prefix(target, kNewTag);
  const std::string old_prefix = Prefix(target, kOldTag);
  std::vector<std::string> leftovers, asides;
  for (const std::string& name : EntryNames(dir)) {
    if (IsTempName(name, new_prefix)) leftovers.push_back(Join({dir, name}));
    if (IsTempName(name, old_prefix)) asides.push_back(Join({dir, name}));
  }
  for (const std::string& path : leftovers) (void)RemoveTree(path);
  for (const std::string& path : asides) {
    if (!Exists(target) && Rename(path, target).ok()) continue;
    (void)RemoveTree(path);
  }
}

// The parent's lock, or nullopt where the file system has none (then the
// work goes on unguarded, and nothing is recovered).
std::optional<FileLock> LockParent(const std::string& target) {
  auto lock = LockDirectory(Dir(target), /*wait=*/true);
  if (!lock.ok()) return std::nullopt;
  return std::move(*lock);
}

}  // namespace

Result<StagedFolder> StagedFolder::Begin(std::string target, mode_t mode) {
  PLATFORM_RETURN_IF_ERROR(MakeDirs(Dir(target), 0755));
  std::optional<FileLock> lock = LockParent(target);
  if (lock.has_value()) Recover(target);
  for (int i = 0; i < kNameTries; ++i) {
    auto stage = FreshName(target, kNewTag);
    if (!stage.ok()) return stage.error();
    if (::mkdir(stage->c_str(), mode) == 0) return StagedFolder(std::move(target), std::move(*stage), std::move(lock));
    if (errno != EEXIST) return Error::FromErrno(errno, "mkdir " + *stage);
  }
  return Error::FromErrno(EEXIST, "mkdir beside " + target);
}

StagedFolder::StagedFolder(StagedFolder&& other) noexcept
    : target_(std::move(other.target_)), stage_(std::exchange(other.stage_, {})), lock_(std::move(other.lock_)) {}

StagedFolder::~StagedFolder() {
  if (!stage_.empty()) (void)RemoveTree(stage_);
}

Status StagedFolder::Commit() {
  if (stage_.empty()) return Error("commit " + target_ + ": already committed");
  SyncTree(stage_);
  if (!Exists(target_)) {
    PLATFORM_RETURN_IF_ERROR(Rename(stage_, target_));
    stage_.clear();
    SyncDirectory(Dir(target_));
    return OkStatus();
  }
  std::optional<Status> exchanged = Exchange(stage_, target_);
  if (exchanged.has_value() && !exchanged->ok()) return *exchanged;
  if (!exchanged.has_value()) {
    // Two renames: a kill between them leaves the old folder aside, which
    // the next recovery puts back.
    auto aside = FreshName(target_, kOldTag);
    if (!aside.ok()) return aside.error();
    PLATFORM_RETURN_IF_ERROR(Rename(target_, *aside));
    if (Status in = Rename(stage_, target_); !in.ok()) {
      (void)Rename(*aside, target_);
      return in;
    }
    // The old folder takes the new folder's former name, which recovery
    // always removes.
    if (!Rename(*aside, stage_).ok()) stage_ = *aside;
  }
  SyncDirectory(Dir(target_));
  // The old tree now stands at stage_. A failed removal is no failed
  // replacement: the next recovery removes what is left.
  (void)RemoveTree(stage_);
  stage_.clear();
  return OkStatus();
}

Result<bool> RemoveFolder(const std::string& target) {
  // Recovery first: it may put back a folder that a kill left aside.
  std::optional<FileLock> lock = LockParent(target);
  if (lock.has_value()) Recover(target);
  auto present = Present(target);
  if (!present.ok()) return present.error();
  if (!*present) return false;
  auto trash = FreshName(target, kNewTag);
  if (!trash.ok()) return trash.error();
  PLATFORM_RETURN_IF_ERROR(Rename(target, *trash));
  PLATFORM_RETURN_IF_ERROR(RemoveTree(*trash));
  return true;
}

void RecoverFolder(const std::string& target) {
  auto lock = LockDirectory(Dir(target), /*wait=*/false);
  if (lock.ok()) Recover(target);
}

}  // namespace platform::fs
