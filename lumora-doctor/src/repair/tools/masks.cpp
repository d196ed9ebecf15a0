#include "lumora-doctor/src/repair/tools/masks.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "lumora-doctor/src/console/session_log.h"
#include "lumora-doctor/src/probing/output_cut.h"
#include "lumora-doctor/src/redaction/redact.h"
#include "platform/json/json.h"
#include "platform/text/utf8.h"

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
  // Text the shared check refuses is masked as text: the library would stop
  // at a NUL byte and drop what follows it.
  if (!platform::json::Validate(json_text, platform::json::Numbers::kDouble).ok()) return ForModel(json_text);
  nlohmann::ordered_json doc = nlohmann::ordered_json::parse(json_text, nullptr, false);
  if (doc.is_discarded()) return ForModel(json_text);
  MaskStrings(doc, *this);
  return doc.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string SecretMasks::ForPerson(std::string_view text) const {
  return Masked(text, redaction::RedactCredentialsLineAfterKeyBlocks);
}

std::string ForPerson(const SecretMasks* masks, std::string_view text) {
  return masks != nullptr ? masks->ForPerson(text) : std::string(text);
}

size_t CutMargin(const SecretMasks* masks) { return masks != nullptr ? 2 * masks->LongestForm() : 0; }

std::string MaskedHead(const SecretMasks* masks, std::string_view head, bool more_after, size_t n) {
  if (more_after) head.remove_suffix(platform::text::IncompleteUtf8Tail(head));  // a character still to come
  std::string text = platform::text::ToValidUtf8(head);
  if (masks != nullptr) {
    text = masks->ForModel(text);
    if (more_after) text.resize(text.size() - std::min(text.size(), masks->LongestForm()));
  }
  return std::string(platform::text::TruncateBytes(text, n));
}

std::string MaskedTail(const SecretMasks* masks, std::string_view tail, bool dropped_before, size_t n) {
  if (dropped_before) {
    // The window may start inside a character: its first whole one starts it.
    size_t start = 0;
    while (start < tail.size() && start < 3 && (static_cast<unsigned char>(tail[start]) & 0xC0) == 0x80) ++start;
    tail.remove_prefix(start);
  }
  std::string text = platform::text::ToValidUtf8(tail);
  if (masks != nullptr) {
    text = masks->ForModel(text);
    if (dropped_before) {
      size_t skip = std::min(text.size(), masks->LongestForm());
      while (skip < text.size() && (static_cast<unsigned char>(text[skip]) & 0xC0) == 0x80) ++skip;
      text.erase(0, skip);
    }
  }
  if (dropped_before && text.size() <= n) return "\xe2\x80\xa6(truncated)\xe2\x80\xa6\n" + text;
  return probing::KeepTail(text, n);
}

}  // namespace lumora_doctor::repair::tools
