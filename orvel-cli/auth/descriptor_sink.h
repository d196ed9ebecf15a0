// -----------------------------------------------------------------------------
// File: descriptor_sink.h
// -----------------------------------------------------------------------------
//
// The last stage of standard output and standard error: a stream buffer that
// hands every write straight to its file descriptor (the masking buffer in
// front of it does the gathering) and remembers how the first failed write
// failed. A reader that closed the pipe (EPIPE, `| head -1`) is told apart
// from every other failure (a full disk, a closed descriptor): a pipe's
// writer then ends quietly, while the others are errors to report.
//
// Example:
//
//   DescriptorSink out(STDOUT_FILENO, [&] { cancel(); });  // stop working for nobody
//   MaskedStreamBuf masked(&out, secrets, {});
//   ...
//   if (out.ReaderGone()) ...                               // end as a closed pipe ends
//
// Writes never raise SIGPIPE, whatever its disposition. Threads: writes come
// one at a time (the masking buffer's lock sees to it); ReaderGone and Failed
// may be asked from any thread.

#ifndef ORVEL_CLI_AUTH_DESCRIPTOR_SINK_H_
#define ORVEL_CLI_AUTH_DESCRIPTOR_SINK_H_

#include <atomic>
#include <functional>
#include <ios>
#include <streambuf>

namespace orvel::auth {

class DescriptorSink : public std::streambuf {
 public:
  // Writes to `fd`, which it does not own. `on_reader_gone` runs once, on the
  // writing thread, when a write finds the reader gone; it must not write to
  // this sink.
  explicit DescriptorSink(int fd, std::function<void()> on_reader_gone = {});
  DescriptorSink(const DescriptorSink&) = delete;
  DescriptorSink& operator=(const DescriptorSink&) = delete;

  // A write failed (every later one fails at once, writing nothing).
  bool Failed() const { return failed_.load(); }
  // It failed because the reader had gone.
  bool ReaderGone() const { return reader_gone_.load(); }

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  int fd_;
  std::function<void()> on_reader_gone_;
  std::atomic<bool> failed_{false};
  std::atomic<bool> reader_gone_{false};
};

}  // namespace orvel::auth

#endif  // ORVEL_CLI_AUTH_DESCRIPTOR_SINK_H_
