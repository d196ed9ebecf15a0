#include "lumora-doctor/src/redaction/masked_values.h"

#include <algorithm>
#include <optional>

namespace lumora_doctor::redaction {
namespace {

constexpr std::string_view kMarks[] = {"<redacted>", "(redacted)", "<redacted-gh-token>", "<redacted-jwt>"};

// The texts of `masked` between its marks (one more than there are marks).
std::vector<std::string_view> Between(std::string_view masked) {
  std::vector<std::string_view> pieces;
  size_t from = 0;
  while (true) {
    size_t at = std::string_view::npos;
    size_t mark_size = 0;
    for (std::string_view mark : kMarks) {
      const size_t found = masked.find(mark, from);
      if (found < at) {
        at = found;
        mark_size = mark.size();
      }
    }
    if (at == std::string_view::npos) {
      pieces.push_back(masked.substr(from));
      return pieces;
    }
    pieces.push_back(masked.substr(from, at - from));
    from = at + mark_size;
  }
}

std::optional<std::vector<std::string>> Aligned(std::string_view original,
                                                const std::vector<std::string_view>& pieces) {
  if (!original.starts_with(pieces.front())) return std::nullopt;
  std::vector<std::string> values;
  size_t at = pieces.front().size();
  for (size_t i = 1; i + 1 < pieces.size(); ++i) {
    // Two marks side by side give no place where one value ends.
    if (pieces[i].empty()) return std::nullopt;
    const size_t next = original.find(pieces[i], at + 1);
    if (next == std::string_view::npos) return std::nullopt;
    values.emplace_back(original.substr(at, next - at));
    at = next + pieces[i].size();
  }
  const std::string_view last = pieces.back();
  if (original.size() < at + 1 + last.size() || !original.ends_with(last)) return std::nullopt;
  values.emplace_back(original.substr(at, original.size() - last.size() - at));
  return values;
}

}  // namespace

std::vector<std::string> MaskedValues(std::string_view original, std::string_view masked) {
  if (original == masked) return {};
  const std::vector<std::string_view> pieces = Between(masked);
  if (pieces.size() > 1) {
    if (std::optional<std::vector<std::string>> values = Aligned(original, pieces)) return *values;
  }
  const size_t shorter = std::min(original.size(), masked.size());
  size_t head = 0;
  while (head < shorter && original[head] == masked[head]) ++head;
  size_t tail = 0;
  while (tail < shorter - head && original[original.size() - 1 - tail] == masked[masked.size() - 1 - tail]) ++tail;
  if (head + tail >= original.size()) return {};
  return {std::string(original.substr(head, original.size() - head - tail))};
}

}  // namespace lumora_doctor::redaction
