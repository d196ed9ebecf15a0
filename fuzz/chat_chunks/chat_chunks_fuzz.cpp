// The chat-completions stream: server-sent events, chunks, the accumulator
// and the events it reports, from a body as a gateway might send it.

#include "fuzz/model_stream/drain.h"
#include "kelvar/model/completion/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DrainModelStream<kelvar::model::completion::EventReader>(data, size);
  return 0;
}
