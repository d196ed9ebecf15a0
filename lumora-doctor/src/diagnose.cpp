/*
 * Loads the stored sign-in, hands its token to the console as a secret or prints a styled warning
 * when loading fails, then passes the result and the extra executable folders to checks::RunAll.
 */
#include "lumora-doctor/src/diagnose.h"

#include "lumora-doctor/src/checks/run_all.h"
#include "lumora-doctor/src/lookup/exec_lookup.h"

namespace lumora_doctor {

report::Report Diagnose(ProbeFlags flags, console::Console& console, const checks::Settings& settings) {
  std::optional<host::LoadedAuth> auth;
  platform::Result<host::LoadedAuth> loaded = host::LoadStoredAuth();
  if (loaded.ok()) {
    // Done before any check runs, so the console already has the token when check output is
    // printed.
    console.AddSecret(loaded->auth.token);
    auth = std::move(*loaded);
  } else {
    console.PrintAndLog(console.style().Paint("warning:", {console::kYellow, console::kBold}) + " " +
                        loaded.error().text());
  }
  return checks::RunAll(auth, flags, lookup::ExtraBinDirs(), settings);
}

}  // namespace lumora_doctor
