#include "lumora-doctor/src/repair/tools/read_target.h"

#include <fcntl.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include <cerrno>

#include "platform/error.h"
#include "platform/fs/path.h"

namespace lumora_doctor::repair::tools {

bool IsProcessPath(std::string_view resolved) {
  constexpr std::string_view kProc = "/proc/";
  if (resolved == "/proc") return false;
  if (!resolved.starts_with(kProc)) return true;
  std::string_view first = resolved.substr(kProc.size());
  first = first.substr(0, first.find('/'));
  if (first == "self" || first == "thread-self") return true;
  return !first.empty() && first.find_first_not_of("0123456789") == std::string_view::npos;
}

platform::Result<ReadTarget> ReadTarget::Open(const std::string& path) {
  ReadTarget target;
  target.read_path_ = path;
#if defined(__linux__)
  int fd;
  do {
    fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return platform::Error::FromErrno(errno, "");
  target.fd_.reset(fd);
  const std::string via = "/proc/self/fd/" + std::to_string(fd);
  if (auto resolved = platform::fs::ReadLink(via); resolved.ok() && !resolved->empty()) {
    target.resolved_ = std::move(*resolved);
    target.read_path_ = via;  // reopens the very file checked, whatever the path now leads to
  }
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return platform::Error::FromErrno(errno, "");
  // Without a name from the kernel, a procfs file cannot be placed: it asks.
  target.describes_process_ =
      fs.f_type == PROC_SUPER_MAGIC && (target.resolved_.empty() || IsProcessPath(target.resolved_));
#endif
  return target;
}

}  // namespace lumora_doctor::repair::tools
