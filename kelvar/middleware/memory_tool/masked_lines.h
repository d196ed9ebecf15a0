// -----------------------------------------------------------------------------
// File: masked_lines.h
// -----------------------------------------------------------------------------
//
// A line visitor that masks known secrets in each line's display text before
// the visitor it wraps sees it. The memory tools cut long lines and ranges
// to what an answer may hold; a cut made before the mask could leave the
// first bytes of a secret in clear, which no later mask recognises. Each
// line is masked as one stream across its pieces, so a secret split between
// two pieces is found whole; what may still start a secret where the inner
// visitor stops the reading is never shown. The searchable text is passed on
// as it is: the search matches what the file holds.
//
// Example:
//
//   LineRange range(from, lines, kMaxShownBytes);
//   platform::Status st = VisitMasked(&VisitMarkdownLines, source, range, secrets);
//
// Belongs to the thread that visits; `secrets` and `inner` must outlive it.

#ifndef KELVAR_MIDDLEWARE_MEMORY_TOOL_MASKED_LINES_H_
#define KELVAR_MIDDLEWARE_MEMORY_TOOL_MASKED_LINES_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "kelvar/middleware/memory_tool/readable_lines.h"
#include "platform/text/known_secrets.h"
#include "platform/text/secret_stream.h"

namespace kelvar::middleware::memory_tool {

class MaskedLines final : public LineVisitor {
 public:
  MaskedLines(const platform::text::KnownSecrets& secrets, LineVisitor& inner) : secrets_(secrets), inner_(inner) {}

  void Begin(int64_t number) override;
  bool Piece(std::string_view display, std::string_view searchable) override;
  // Hands the masked rest of the line to the inner visitor, then ends it.
  bool End() override;

 private:
  const platform::text::KnownSecrets& secrets_;
  LineVisitor& inner_;
  std::optional<platform::text::SecretStream> line_;  // the open line's mask
};

// `visit` (VisitMarkdownLines or VisitArchiveLines) over `source` into
// `visitor`, behind MaskedLines when `secrets` holds any value; straight
// into `visitor` otherwise, so the lines then reach it exactly as read.
using VisitFn = platform::Status (*)(const LineSource&, LineVisitor&);
platform::Status VisitMasked(VisitFn visit, const LineSource& source, LineVisitor& visitor,
                             const platform::text::KnownSecrets* secrets);

}  // namespace kelvar::middleware::memory_tool

#endif  // KELVAR_MIDDLEWARE_MEMORY_TOOL_MASKED_LINES_H_
