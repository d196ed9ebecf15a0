/*
 * Builds the user content array that both wire protocols share. Parts are walked in order: texts
 * become typed text items and media go to the caller's callback. The first error from a callback,
 * or a part of an unknown type, ends the walk.
 */
#include "kelvar/model/openai_api/user_content.h"

#include <utility>

#include "kelvar/model/openai_api/messages.h"

namespace kelvar::model::openai_api {

using nlohmann::ordered_json;
using platform::Error;

platform::Result<ordered_json> UserContentItems(const core::Message& message, std::string_view text_type,
                                                const MediaItemFn& media_item) {
  ordered_json content = ordered_json::array();
  for (const event::EventPtr& part : message.parts) {
    if (const auto* text = PartAs<event::TextEvent>(part)) {
      if (text->text.empty()) continue;
      ordered_json item;
      item["type"] = text_type;
      item["text"] = text->text;
      content.push_back(std::move(item));
    } else if (const auto* media = PartAs<event::MediaEvent>(part)) {
      auto item = media_item(*media);
      if (!item.ok()) return item.error();
      // A null item drops that media silently. If every part is dropped or empty, the check below
      // fails the whole message.
      if (!item->is_null()) content.push_back(std::move(*item));
    } else {
      return Error("unsupported user message part: " + PartTypeName(part));
    }
  }
  if (content.empty()) return Error("user message is empty");
  return content;
}

}  // namespace kelvar::model::openai_api
