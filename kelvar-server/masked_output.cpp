#include "kelvar-server/masked_output.h"

#include <utility>

namespace kelvar_server {

OutLine MaskedLine(const platform::text::KnownSecrets& secrets, const OutLine& line) {
  OutLine masked;
  std::string joined;  // pieces an occurrence may span, gathered
  const size_t count = line.piece_count();
  for (size_t i = 0; i < count; ++i) {
    const std::string_view piece = line.piece(i);
    // A cut between two bytes that no form of a secret holds splits none.
    const bool apart = i + 1 == count || !secrets.MayHold(piece.back()) || !secrets.MayHold(line.piece(i + 1).front());
    if (joined.empty() && apart) {
      masked.Adopt(secrets.Mask(piece));
      continue;
    }
    joined.append(piece);
    if (apart) {
      masked.Adopt(secrets.Mask(joined));
      joined.clear();
    }
  }
  return masked;
}

void WriteMaskedLine(LineWriter& out, const platform::text::KnownSecrets* secrets, OutLine line) {
  if (secrets == nullptr || secrets->empty()) {
    out.WriteLine(std::move(line));
    return;
  }
  out.WriteLine(MaskedLine(*secrets, line));
}

void WriteMaskedLine(LineWriter& out, const platform::text::KnownSecrets* secrets, std::string line) {
  if (secrets == nullptr || secrets->empty()) {
    out.WriteLine(std::move(line));
    return;
  }
  out.WriteLine(secrets->Mask(line));
}

}  // namespace kelvar_server
