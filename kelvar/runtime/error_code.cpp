/*
 * Walks an error's cause chain from the outermost layer and converts the first all-digit code to
 * an integer.
 */
#include "kelvar/runtime/error_code.h"

#include <string>

namespace kelvar::runtime {
namespace {

bool IsDecimal(const std::string& code) {
  // The 18-digit cap keeps stoll in range, since any 18-digit number fits in int64_t.
  if (code.empty() || code.size() > 18) return false;
  for (char c : code) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

int64_t IntErrorCode(const platform::Error& error) {
  for (const platform::Error* e = &error; e != nullptr; e = e->cause()) {
    if (IsDecimal(e->code())) return std::stoll(e->code());
  }
  return 0;
}

}  // namespace kelvar::runtime
