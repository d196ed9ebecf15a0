// The chat-completions stream read with and without the fast path of plain
// chunks: the events and the error must be the same.

#include "fuzz/model_stream/fast_path.h"
#include "kelvar/model/completion/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::CompareFastPath<kelvar::model::completion::EventReader>(data, size);
  return 0;
}
