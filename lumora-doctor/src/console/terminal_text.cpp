/*
 * Guards text on its way out: ForTerminal scans for each ESC, copies every complete SGR sequence
 * through as it is and passes the text between sequences through
 * platform::text::MakeVisibleKeepingLines, while ForLog passes the whole text through that
 * function alone.
 */
#include "lumora-doctor/src/console/terminal_text.h"

#include "platform/text/visible_text.h"

namespace lumora_doctor::console {
namespace {

// The length of the SGR sequence at `at` (ESC "[" [0-9;]* "m"), or 0.
size_t SgrLength(std::string_view text, size_t at) {
  // Needs ESC and "[" before the end, so a lone ESC in the last byte gives 0.
  if (at + 1 >= text.size() || text[at] != '\x1b' || text[at + 1] != '[') return 0;
  size_t end = at + 2;
  while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == ';')) ++end;
  // A sequence that reaches the end before "m", or stops at any other byte, is no SGR: for
  // "\x1b[1;32m" at 0, end stops at 6 on "m" and the length is 6 + 1 - 0 = 7, while "\x1b[2K"
  // gives 0.
  return end < text.size() && text[end] == 'm' ? end + 1 - at : 0;
}

}  // namespace

std::string ForTerminal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t piece = 0;  // start of the text not yet written
  for (size_t at = text.find('\x1b'); at != std::string_view::npos; at = text.find('\x1b', at + 1)) {
    size_t sgr = SgrLength(text, at);
    // An ESC that starts no SGR sequence stays in the pending piece, so it is made visible along
    // with the text around it.
    if (sgr == 0) continue;
    out += platform::text::MakeVisibleKeepingLines(text.substr(piece, at - piece));
    out.append(text, at, sgr);
    piece = at + sgr;
    // Set one short so that the loop's at + 1 resumes the search just past the copied sequence.
    at = piece - 1;
  }
  out += platform::text::MakeVisibleKeepingLines(text.substr(piece));
  return out;
}

std::string ForLog(std::string_view text) { return platform::text::MakeVisibleKeepingLines(text); }

}  // namespace lumora_doctor::console
