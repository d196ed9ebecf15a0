// Transcript lines: any line either reads as a message or is refused, and a
// message that was read is written as one line that reads back the same.

#include <string>

#include "fuzz/fuzz_check.h"
#include "kelvar/core/message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto message = kelvar::core::Message::DecodeJson(fuzz::Text(data, size));
  if (!message.ok()) return 0;
  auto line = message->EncodeJson();
  FUZZ_CHECK(line.ok());
  FUZZ_CHECK(line->find('\n') == std::string::npos);
  auto again = kelvar::core::Message::DecodeJson(*line);
  FUZZ_CHECK(again.ok());
  auto line_again = again->EncodeJson();
  FUZZ_CHECK(line_again.ok());
  FUZZ_CHECK(*line_again == *line);
  return 0;
}
