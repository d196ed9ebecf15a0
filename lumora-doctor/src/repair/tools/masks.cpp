#include "lumora-doctor/src/repair/tools/masks.h"

#include <nlohmann/json.hpp>

#include "lumora-doctor/src/console/session_log.h"
#include "lumora-doctor/src/redaction/redact.h"
#include "platform/json/json.h"

namespace lumora_doctor::repair::tools {
namespace {

void MaskStrings(nlohmann::ordered_json& value, const SecretMasks& masks) {
  if (value.is_string()) {
    value = masks.ForModel(value.get_ref<const std::string&>());
  } else if (value.is_structured()) {
    for (auto& item : value) MaskStrings(item, masks);
  }
}

}  // namespace

std::string MaskEachLine(std::string_view text, const std::function<std::string(std::string_view)>& mask) {
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  while (true) {
    size_t end = text.find('\n', start);
    out += mask(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return out;
    out += '\n';
    start = end + 1;
  }
}

bool SecretMasks::HoldsKnownSecret(std::string_view text) const { return known_.Mask(text) != text; }

std::string SecretMasks::Masked(std::string_view text, std::string (*line_rules)(std::string_view)) const {
  std::string whole = redaction::RedactKeyBlocks(known_.Mask(text));
  return MaskEachLine(whole, [line_rules](std::string_view line) { return console::MaskLogSecrets(line_rules(line)); });
}

std::string SecretMasks::ForModel(std::string_view text) const {
  return Masked(text, redaction::RedactLineAfterKeyBlocks);
}

std::string SecretMasks::ForModelJson(std::string_view json_text, int indent) const {
  // Text the shared parser refuses is masked as text.
  platform::Result<nlohmann::ordered_json> doc = platform::json::ParseOrdered(json_text);
  if (!doc.ok()) return ForModel(json_text);
  MaskStrings(*doc, *this);
  return doc->dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string SecretMasks::ForPerson(std::string_view text) const {
  return Masked(text, redaction::RedactCredentialsLineAfterKeyBlocks);
}

std::string ForPerson(const SecretMasks* masks, std::string_view text) {
  return masks != nullptr ? masks->ForPerson(text) : std::string(text);
}

}  // namespace lumora_doctor::repair::tools
