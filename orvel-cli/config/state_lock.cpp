#include "orvel-cli/config/state_lock.h"

#include "platform/fs/files.h"
#include "platform/fs/path.h"

namespace orvel::config {

platform::Result<platform::fs::FileLock> LockStateFile(const std::string& file) {
  PLATFORM_RETURN_IF_ERROR(platform::fs::MakeDirs(platform::fs::Dir(file), 0700));
  return platform::fs::LockFile(file + ".lock", 0600);
}

}  // namespace orvel::config
