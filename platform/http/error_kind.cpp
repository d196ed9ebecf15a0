#include "platform/http/error_kind.h"

#include <array>
#include <utility>

namespace platform::http {

std::string_view ErrorKind(const Error& error) {
  // A context deadline is a time limit too, whichever layer noticed it.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kOrder = {{
      {kErrTimeout, "timeout"},
      {platform::kDeadlineExceeded, "timeout"},
      {kErrConnect, "connect"},
      {kErrRequest, "request"},
      {kErrBody, "body"},
      {kErrDecode, "decode"},
      {kErrOther, "other"},
  }};
  for (const auto& [code, kind] : kOrder) {
    if (error.Is(code)) return kind;
  }
  return "other";
}

}  // namespace platform::http
