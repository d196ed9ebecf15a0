// -----------------------------------------------------------------------------
// File: piecewise_body.h
// -----------------------------------------------------------------------------
//
// A streamed answer whose body is fuzz input handed out `step` bytes a read,
// for the model stream targets: where the reads are cut must never change
// what a reader makes of the body.
//
// Example:
//
//   auto stream = fuzz::PiecewiseStream(body, 1 + data[0] % 64);
//   kelvar::model::completion::EventReader reader(std::move(stream), "m");

#ifndef FUZZ_MODEL_STREAM_PIECEWISE_BODY_H_
#define FUZZ_MODEL_STREAM_PIECEWISE_BODY_H_

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "kelvar/model/openai_api/sse_stream.h"

namespace fuzz {

inline std::unique_ptr<kelvar::model::openai_api::SseJsonStream> PiecewiseStream(
    std::shared_ptr<const std::string> body, size_t step) {
  auto at = std::make_shared<size_t>(0);
  auto open = [body, at, step]() -> platform::Result<kelvar::model::openai_api::SseJsonStream::Body> {
    auto read = [body, at, step]() -> platform::Result<std::string_view> {
      std::string_view piece = std::string_view(*body).substr(std::min(*at, body->size()), step);
      *at += piece.size();
      return piece;
    };
    return kelvar::model::openai_api::SseJsonStream::Body{
        .read = read, .status = 200, .content_type = "text/event-stream"};
  };
  return std::make_unique<kelvar::model::openai_api::SseJsonStream>(open, nullptr);
}

}  // namespace fuzz

#endif  // FUZZ_MODEL_STREAM_PIECEWISE_BODY_H_
