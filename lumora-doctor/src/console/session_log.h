// -----------------------------------------------------------------------------
// File: session_log.h
// -----------------------------------------------------------------------------
//
// The per-run transcript in "doctor-logs" under the product home: every line
// the doctor prints through Console::PrintAndLog lands here without terminal
// styles and with tokens masked, one record per call, nothing else (no time
// stamps, no header). One file per process, named by the UTC start time
// ("20250131-235959.log"); a second run within the same second appends to the
// same file. The folder is created 0700 and the file 0600: the log may quote
// account details, so only the user reads it.
//
// Example:
//
//   std::optional<std::string> path = OpenSessionLog(std::cerr);  // installs the sink
//   ProcessSessionLog().LogLine("auth_json_exists  Found /home/u/.lumora/auth.json");
//
// Thread safety: LogLine may be called from any thread; each call's text and
// its "\n" are written under the sink's mutex, never interleaved. The
// process-wide sink is set at most once.

#ifndef LUMORA_DOCTOR_SRC_CONSOLE_SESSION_LOG_H_
#define LUMORA_DOCTOR_SRC_CONSOLE_SESSION_LOG_H_

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace lumora_doctor::console {

// A log sink: either no file, or one file opened for appending, which it owns
// and closes when destroyed.
class SessionLog {
 public:
  SessionLog() = default;
  explicit SessionLog(int fd) : fd_(fd) {}
  ~SessionLog();
  SessionLog(const SessionLog&) = delete;
  SessionLog& operator=(const SessionLog&) = delete;

  bool has_file() const { return fd_ >= 0; }

  // Appends MaskLogSecrets(text), with control characters other than line
  // feeds and tabs made visible (ForLog), and "\n" in one write when the sink
  // holds a file; otherwise does nothing. Never fails: a failed write loses
  // the line.
  void LogLine(std::string_view text);

 private:
  int fd_ = -1;
  std::mutex mu_;  // guards writes to fd_
};

// `text` without ANSI CSI sequences: ESC "[" up to and including the first
// ASCII letter (to the end when none follows) is dropped; any other ESC stays.
std::string StripAnsi(std::string_view text);

// Masks, in this order, the product's own gateway keys ("lm-" and 16 or more
// hex digits), bearer credentials ("bearer" in any case, white space, 20 or
// more of [A-Za-z0-9._-]) and vendor secret keys ("sk-" and 20 or more of
// [A-Za-z0-9_-]); each match becomes "(redacted)".
std::string MaskLogSecrets(std::string_view text);

// The log file's name for a start time: "%Y%m%d-%H%M%S.log" in UTC.
std::string SessionLogFileName(std::chrono::system_clock::time_point start);

// Creates `dir` (0700, with missing parents) and opens the file of `start`
// in it (0600, appending). On failure writes the warning
// "warning: could not create log dir DIR: CAUSE — continuing without file log"
// or "warning: could not open log file PATH: CAUSE" to `warnings` and returns
// an empty sink with `*path` left empty; otherwise sets `*path`.
std::unique_ptr<SessionLog> CreateSessionLog(const std::string& dir, std::chrono::system_clock::time_point start,
                                             std::ostream& warnings, std::string* path);

// The process-wide sink (SESSION_LOG): an empty sink until InitSessionLog has
// installed one. The reference stays valid for the life of the process.
SessionLog& ProcessSessionLog();

// Installs `sink` as the process-wide sink when none is installed yet;
// otherwise drops it (closing its file). Returns true when installed.
bool InitSessionLog(std::unique_ptr<SessionLog> sink);

// Start-up step: creates the log in LumoraHome()/doctor-logs for the current
// time and installs it as the process-wide sink. Returns the file's path when
// it was opened; warnings go to `warnings` only.
std::optional<std::string> OpenSessionLog(std::ostream& warnings);

}  // namespace lumora_doctor::console

#endif  // LUMORA_DOCTOR_SRC_CONSOLE_SESSION_LOG_H_
