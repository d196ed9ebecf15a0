// orvel-cli's reading of the data platform's answers: the JSON envelope, the
// token answer of sign-in and renewal, and its masking for debug dumps. Any
// answer body must give a value or a coded error, never a fault.

#include <string>

#include "fuzz/fuzz_check.h"
#include "orvel-cli/auth/envelope.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body = fuzz::Text(data, size);
  (void)orvel::auth::TakeData(std::string(body));
  (void)orvel::auth::RawJSONScalar(body);
  static const orvel::auth::Timestamp kNow = orvel::auth::Timestamp::LocalNow();
  (void)orvel::auth::ParseTokenAnswer(body, kNow);
  (void)orvel::auth::MaskTokenAnswer(body);
  return 0;
}
