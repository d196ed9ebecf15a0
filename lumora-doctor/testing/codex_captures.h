// -----------------------------------------------------------------------------
// File: codex_captures.h
// -----------------------------------------------------------------------------
//
// What the real codex 0.177.3 printed when run as the spawn probe runs it,
// against a loopback gateway that gave one kind of answer, kept verbatim in
// lumora-doctor/tests/fixtures/codex-0.177.3 (capture.sh there made them):
// NAME.stderr, NAME.stdout and NAME.exit (the exit code, or "killed" when
// it was still running at the probe's 60 s limit). Names: "ok",
// "refused-key" (401), "bad-request" (400 with a reason), "forbidden" (403),
// "forbidden-unauthorized" (403 whose message begins "Unauthorized:"),
// "model-not-found" (404), "rate-limited" (429), "server-error" (500),
// "unreachable" (a closed port) and "unknown-argument" (as a codex that does
// not know one of the probe's options answers).
//
// Example:
//
//   CodexCaptureFiles capture = ReadCodexCapture("bad-request");
//   box.WriteTool("codex", ReplayCodexCapture("bad-request"));   // a fake codex that prints it
//
// For tests only; a target that includes this links
// lumora_doctor_codex_captures, which tells where the captures are.

#ifndef LUMORA_DOCTOR_TESTING_CODEX_CAPTURES_H_
#define LUMORA_DOCTOR_TESTING_CODEX_CAPTURES_H_

#include <string>

#include "platform/testing/program.h"

namespace lumora_doctor::testing {

struct CodexCaptureFiles {
  std::string stdout_text;
  std::string stderr_text;
  std::string exit;  // "0", "1", "2" or "killed"
};

inline std::string CodexCapturePath(const std::string& file) { return std::string(LT_CODEX_CAPTURES) + "/" + file; }

inline CodexCaptureFiles ReadCodexCapture(const std::string& name) {
  std::string exit = platform::testing::ReadFile(CodexCapturePath(name + ".exit"));
  while (!exit.empty() && exit.back() == '\n') exit.pop_back();
  return {platform::testing::ReadFile(CodexCapturePath(name + ".stdout")),
          platform::testing::ReadFile(CodexCapturePath(name + ".stderr")), exit};
}

// The body of a fake codex (after DoctorSandbox::WriteTool's record line)
// that answers --version as codex 0.177.3 does and `exec` with capture
// `name`: its standard error and output verbatim, then its exit code (a
// capture that was killed waits to be killed).
inline std::string ReplayCodexCapture(const std::string& name) {
  CodexCaptureFiles capture = ReadCodexCapture(name);
  // The doctor's PATH in a sandbox holds its fakes only.
  std::string ending = capture.exit == "killed" ? "exec /bin/sleep 600" : "exit " + capture.exit;
  return "case \"$1\" in\n"
         "  --version) echo 'codex-cli 0.177.3' ;;\n"
         "  exec) /bin/cat '" +
         CodexCapturePath(name + ".stderr") + "' >&2; /bin/cat '" + CodexCapturePath(name + ".stdout") + "'; " +
         ending +
         " ;;\n"
         "esac\n";
}

}  // namespace lumora_doctor::testing

#endif  // LUMORA_DOCTOR_TESTING_CODEX_CAPTURES_H_
