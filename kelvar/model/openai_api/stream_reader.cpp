/*
 * Drives an owned SseJsonStream. Next pulls documents and passes each one the quick reader did not
 * take to the subclass's Accept. It hands out queued events one at a time and calls Finish once on
 * a clean end.
 */
#include "kelvar/model/openai_api/stream_reader.h"

#include <utility>

namespace kelvar::model::openai_api {

StreamEventReader::StreamEventReader(std::unique_ptr<SseJsonStream> stream, std::string model)
    : stream_(std::move(stream)), model_(std::move(model)) {}

void StreamEventReader::ReadQuickly() {
  if (stream_ == nullptr) return;
  // The reader owns the stream, so the stream never calls into a reader
  // that is gone.
  stream_->set_quick_reader(
      [this](const std::vector<platform::json::RawMember>& members) { return AcceptQuick(members); });
}

platform::Status StreamEventReader::Close() {
  if (stream_ != nullptr) stream_->Close();
  return {};
}

platform::Status StreamEventReader::Err() const {
  if (err_) return *err_;
  return {};
}

bool StreamEventReader::Next() {
  while (true) {
    if (!pending_.empty()) {
      current_ = std::move(pending_.front());
      pending_.pop_front();
      return true;
    }
    if (finalized_) return false;
    // A Fail from Accept or AcceptQuick is noticed here, only once the queue is empty.
    if (err_ || stream_ == nullptr) {
      finalized_ = true;
      return false;
    }
    if (!stream_->Next()) {
      finalized_ = true;
      if (stream_->Err()) {
        err_ = *stream_->Err();
        return false;
      }
      Finish();
      // Loops back so that the events Finish queued are handed out; finalized_ keeps Finish from
      // running twice.
      continue;
    }
    if (!stream_->quick()) Accept(stream_->Value());
  }
}

}  // namespace kelvar::model::openai_api
