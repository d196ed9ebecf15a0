#include "lumora-doctor/src/repair/tools/masks.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "lumora-doctor/src/console/session_log.h"
#include "lumora-doctor/src/probing/output_cut.h"
#include "lumora-doctor/src/redaction/masked_values.h"
#include "lumora-doctor/src/redaction/redact.h"
#include "lumora-doctor/src/repair/tools/shell_words.h"
#include "platform/json/json.h"
#include "platform/text/base64.h"
#include "platform/text/percent.h"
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

std::string LowerHex(std::string_view bytes) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Whether `haystack` holds any run of `piece` consecutive characters of
// `form`.
bool HoldsRunOf(std::string_view haystack, std::string_view form, size_t piece) {
  if (form.size() < piece) return false;
  for (size_t at = 0; at + piece <= form.size(); ++at) {
    if (haystack.find(form.substr(at, piece)) != std::string_view::npos) return true;
  }
  return false;
}

// How much of `masked`, the masked `window` of a stream whose start was
// dropped, to leave out: what the window's start may hide. A format's
// rules and file secrets know a secret by its whole line, and the window's
// first line may be the end of one: it goes. A secret that the window's
// start cut in two is not recognised, and lies within the window's first
// LongestForm() bytes: what the masks make of those goes too, found by
// masking the window without them (the two masked texts agree from their
// ends back to where the window's start changed something; masks may
// shorten the text by far more than those bytes, so their count alone
// says nothing of the masked text).
size_t CutStart(const SecretMasks* masks, std::string_view window, std::string_view masked, redaction::FileKind kind) {
  size_t start = 0;
  if (NeedsWholeLines(masks, kind)) {
    const size_t line_end = masked.find('\n');
    start = line_end == std::string_view::npos ? masked.size() : line_end + 1;
  }
  if (masks == nullptr) return start;
  const std::string rest =
      masks->ForModel(window.substr(probing::CharacterStartFrom(window, masks->LongestForm())), kind);
  size_t same = 0;
  while (same < rest.size() && same < masked.size() &&
         rest[rest.size() - 1 - same] == masked[masked.size() - 1 - same]) {
    ++same;
  }
  return probing::CharacterStartFrom(masked, std::max(start, masked.size() - same));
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

bool SecretMasks::HoldsSecretPiece(std::string_view text) const {
  if (HoldsKnownSecret(text)) return true;
  std::vector<std::string> texts = {std::string(text)};
  for (int depth = 0; depth < 3; ++depth) texts.push_back(platform::text::DecodePercent(texts.back()));
  std::vector<std::string> lower;
  for (const std::string& t : texts) lower.push_back(platform::text::AsciiLower(t));
  for (const std::string& value : known_.values()) {
    // The characters of a base64 form that only the value decides: the
    // last four may mix with what follows it.
    std::vector<std::string> base64;
    for (size_t skip = 0; skip < 3 && skip < value.size(); ++skip) {
      for (std::string form :
           {platform::text::Base64Encode(value.substr(skip)), platform::text::Base64UrlEncode(value.substr(skip))}) {
        form.resize(form.size() - std::min<size_t>(form.size(), 4));
        base64.push_back(std::move(form));
      }
    }
    const std::string hex = LowerHex(value);
    for (size_t i = 0; i < texts.size(); ++i) {
      if (HoldsRunOf(texts[i], value, kMinSecretPiece)) return true;
      if (HoldsRunOf(lower[i], hex, 2 * kMinSecretPiece)) return true;
      for (const std::string& form : base64) {
        if (HoldsRunOf(texts[i], form, kMinSecretPiece + kMinSecretPiece / 3 + 1)) return true;
      }
    }
  }
  return false;
}

size_t SecretMasks::LongestForm() const {
  return std::max(known_.LongestForm(), files_ != nullptr ? files_->anywhere().LongestForm() : 0);
}

std::string SecretMasks::MaskLine(std::string_view line, LineRules line_rules, redaction::FileKind kind) {
  return console::MaskLogSecrets(line_rules(line, kind));
}

std::string SecretMasks::Masked(std::string_view text, LineRules line_rules, redaction::FileKind kind) const {
  std::string whole = known_.Mask(text);
  if (files_ != nullptr) whole = files_->Mask(whole);
  whole = redaction::RedactKeyBlocks(whole);
  return MaskEachLine(whole, [line_rules, kind](std::string_view line) { return MaskLine(line, line_rules, kind); });
}

void SecretMasks::FindFileSecrets(std::string_view file_text, redaction::FileKind kind,
                                  redaction::FileSecrets& secrets) const {
  // The steps of ForPerson but the known secrets, which are masked anyway:
  // the key rules on the whole text, then the rules of a line on each line.
  const std::string keyless = redaction::RedactKeyBlocks(file_text);
  for (const std::string& body : redaction::MaskedValues(file_text, keyless)) secrets.AddKeyBody(body);
  std::vector<redaction::FileSecrets::Value> values;
  size_t start = 0;
  while (start < keyless.size()) {
    const size_t end = std::min(keyless.find('\n', start), keyless.size());
    const std::string_view line = std::string_view(keyless).substr(start, end - start);
    const std::string masked = MaskLine(line, redaction::RedactCredentialsLineAfterKeyBlocks, kind);
    for (std::string& value : redaction::MaskedValues(line, masked)) values.push_back({value, std::string(line)});
    start = end + 1;
  }
  secrets.AddValues(values);
}

void SecretMasks::AddFileSecrets(redaction::FileSecrets secrets) {
  files_ = std::make_shared<const redaction::FileSecrets>(std::move(secrets));
}

std::string SecretMasks::ForModel(std::string_view text, redaction::FileKind kind) const {
  return Masked(text, redaction::RedactLineAfterKeyBlocks, kind);
}

std::string SecretMasks::ForModelJson(std::string_view json_text, int indent) const {
  // Text the shared parser refuses is masked as text.
  platform::Result<nlohmann::ordered_json> doc = platform::json::ParseOrdered(json_text);
  if (!doc.ok()) return ForModel(json_text);
  MaskStrings(*doc, *this);
  return doc->dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string SecretMasks::ForPerson(std::string_view text, redaction::FileKind kind) const {
  return Masked(text, redaction::RedactCredentialsLineAfterKeyBlocks, kind);
}

std::string SecretMasks::ForPersonCommand(std::string_view command_line) const {
  std::string shown = ForPerson(command_line);
  if (!HoldsKnownSecret(Unquoted(JoinedLines(shown)))) return shown;
  std::string masked;
  for (const std::string& word : ShellWords(JoinedLines(command_line))) {
    if (!masked.empty()) masked += ' ';
    masked += HoldsKnownSecret(Unquoted(word)) ? std::string(redaction::kKnownSecretMask) : word;
  }
  if (HoldsKnownSecret(Unquoted(masked))) return std::string(redaction::kKnownSecretMask);
  return ForPerson(masked);
}

std::string ForPersonCommand(const SecretMasks* masks, std::string_view command_line) {
  return masks != nullptr ? masks->ForPersonCommand(command_line) : std::string(command_line);
}

bool NeedsWholeLines(const SecretMasks* masks, redaction::FileKind kind) {
  return masks != nullptr ? masks->NeedsWholeLines(kind) : kind != redaction::FileKind::kUnknown;
}

std::string ForPerson(const SecretMasks* masks, std::string_view text, redaction::FileKind kind) {
  return masks != nullptr ? masks->ForPerson(text, kind) : std::string(text);
}

size_t CutMargin(const SecretMasks* masks) { return masks != nullptr ? 2 * masks->LongestForm() : 0; }

std::string MaskedHead(const SecretMasks* masks, std::string_view head, bool more_after, size_t n,
                       redaction::FileKind kind) {
  if (more_after) head.remove_suffix(platform::text::IncompleteUtf8Tail(head));  // a character still to come
  std::string text = platform::text::ToValidUtf8(head);
  if (masks != nullptr) {
    text = masks->ForModel(text, kind);
    if (more_after) {
      text.resize(text.size() - std::min(text.size(), masks->LongestForm()));
      text.resize(text.size() - platform::text::IncompleteUtf8Tail(text));
    }
  }
  return std::string(platform::text::TruncateBytes(text, n));
}

std::string MaskedTail(const SecretMasks* masks, std::string_view tail, bool dropped_before, size_t n,
                       redaction::FileKind kind) {
  if (dropped_before) {
    // The window may start inside a character: its first whole one starts it.
    size_t start = 0;
    while (start < tail.size() && start < 3 && (static_cast<unsigned char>(tail[start]) & 0xC0) == 0x80) ++start;
    tail.remove_prefix(start);
  }
  const std::string window = platform::text::ToValidUtf8(tail);
  std::string text = masks != nullptr ? masks->ForModel(window, kind) : window;
  if (dropped_before) text.erase(0, CutStart(masks, window, text, kind));
  if (dropped_before && text.size() <= n) return std::string(probing::CutMark()) + "\n" + text;
  return probing::KeepTail(text, n);
}

}  // namespace lumora_doctor::repair::tools
