// The quick message decoder against the general transcript reader (the
// tree of Parse read by Message::FromJson): a line the decoder reads must be
// read alike by the general reader, and DecodeJson, which tries the decoder
// first, must end as the general reader does.

#include <string>

#include "fuzz/fuzz_check.h"
#include "kelvar/core/message.h"
#include "kelvar/core/message_decoder.h"
#include "kelvar/event/envelope.h"
#include "platform/json/json.h"

namespace {

// A message as text that tells every difference: role, each part's type and
// members, metadata (an empty object too).
std::string Describe(const kelvar::core::Message& message) {
  std::string out = "role " + message.role + "\n";
  for (const kelvar::event::EventPtr& part : message.parts) {
    auto line = kelvar::event::EncodeEvent(part);
    FUZZ_CHECK(line.ok());
    out += *line + "\n";
  }
  return out + "metadata " + message.metadata.dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::Text(data, size);
  auto doc = platform::json::Parse(text);
  auto general =
      doc.ok() ? kelvar::core::Message::FromJson(*doc) : platform::Result<kelvar::core::Message>(doc.error());
  auto decoded = kelvar::core::Message::DecodeJson(text);
  FUZZ_CHECK(decoded.ok() == general.ok());
  if (!general.ok()) {
    FUZZ_CHECK(decoded.error().text() == general.error().text());
  } else {
    FUZZ_CHECK(Describe(*decoded) == Describe(*general));
  }
  kelvar::core::Message quick;
  if (kelvar::core::TryDecodeMessage(text, &quick)) {
    FUZZ_CHECK(general.ok());
    FUZZ_CHECK(Describe(quick) == Describe(*general));
  }
  return 0;
}
