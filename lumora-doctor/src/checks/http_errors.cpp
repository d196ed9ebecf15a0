/*
 * Builds the two texts a failed HTTP exchange is reported with: the joined messages of the error's
 * cause chain, and the error's kind as a string.
 */
#include "lumora-doctor/src/checks/http_errors.h"

#include "platform/http/error_kind.h"

namespace lumora_doctor::checks {

std::string ErrorChainText(const platform::Error& error) {
  std::string text;
  for (const platform::Error* e = &error; e != nullptr; e = e->cause()) {
    if (e->message().empty()) continue;
    if (!text.empty()) text += " | ";
    text += e->message();
  }
  return text;
}

std::string HttpErrorKind(const platform::Error& error) { return std::string(platform::http::ErrorKind(error)); }

}  // namespace lumora_doctor::checks
