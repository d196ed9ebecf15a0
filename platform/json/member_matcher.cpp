// The one member-lookup rule (json.h, Match). The tree of a parsed document
// keeps one member per name, the raw readers keep every member as written:
// the rule picks the same member from either.

#include <string_view>

#include "platform/json/json.h"
#include "platform/text/utf8.h"

namespace platform::json {

bool MemberMatcher::Offer(std::string_view candidate) {
  if (candidate == name_) {
    exact_ = true;
    return true;
  }
  if (exact_ || match_ == Match::kExact || !text::EqualFoldAscii(candidate, name_)) return false;
  if (folded_ && candidate < best_) return false;
  folded_ = true;
  best_.assign(candidate);
  return true;
}

}  // namespace platform::json
