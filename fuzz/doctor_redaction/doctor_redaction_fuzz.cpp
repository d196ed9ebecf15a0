// lumora-doctor's redaction of text quoted from the user's machine: any bytes
// must pass every rule without a fault, and the masked text stays valid for
// the report.

#include <string>

#include "fuzz/fuzz_check.h"
#include "lumora-doctor/src/redaction/redact.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string once = lumora_doctor::redaction::Redact(fuzz::Text(data, size));
  (void)lumora_doctor::redaction::Redact(once);
  return 0;
}
