#include "kelvar-server/masked_output.h"

#include <utility>
#include <vector>

namespace kelvar_server {

void WriteMaskedLine(LineWriter& out, const platform::text::KnownSecrets* secrets, std::string line) {
  if (secrets == nullptr || secrets->empty()) {
    out.WriteLine(std::move(line));
    return;
  }
  out.WriteLine(secrets->Mask(line));
}

void WriteMaskedJoined(LineWriter& out, const platform::text::KnownSecrets* secrets,
                       std::span<const std::string_view> pieces) {
  if (secrets == nullptr || secrets->empty()) {
    out.WriteJoined(pieces);
    return;
  }
  std::vector<std::string_view> parts;
  for (std::string_view piece : pieces) {
    if (!piece.empty()) parts.push_back(piece);
  }
  std::vector<std::string> masked;
  std::string joined;  // parts that an occurrence may span, gathered
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool apart =
        i + 1 == parts.size() || !secrets->MayHold(parts[i].back()) || !secrets->MayHold(parts[i + 1].front());
    if (joined.empty() && apart) {
      masked.push_back(secrets->Mask(parts[i]));
      continue;
    }
    joined.append(parts[i]);
    if (apart) {
      masked.push_back(secrets->Mask(joined));
      joined.clear();
    }
  }
  std::vector<std::string_view> views(masked.begin(), masked.end());
  out.WriteJoined(views);
}

}  // namespace kelvar_server
