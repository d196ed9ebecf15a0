#include "lumora-doctor/src/diagnose.h"

#include "lumora-doctor/src/diagnostics/exec_lookup.h"
#include "lumora-doctor/src/engine.h"

namespace lumora_doctor {

core::Report Diagnose(core::ProbeFlags flags, core::Console& console, const diagnostics::Settings& settings) {
  std::optional<core::LoadedAuth> auth;
  platform::Result<core::LoadedAuth> loaded = core::LoadStoredAuth();
  if (loaded.ok()) {
    auth = std::move(*loaded);
  } else {
    console.PrintAndLog(console.style().Paint("warning:", {core::kYellow, core::kBold}) + " " + loaded.error().text());
  }
  return RunAll(auth, flags, diagnostics::ExtraBinDirs(), settings);
}

}  // namespace lumora_doctor
