#include "lumora-doctor/src/probing/scratch_folder.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

namespace lumora_doctor::probing {
namespace {

constexpr std::string_view kPrefix = "lumora-doctor-";
constexpr size_t kRandomChars = 6;  // mkdtemp's XXXXXX

// Where the folders are made: $TMPDIR when it is an absolute path, else /tmp.
std::string ScratchBase() {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base;
}

// The pid in a folder name "lumora-doctor-PID-XXXXXX"; 0 for any other name.
pid_t OwnerOf(std::string_view name) {
  if (name.substr(0, kPrefix.size()) != kPrefix) return 0;
  name.remove_prefix(kPrefix.size());
  size_t dash = name.find('-');
  if (dash == std::string_view::npos || dash == 0 || name.size() - dash - 1 != kRandomChars) return 0;
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + dash, pid);
  if (ec != std::errc() || end != name.data() + dash || pid <= 0) return 0;
  return pid;
}

// Why no folder is made once RemoveAll has run.
constexpr std::string_view kEnding = "the doctor is ending";

// Removes `path` with everything in it; what cannot be removed stays, there
// is no one to tell. A program killed while it makes a file completes that
// one call, perhaps after the removal has listed the folder it makes it in:
// a second pass removes what it made.
void RemoveTree(const std::string& path) {
  for (int pass = 0; pass < 3; ++pass) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (!ec) return;
  }
}

// No process has `pid` (one we may not signal still runs).
bool Gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

ScratchFolders::~ScratchFolders() { RemoveAll(); }

void ScratchFolders::RemoveAll() {
  std::lock_guard<std::mutex> lock(mu_);
  ending_ = true;
  for (const std::string& path : held_) RemoveTree(path);
  held_.clear();
}

ScratchFolder::ScratchFolder(ScratchFolders& folders) : folders_(folders) {
  std::string base = ScratchBase();
  std::lock_guard<std::mutex> lock(folders_.mu_);
  // Made under the lock, so that RemoveAll either sees it or refuses it.
  if (folders_.ending_) {
    error_ = platform::Error("make a temporary folder in " + base + ": " + std::string(kEnding));
    return;
  }
  std::string pattern = base + "/" + std::string(kPrefix) + std::to_string(getpid()) + "-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    error_ = platform::Error::FromErrno(errno, "make a temporary folder in " + base);
    return;
  }
  path_ = name.data();
  folders_.held_.insert(path_);
}

ScratchFolder::~ScratchFolder() {
  if (path_.empty()) return;
  std::lock_guard<std::mutex> lock(folders_.mu_);
  if (folders_.held_.erase(path_) > 0) RemoveTree(path_);
}

platform::Result<std::string> ScratchFolder::Make(const std::string& name) const {
  if (path_.empty()) return error_;
  std::string path = path_ + "/" + name;
  std::lock_guard<std::mutex> lock(folders_.mu_);
  if (folders_.ending_) return platform::Error("mkdir " + path + ": " + std::string(kEnding));
  if (mkdir(path.c_str(), 0700) != 0) return platform::Error::FromErrno(errno, "mkdir " + path);
  return path;
}

void RemoveStaleScratchFolders() {
  const std::string base = ScratchBase();
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(base.c_str()), closedir);
  if (dir == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* entry = readdir(dir.get())) {
    pid_t owner = OwnerOf(entry->d_name);
    if (owner == 0 || owner == getpid()) continue;
    std::string path = base + "/" + entry->d_name;
    struct stat st {};
    // A folder of this user only: never a link, never someone else's.
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
    if (Gone(owner)) stale.push_back(std::move(path));
  }
  dir.reset();
  for (const std::string& path : stale) {
    RemoveTree(path);
  }
}

}  // namespace lumora_doctor::probing
