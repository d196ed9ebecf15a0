#include "orvel-cli/config/state_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/fs/files.h"

namespace orvel::config {
namespace {

constexpr mode_t kStateFileMode = 0600;

}  // namespace

platform::Status ReplaceStateFile(const std::string& file, std::string_view data) {
  auto target = platform::fs::FileBehindLinks(file);
  if (!target.ok()) return target.error();
  // Only a regular file: chmod follows links and changes folders, and what
  // else stands here fails the write below as it is.
  struct stat st {};
  if (::lstat(target->c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::chmod(target->c_str(), kStateFileMode) != 0) {
    return platform::Error::FromErrno(errno, "chmod " + *target);
  }
  return platform::fs::AtomicReplace(*target, data, kStateFileMode);
}

}  // namespace orvel::config
