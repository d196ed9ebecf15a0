// -----------------------------------------------------------------------------
// File: error.h
// -----------------------------------------------------------------------------
//
// The error value every module returns instead of throwing. An `Error` has the
// text of its own layer, an optional machine-readable code, and an optional
// cause; its full text is "layer: cause" all the way down, the way the programs
// print errors to users.
//
// Example:
//
//   Error cause = Error::FromErrno(ENOENT, "open /x");  // "open /x: no such file or directory"
//   Error e = Wrap("load session", cause);             // "load session: open /x: ..."
//   if (e.Is(kNotFound)) ...
//
// Errors are cheap to copy: the cause chain is shared and immutable.

#ifndef PLATFORM_ERROR_H_
#define PLATFORM_ERROR_H_

#include <memory>
#include <string>
#include <string_view>

namespace platform {

// Well-known codes. Modules may define codes of their own: a code is any short
// string, compared exactly. The empty code means "no code".
inline constexpr std::string_view kCanceled = "canceled";                   // "context canceled"
inline constexpr std::string_view kDeadlineExceeded = "deadline_exceeded";  // "context deadline exceeded"
inline constexpr std::string_view kNotFound = "not_found";                  // ENOENT and friends
inline constexpr std::string_view kExists = "exists";                       // EEXIST
inline constexpr std::string_view kPermission = "permission";               // EACCES, EPERM
inline constexpr std::string_view kEndOfInput = "eof";                      // end of a stream
inline constexpr std::string_view kInvalidArgument = "invalid_argument";
inline constexpr std::string_view kTimeout = "timeout";  // an operation's own time limit

class Error {
 public:
  // An error whose whole text is `message`.
  explicit Error(std::string message, std::string_view code = {});

  // "op: <text>" (just "<text>" when `op` is empty), the text being
  // ErrnoText(errnum): "no such file or directory", "permission denied", ...
  // The code is derived from errno (kNotFound, kExists, kPermission, else
  // "errno:<n>").
  static Error FromErrno(int errnum, std::string_view op);

  // The lower-case OS text for an errno value, e.g. "no such file or directory".
  static std::string ErrnoText(int errnum);

  // This layer's own text (without the cause).
  const std::string& message() const { return message_; }
  // This layer's code, or empty.
  const std::string& code() const { return code_; }
  // The wrapped error, or nullptr.
  const Error* cause() const { return cause_.get(); }

  // The full text: "message: cause-text", or just the message when there is no
  // cause, or just the cause's text when the message is empty.
  std::string text() const;

  // True when this error or any error in its cause chain carries `code`.
  bool Is(std::string_view code) const;

  // The innermost error of the chain.
  const Error& Root() const;

 private:
  friend Error Wrap(std::string_view context, Error cause, std::string_view code);
  std::string message_;
  std::string code_;
  std::shared_ptr<const Error> cause_;
};

// Wraps `cause` as "context: cause". The new layer carries `code` when given;
// codes of the cause stay visible to Is().
Error Wrap(std::string_view context, Error cause, std::string_view code = {});

}  // namespace platform

#endif  // PLATFORM_ERROR_H_
