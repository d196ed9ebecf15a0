// -----------------------------------------------------------------------------
// File: codex_probe.h
// -----------------------------------------------------------------------------
//
// One real, non-interactive codex call against the gateway
// (`codex exec --skip-git-repo-check -c ... --model M ping`), and the
// `spawn_probe_codex` row made of what came back: ok, timed out, auth
// rejected (with the root-cause hint), the gateway's answer, network error,
// an error codex reported, unexpected output, or no scratch folder to run
// codex in.
//
// The probe tests that codex reaches the gateway, and nothing more: the
// gateway answers it, so the gateway must not be able to make codex run
// anything. Codex's shell and image-viewing tools are switched off, its
// sandbox is read-only with approvals off (its file-patch tool, which
// cannot be switched off, is refused), and it runs in an empty temporary
// folder with a codex home of its own (so no configuration, MCP server or
// plugin of the user's is loaded) and only the environment it needs.
//
// Example:
//
//   CodexCapture capture = RunCodexProbe(launch.program, launch.args, ProbeChildEnv(env, provider),
//                                        std::chrono::seconds(60), limits.stop, *limits.scratch_folders);
//   CheckResult row = ClassifyCodexProbe(capture, env, 60);
//
// RunCodexProbe blocks for at most its limit; a child still running then, or
// when the stop context ends, is killed with its process group.

#ifndef LUMORA_DOCTOR_SRC_CHECKS_SPAWN_PROBE_CODEX_PROBE_H_
#define LUMORA_DOCTOR_SRC_CHECKS_SPAWN_PROBE_CODEX_PROBE_H_

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "lumora-doctor/src/probing/scratch_folder.h"
#include "lumora-doctor/src/report/check_result.h"
#include "platform/cancel/context.h"

namespace lumora_doctor::checks::spawn_probe {

// The arguments after codex's own leading arguments: `exec`, the options that
// keep the gateway from running anything through codex, the "lumora"
// provider pointing at `base` + "/v1" with its key in LUMORA_API_KEY, the
// model and the prompt "ping".
std::vector<std::string> CodexProbeArgs(const std::string& base, const std::string& model);

struct CodexCapture {
  std::string stdout_text;
  std::string stderr_text;  // "spawn error: ..." / "wait error: ..." when the child failed us
  bool success = false;     // exited normally with code 0
  bool timed_out = false;   // what it printed until then is kept
  bool not_found = false;   // the program does not exist
  // Why no scratch folder to run codex in could be made ("make a temporary
  // folder in DIR: CAUSE", "mkdir PATH: CAUSE"); empty when one was.
  std::string scratch_error;
};

// Runs `program` with `args` in exactly `env` (plus CODEX_HOME, a fresh empty
// folder), stdin on /dev/null, in an empty scratch folder of `scratch_folders`
// that is removed afterwards with everything codex left in it; codex is not
// started when that folder cannot be made. A program given as a relative
// path is taken from the doctor's working folder.
CodexCapture RunCodexProbe(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env, std::chrono::milliseconds limit,
                           const platform::cancel::Context& stop, probing::ScratchFolders& scratch_folders);

// The `spawn_probe_codex` row (conditionally required) for a capture;
// `limit_seconds` is named in the time-out text. The rules, first match
// wins; the markers are looked for in what codex said past its chatter:
//   not found: skip; no scratch folder: fail, naming the folder and why;
//   exit 0 with output: ok;
//   timed out: a network error when a network marker (codex's "waiting for
//   network" among them) is there, else timed out, with the excerpt when
//   codex printed error lines;
//   an auth marker: auth rejected, with the root-cause hint (where codex
//   reports the gateway's answer with another status than 401, only a
//   marker that names the key as wrong: "Unauthorized" in a 403's message
//   is the gateway's word, and the answer's row quotes it);
//   the gateway's answer in codex's last error line (ReadGatewayAnswer):
//   what it answered, with a hint for its kind;
//   a network marker: network error;
//   other error lines of codex: the error it reported;
//   else: unexpected output (version mismatch?).
// The rows after codex ran carry an excerpt, the time-out only as said
// above: the first of these that is not blank, else standard output:
// codex's error lines on standard error (CodexErrorLines, past its
// chatter), what it said there past its chatter (WithoutCodexChatter),
// standard output, standard error whole; of that the last lines within 200
// characters (probing::LastLinesWithin). Everything quoted is
// masked first: the keys the probe's environment `env` holds (every
// "*_API_KEY") and the redaction rules (redaction::Redact).
report::CheckResult ClassifyCodexProbe(const CodexCapture& capture, const std::map<std::string, std::string>& env,
                                       long long limit_seconds);

}  // namespace lumora_doctor::checks::spawn_probe

#endif  // LUMORA_DOCTOR_SRC_CHECKS_SPAWN_PROBE_CODEX_PROBE_H_
