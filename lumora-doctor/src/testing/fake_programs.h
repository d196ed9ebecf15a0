// -----------------------------------------------------------------------------
// File: fake_programs.h
// -----------------------------------------------------------------------------
//
// Test helpers of the diagnostics: fake programs in folders of a temporary
// root, for tests of how the doctor finds and runs them.
//
// Example:
//
//   TempDir root;
//   std::string codex = Script(root, "bin", "codex", "echo 1.0\n");
//
// For tests only.

#ifndef LUMORA_DOCTOR_SRC_TESTING_FAKE_PROGRAMS_H_
#define LUMORA_DOCTOR_SRC_TESTING_FAKE_PROGRAMS_H_

#include <string>

#include "platform/testing/program.h"

namespace lumora_doctor::testing {

// WriteScript into `dir` under `root`, making the folder first; the script's
// path.
inline std::string Script(const platform::testing::TempDir& root, const std::string& dir, const std::string& name,
                          const std::string& body) {
  root.WriteFile(dir + "/.keep", "");
  return platform::testing::WriteScript(root.Join(dir), name, body);
}

}  // namespace lumora_doctor::testing

#endif  // LUMORA_DOCTOR_SRC_TESTING_FAKE_PROGRAMS_H_
