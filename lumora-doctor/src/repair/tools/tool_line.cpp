#include "lumora-doctor/src/repair/tools/tool_line.h"

namespace lumora_doctor::repair::tools {

void ToolLine::Begin(std::string_view text) {
  step_.reset();
  step_.emplace(console_.BeginStep(text));
}

}  // namespace lumora_doctor::repair::tools
