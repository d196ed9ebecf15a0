/*
 * Keeps only what follows the last ": " in the innermost error's text.
 */
#include "lumora-doctor/src/host/os_error.h"

namespace lumora_doctor::host {

std::string OsErrorText(const platform::Error& error) {
  std::string text = error.Root().text();
  size_t cut = text.rfind(": ");
  return cut == std::string::npos ? text : text.substr(cut + 2);
}

}  // namespace lumora_doctor::host
