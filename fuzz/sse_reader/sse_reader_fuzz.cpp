// The server-sent-event reader: the events must not depend on how the bytes
// were cut into reads. The first input byte picks the cut points.

#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/http/sse_reader.h"

namespace {

std::vector<platform::http::SseEvent> ReadAll(std::string_view bytes, size_t step) {
  platform::http::SseReader reader;
  std::vector<platform::http::SseEvent> events;
  for (size_t at = 0; at < bytes.size(); at += step) {
    reader.Feed(bytes.substr(at, step));
    while (auto event = reader.Next()) events.push_back(std::move(*event));
  }
  reader.End();
  while (auto event = reader.Next()) events.push_back(std::move(*event));
  return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t step = 1 + data[0] % 7;
  const std::string_view bytes = fuzz::Text(data + 1, size - 1);
  const auto whole = ReadAll(bytes, bytes.size() + 1);
  FUZZ_CHECK(ReadAll(bytes, step) == whole);
  FUZZ_CHECK(ReadAll(bytes, 1) == whole);
  return 0;
}
