// -----------------------------------------------------------------------------
// File: unique_fd.h
// -----------------------------------------------------------------------------
//
// `UniqueFd` owns one file descriptor and closes it when destroyed, like
// std::unique_ptr does for memory.
//
// Example:
//
//   UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
//   if (!fd) return Error::FromErrno(errno, "open " + path);
//   ::read(fd.get(), buf, sizeof buf);
//   // closed here

#ifndef PLATFORM_PROCESS_UNIQUE_FD_H_
#define PLATFORM_PROCESS_UNIQUE_FD_H_

namespace platform::process {

class UniqueFd {
 public:
  UniqueFd() = default;
  // Takes ownership of `fd`; a negative value means "none".
  explicit UniqueFd(int fd) : fd_(fd < 0 ? -1 : fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  // The descriptor, or -1 when none is owned.
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }

  // Gives up ownership without closing; returns the descriptor (or -1).
  int release();

  // Closes the owned descriptor (errors of close are ignored: the descriptor
  // is gone either way) and takes `fd` instead.
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

}  // namespace platform::process

#endif  // PLATFORM_PROCESS_UNIQUE_FD_H_
