#include "kelvar-server/masked_output.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/text/secret_stream.h"

namespace kelvar_server {
namespace {

// The most of a piece fed to the stream at once. While the stream holds a
// tail back (the start of what may still be a secret), it copies what it is
// fed behind that tail: fed in slices, a huge piece is never copied whole.
constexpr size_t kSlice = size_t{1} << 20;  // 1 MiB

}  // namespace

OutLine MaskedLine(const platform::text::KnownSecrets& secrets, const OutLine& line) {
  // One stream over every piece reads the line as the joined text is read,
  // whatever meets at a cut: a secret that spans it, or an escape that a
  // byte past it ends.
  platform::text::SecretStream stream(secrets);
  OutLine masked;
  for (size_t i = 0; i < line.piece_count(); ++i) {
    for (std::string_view rest = line.piece(i); !rest.empty();) {
      const size_t n = std::min(rest.size(), kSlice);
      masked.Adopt(stream.Feed(rest.substr(0, n)));
      rest.remove_prefix(n);
    }
  }
  masked.Adopt(stream.Finish());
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
