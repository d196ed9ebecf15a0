// -----------------------------------------------------------------------------
// File: fast_path.h
// -----------------------------------------------------------------------------
//
// Reads fuzz input as the body of a streamed answer twice, through two
// readers of the same protocol: one as the model client builds it, whose
// plain documents take the fast path (their raw members, no tree), and one
// with the fast path switched off, which builds every document's tree. Both
// must hand out the same events and end with the same error: the fast path
// stands in for the tree and may not read anything otherwise.
//
// Example:
//
//   fuzz::CompareFastPath<kelvar::model::completion::EventReader>(data, size);

#ifndef FUZZ_MODEL_STREAM_FAST_PATH_H_
#define FUZZ_MODEL_STREAM_FAST_PATH_H_

#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/model_stream/piecewise_body.h"
#include "kelvar/event/envelope.h"
#include "kelvar/model/openai_api/sse_stream.h"

namespace fuzz {

// What a reader handed out: each event's JSON, then its error ("" for none).
template <typename Reader>
std::vector<std::string> ReadAll(std::shared_ptr<const std::string> body, size_t step, bool fast) {
  auto stream = PiecewiseStream(std::move(body), step);
  kelvar::model::openai_api::SseJsonStream* raw_stream = stream.get();
  Reader reader(std::move(stream), "m");
  // The reader owns the stream; until it goes, the stream is there to be
  // told that no document takes the fast path.
  if (!fast) raw_stream->set_quick_reader(nullptr);
  std::vector<std::string> out;
  while (reader.Next()) {
    auto line = kelvar::event::EncodeEvent(reader.Current());
    FUZZ_CHECK(line.ok());
    out.push_back(std::move(*line));
  }
  const platform::Status st = reader.Err();
  out.push_back(st.ok() ? "" : "error: " + st.error().text());
  return out;
}

template <typename Reader>
void CompareFastPath(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const size_t step = 1 + data[0] % 64;
  auto body = std::make_shared<const std::string>(Text(data + 1, size - 1));
  FUZZ_CHECK(ReadAll<Reader>(body, step, true) == ReadAll<Reader>(body, step, false));
}

}  // namespace fuzz

#endif  // FUZZ_MODEL_STREAM_FAST_PATH_H_
