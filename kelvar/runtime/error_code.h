// -----------------------------------------------------------------------------
// File: error_code.h
// -----------------------------------------------------------------------------
//
// Errors that carry an integer code (an HTTP status such as 429) mark it as
// the platform::Error code of one of their layers, written in decimal digits.
// A failed run reports that number in its "error" event.
//
// Example:
//
//   platform::Error api(text, "429");
//   IntErrorCode(platform::Wrap("model", api));  // 429
//
// Stateless.

#ifndef KELVAR_RUNTIME_ERROR_CODE_H_
#define KELVAR_RUNTIME_ERROR_CODE_H_

#include <cstdint>

#include "platform/error.h"

namespace kelvar::runtime {

// The first code in the error's chain (outermost first) that consists of 1 to
// 18 decimal digits, as a number; 0 when there is none.
int64_t IntErrorCode(const platform::Error& error);

}  // namespace kelvar::runtime

#endif  // KELVAR_RUNTIME_ERROR_CODE_H_
