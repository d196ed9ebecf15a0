#include "kelvar-server/masked_output.h"

#include <utility>

namespace kelvar_server {

void WriteMaskedLine(LineWriter& out, const platform::text::KnownSecrets* secrets, std::string line) {
  if (secrets == nullptr || secrets->empty()) {
    out.WriteLine(std::move(line));
    return;
  }
  out.WriteLine(secrets->Mask(line));
}

}  // namespace kelvar_server
