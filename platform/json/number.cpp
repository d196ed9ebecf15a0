// Number texts are judged by the scanner that judges every JSON text here:
// a second hand-written grammar would sooner or later take a number that the
// readers refuse, or the other way round.

#include <string_view>

#include "platform/json/internal/raw_scanner.h"
#include "platform/json/json.h"

namespace platform::json {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool IsNumber(std::string_view text) {
  // Of all JSON values only a number starts with '-' or a digit, and every
  // number ends in a digit, so white space around it fails here and the
  // scanner sees a lone number or fails.
  if (text.empty() || !(text.front() == '-' || IsDigit(text.front())) || !IsDigit(text.back())) return false;
  internal::RawScanner scanner(text);
  return scanner.Document();
}

bool IsIntegerAsWritten(std::string_view text) {
  return IsNumber(text) && text.find_first_of(".eE") == std::string_view::npos;
}

}  // namespace platform::json
