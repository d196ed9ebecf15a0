// -----------------------------------------------------------------------------
// File: drain.h
// -----------------------------------------------------------------------------
//
// Feeds fuzz input to a model stream reader as the body of a streamed answer,
// cut into reads at points the first byte picks, and drains the reader,
// checking what every reader promises: each event written as valid JSON, and
// once Next has said false it says false for good.
//
// Example:
//
//   fuzz::DrainModelStream<kelvar::model::completion::EventReader>(data, size);

#ifndef FUZZ_MODEL_STREAM_DRAIN_H_
#define FUZZ_MODEL_STREAM_DRAIN_H_

#include <memory>
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/model_stream/piecewise_body.h"
#include "kelvar/event/envelope.h"
#include "platform/json/json.h"

namespace fuzz {

template <typename Reader>
void DrainModelStream(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const size_t step = 1 + data[0] % 64;
  auto body = std::make_shared<const std::string>(Text(data + 1, size - 1));
  Reader reader(PiecewiseStream(body, step), "m");
  while (reader.Next()) {
    auto line = kelvar::event::EncodeEvent(reader.Current());
    FUZZ_CHECK(line.ok());
    FUZZ_CHECK(platform::json::Parse(*line).ok());
  }
  (void)reader.Err();
  FUZZ_CHECK(!reader.Next());
  FUZZ_CHECK(reader.Close().ok());
}

}  // namespace fuzz

#endif  // FUZZ_MODEL_STREAM_DRAIN_H_
