// -----------------------------------------------------------------------------
// File: user_content.h
// -----------------------------------------------------------------------------
//
// The content of a user message as both wire protocols send it: an array of
// items in part order, texts and media. The protocols differ only in the
// type name of a text item and in how a media becomes an item, so each
// passes those in.
//
// Example:
//
//   auto content = UserContentItems(message, "input_text",
//                                   [&](const event::MediaEvent& m) { return MediaItem(m, src); });
//   if (!content.ok()) return content.error();
//
// A pure function apart from what `media_item` does; safe from any thread.

#ifndef KELVAR_MODEL_OPENAI_API_USER_CONTENT_H_
#define KELVAR_MODEL_OPENAI_API_USER_CONTENT_H_

#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kelvar/core/message.h"
#include "kelvar/event/builtin.h"
#include "platform/result.h"

namespace kelvar::model::openai_api {

// The item of one media; a JSON null leaves the media out.
using MediaItemFn = std::function<platform::Result<nlohmann::ordered_json>(const event::MediaEvent&)>;

// The items of the parts of `message`, in order: a non-empty text as
// {"type": `text_type`, "text": <text>} (empty texts are left out) and a media
// as `media_item` makes it. Fails with the error of `media_item`, with
// "unsupported user message part: <type>" for a part of any other type, and
// with "user message is empty" when no item is left.
platform::Result<nlohmann::ordered_json> UserContentItems(const core::Message& message, std::string_view text_type,
                                                          const MediaItemFn& media_item);

}  // namespace kelvar::model::openai_api

#endif  // KELVAR_MODEL_OPENAI_API_USER_CONTENT_H_
