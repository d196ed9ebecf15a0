// -----------------------------------------------------------------------------
// File: read_target.h
// -----------------------------------------------------------------------------
//
// The file read_file is about to read, resolved the way the read itself will
// resolve it. Files under /proc/<pid>/ (where /proc/self, /proc/thread-self
// and /dev/fd lead) describe a running process: its environment, command
// line, memory map, open files. read_file asks the person before it sends
// one of them to the model. The rest of /proc (meminfo, version, cpuinfo,
// ...) describes the machine and is read like any other file.
//
// The path is opened first without reading (O_PATH), so the kernel resolves
// symbolic links, "." and ".." exactly as for the read; the check is made on
// the file that was opened, and the read goes through that same descriptor.
// A procfs mounted somewhere other than /proc counts as a process's file as
// a whole, since where its process folders lie is not known.
//
// Example:
//
//   auto target = ReadTarget::Open(path);
//   if (!target.ok()) return Io(target.error().text());  // "no such file or directory"
//   if (target->describes_process()) Ask(...);
//   auto head = platform::fs::ReadFileHead(target->read_path(), max);
//
// Where the system has no procfs (and no O_PATH), Open only remembers the
// path and nothing describes a process.

#ifndef LUMORA_DOCTOR_SRC_REPAIR_TOOLS_READ_TARGET_H_
#define LUMORA_DOCTOR_SRC_REPAIR_TOOLS_READ_TARGET_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/process/unique_fd.h"
#include "platform/result.h"

namespace lumora_doctor::repair::tools {

// The most of a file read_file reads, whatever max_bytes asks: far above
// any configuration file, and small enough that a round's requests to the
// gateway stay small ("truncated" and "size" then tell the model the file
// was cut). A command that names a credential file has it read as far for
// its secrets (command_masks.h).
inline constexpr size_t kMaxReadBytes = size_t{1} << 20;

class ReadTarget {
 public:
  // Fails with the system's error text alone ("no such file or directory",
  // "permission denied", ...) when the path leads nowhere, with the code
  // platform::Error::FromErrno gives it (platform::kNotFound, ...).
  static platform::Result<ReadTarget> Open(const std::string& path);

  // True for a file of a running process (see above).
  bool describes_process() const { return describes_process_; }
  // Where the kernel says the file lies ("/proc/4242/environ" for
  // "/proc/self/environ"); empty when it cannot tell.
  const std::string& resolved() const { return resolved_; }
  // The path that opens exactly the file checked.
  const std::string& read_path() const { return read_path_; }

 private:
  platform::process::UniqueFd fd_;
  bool describes_process_ = false;
  std::string resolved_;
  std::string read_path_;
};

// True when `resolved`, a path as the kernel names a procfs file, lies in a
// process's folder: /proc/<digits>/..., /proc/self/..., /proc/thread-self/...,
// or anywhere outside /proc.
bool IsProcessPath(std::string_view resolved);

}  // namespace lumora_doctor::repair::tools

#endif  // LUMORA_DOCTOR_SRC_REPAIR_TOOLS_READ_TARGET_H_
