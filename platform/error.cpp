/*
 * Defines Error: a message, a code string and an optional shared cause, forming a chain from the
 * outer error to the root. text joins the messages of the chain with ": ", Is searches the chain
 * for a code, and FromErrno maps errno values to codes and readable texts.
 */
#include "platform/error.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace platform {

Error::Error(std::string message, std::string_view code) : message_(std::move(message)), code_(code) {}

std::string Error::ErrnoText(int errnum) {
  // The texts other tools print for the common cases; strerror for the rest,
  // lower-cased so messages read the same whatever the libc.
  switch (errnum) {
    case ENOENT: return "no such file or directory";
    case EACCES: return "permission denied";
    case EPERM: return "operation not permitted";
    case EEXIST: return "file exists";
    case ENOTDIR: return "not a directory";
    case EISDIR: return "is a directory";
    case ENOTEMPTY: return "directory not empty";
    case ENOSPC: return "no space left on device";
    case EROFS: return "read-only file system";
    case ELOOP: return "too many levels of symbolic links";
    case ENAMETOOLONG: return "file name too long";
    case EINVAL: return "invalid argument";
    case EPIPE: return "broken pipe";
    case ECONNREFUSED: return "connection refused";
    case ETIMEDOUT: return "connection timed out";
    case EBADF: return "bad file descriptor";
    case EXDEV: return "invalid cross-device link";
    case ENOEXEC: return "exec format error";
    default: break;
  }
  std::string text = std::strerror(errnum);
  // Only the first letter is lower-cased, so the rest of the strerror text stays as the libc gives
  // it.
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

Error Error::FromErrno(int errnum, std::string_view op) {
  std::string code;
  switch (errnum) {
    case ENOENT:
    case ENOTDIR: code = std::string(kNotFound); break;
    case EEXIST: code = std::string(kExists); break;
    case EACCES:
    case EPERM: code = std::string(kPermission); break;
    // Errnos without a named code get "errno:" plus the number; for example errnum 5 gives the
    // code "errno:5".
    default: code = "errno:" + std::to_string(errnum); break;
  }
  std::string message(op);
  // With an empty op the message is just the errno text, with no leading ": ".
  if (!message.empty()) message += ": ";
  message += ErrnoText(errnum);
  return Error(std::move(message), code);
}

std::string Error::text() const {
  if (!cause_) return message_;
  std::string inner = cause_->text();
  // For example, wrapping FromErrno(ENOENT, "open") under "load config" gives "load config: open:
  // no such file or directory"; an empty outer message adds nothing.
  if (message_.empty()) return inner;
  return message_ + ": " + inner;
}

bool Error::Is(std::string_view code) const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    // An empty code never matches, even when a link in the chain has an empty code.
    if (!code.empty() && e->code_ == code) return true;
  }
  return false;
}

const Error& Error::Root() const {
  const Error* e = this;
  while (e->cause() != nullptr) e = e->cause();
  return *e;
}

Error Wrap(std::string_view context, Error cause, std::string_view code) {
  Error e{std::string(context), code};
  // The cause is held through a shared_ptr to const, so copies of the wrapper share the same
  // chain.
  e.cause_ = std::make_shared<const Error>(std::move(cause));
  return e;
}

}  // namespace platform
