// -----------------------------------------------------------------------------
// File: line_reader.h
// -----------------------------------------------------------------------------
//
// Reads lines typed at the terminal while something else may end the wait:
// ReadLine returns a whole line, or nothing once a second descriptor (a wake
// pipe) becomes readable, so a prompt can give way to a sign-in that
// completed in the browser, or to Ctrl-C. Bytes read before a wake-up stay
// buffered for the next call.
//
// Example:
//
//   LineReader in(STDIN_FILENO);
//   auto line = in.ReadLine(mailbox.wake_fd());
//   if (!line.ok()) return Wrap("read state", line.error());   // "EOF" at end of input
//   if (!*line) ...                                             // woken
//
// Not thread-safe; one reader per descriptor.

#ifndef ORVEL_CLI_AUTH_LINE_READER_H_
#define ORVEL_CLI_AUTH_LINE_READER_H_

#include <optional>
#include <string>

#include "platform/result.h"

namespace orvel::auth {

class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  // The next line with its line feed; nullopt when `wake_fd` (if >= 0)
  // became readable first. End of input before a line feed gives the error
  // "EOF" (code platform::kEndOfInput); a failed read its OS error.
  platform::Result<std::optional<std::string>> ReadLine(int wake_fd);

 private:
  int fd_;
  std::string buffer_;  // read but not yet returned
  bool at_end_ = false;
};

}  // namespace orvel::auth

#endif  // ORVEL_CLI_AUTH_LINE_READER_H_
