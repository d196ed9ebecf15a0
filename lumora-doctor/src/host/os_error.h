// -----------------------------------------------------------------------------
// File: os_error.h
// -----------------------------------------------------------------------------
//
// The doctor quotes "the system's error text" of a failed file operation in
// its own templates ("read PATH: CAUSE"), where the platform layer's errors
// already carry the operation and path ("open PATH: no such file or
// directory"). OsErrorText takes the bare cause back out.
//
// Example:
//
//   auto text = platform::fs::ReadFile(path);
//   if (!text.ok()) return "read " + path + ": " + OsErrorText(text.error());

#ifndef LUMORA_DOCTOR_SRC_HOST_OS_ERROR_H_
#define LUMORA_DOCTOR_SRC_HOST_OS_ERROR_H_

#include <string>

#include "platform/error.h"

namespace lumora_doctor::host {

// The innermost error's text after its last ": " ("no such file or
// directory"); the whole text when it has no such separator.
std::string OsErrorText(const platform::Error& error);

}  // namespace lumora_doctor::host

#endif  // LUMORA_DOCTOR_SRC_HOST_OS_ERROR_H_
