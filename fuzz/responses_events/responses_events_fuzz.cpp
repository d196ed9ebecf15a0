// The Responses API stream: server-sent events and the typed events read
// from them, from a body as a gateway might send it.

#include "fuzz/model_stream/drain.h"
#include "kelvar/model/response/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DrainModelStream<kelvar::model::response::EventReader>(data, size);
  return 0;
}
