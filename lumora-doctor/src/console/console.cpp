#include "lumora-doctor/src/console/console.h"

namespace lumora_doctor::console {

void Console::PrintAndLog(std::string_view line) {
  std::string shown = secrets_.Mask(redaction::MaskUrlUserInfo(line));
  out_ << shown << '\n';
  out_.flush();
  log_.LogLine(secrets_.Mask(StripAnsi(shown)));
}

}  // namespace lumora_doctor::console
