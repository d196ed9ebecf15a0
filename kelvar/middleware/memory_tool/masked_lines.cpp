/*
 * Wraps a LineVisitor so that each line's display pieces pass through a fresh SecretStream before
 * the visitor sees them, while searchable pieces pass unchanged. VisitMasked skips the wrapper
 * when there are no secrets.
 */
#include "kelvar/middleware/memory_tool/masked_lines.h"

#include <string>

namespace kelvar::middleware::memory_tool {

void MaskedLines::Begin(int64_t number) {
  // A new stream for each line, so bytes held back at one line's end never reach the next.
  line_.reset();
  line_.emplace(secrets_);
  inner_.Begin(number);
}

bool MaskedLines::Piece(std::string_view display, std::string_view searchable) {
  return inner_.Piece(line_->Feed(display), searchable);
}

bool MaskedLines::End() {
  std::string rest = line_->Finish();
  // An empty rest adds no piece.
  if (!rest.empty() && !inner_.Piece(rest, {})) return false;
  return inner_.End();
}

platform::Status VisitMasked(VisitFn visit, const LineSource& source, LineVisitor& visitor,
                             const platform::text::KnownSecrets* secrets) {
  if (secrets == nullptr || secrets->empty()) return visit(source, visitor);
  MaskedLines masked(*secrets, visitor);
  return visit(source, masked);
}

}  // namespace kelvar::middleware::memory_tool
