#include "lumora-doctor/src/console/console.h"

namespace lumora_doctor::console {

void Console::PrintAndLog(std::string_view line) {
  out_ << line << '\n';
  out_.flush();
  log_.LogLine(StripAnsi(line));
}

}  // namespace lumora_doctor::console
