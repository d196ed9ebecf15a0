// -----------------------------------------------------------------------------
// File: codex_output.h
// -----------------------------------------------------------------------------
//
// How codex, run as the spawn probe runs it (`codex exec ... ping`), lays out
// its standard error, read back for the probe's row. Codex 0.177.3 first
// talks about itself whatever happens next: warnings about its own set-up
// ("WARNING: proceeding, even though we could not create PATH aliases: ...",
// "warning: Codex could not find bubblewrap on PATH. ..."), "Reading
// additional input from stdin...", a banner ("OpenAI Codex v0.177.3", then
// "workdir: ...", "model: ..." and more between two "--------" lines) and
// the prompt it was given ("user", "ping"). What failed comes after, as
// "ERROR: " lines, mostly each printed twice, after "ERROR: Reconnecting...
// 1/5" lines while it retries (or "ERROR: Reconnecting... waiting for
// network" while it cannot connect at all).
//
// Example:
//
//   std::string said = WithoutCodexChatter(stderr_text);
//   std::vector<std::string> failed = CodexErrorLines(said);
//   // {"ERROR: unexpected status 403 Forbidden: ..., url: http://.../v1/responses\n"}
//   std::string_view message = ErrorMessage(failed.back());   // "unexpected status 403 Forbidden: ..."
//   std::string detail = "codex spawn probe: codex reported an error: " + QuotedMessage(message);

#ifndef LUMORA_DOCTOR_SRC_CHECKS_SPAWN_PROBE_CODEX_OUTPUT_H_
#define LUMORA_DOCTOR_SRC_CHECKS_SPAWN_PROBE_CODEX_OUTPUT_H_

#include <string>
#include <string_view>
#include <vector>

namespace lumora_doctor::checks::spawn_probe {

// `text` without codex's talk about itself: the lines of its known set-up
// warnings (upper-case ones by their whole words up to the colon; every
// line that begins "warning: "), the line "Reading additional input from
// stdin...", its banner (from a line beginning "OpenAI Codex v" through the
// second "--------" line) and the echoed prompt right after the banner (the
// lines "user" and "ping"). Every other line stays as it is, in order.
std::string WithoutCodexChatter(std::string_view text);

// The lines of `text` that begin "ERROR: ", each with its line feed and each
// distinct line once, in the order of their first appearance; the
// "ERROR: Reconnecting..." lines only when no other error line is there.
std::vector<std::string> CodexErrorLines(std::string_view text);

// An error line's message: what follows "ERROR: ", without the line's end.
std::string_view ErrorMessage(std::string_view line);

// Codex's messages, and the gateway's words in them, are cut to this many
// characters where a row quotes them.
inline constexpr size_t kQuotedMessageChars = 200;

// `message` as a row's one-line text quotes it: its first
// kQuotedMessageChars characters ("…(truncated)…" after a cut), then with
// every control character made visible. Give it masked text: it cuts.
std::string QuotedMessage(std::string_view message);

}  // namespace lumora_doctor::checks::spawn_probe

#endif  // LUMORA_DOCTOR_SRC_CHECKS_SPAWN_PROBE_CODEX_OUTPUT_H_
