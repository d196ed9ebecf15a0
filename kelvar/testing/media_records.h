// -----------------------------------------------------------------------------
// File: media_records.h
// -----------------------------------------------------------------------------
//
// Test helpers of the API client's shared pieces: a media record written in
// one short call, so that tables of media cases stay one line a case.
//
// Example:
//
//   const event::MediaEvent clip = M("", "/tmp/clip.MOV");
//   EXPECT_EQ(NormalizedMediaKind(&clip), "video");
//
// For tests only.

#ifndef KELVAR_TESTING_MEDIA_RECORDS_H_
#define KELVAR_TESTING_MEDIA_RECORDS_H_

#include <string>
#include <utility>

#include "kelvar/event/builtin.h"

namespace kelvar::model::openai_api::testing {

// A media record of `kind` at `url`, with its media type and display name.
inline event::MediaEvent M(std::string kind, std::string url, std::string type = {}, std::string name = {}) {
  return event::MediaEvent(std::move(kind), std::move(url), std::move(type), std::move(name));
}

}  // namespace kelvar::model::openai_api::testing

#endif  // KELVAR_TESTING_MEDIA_RECORDS_H_
