// -----------------------------------------------------------------------------
// File: console.h
// -----------------------------------------------------------------------------
//
// How the doctor prints its own lines (print_and_log): each line goes to
// standard output with its styles and, stripped of them and masked, into the
// session log. Lines that other code writes straight to a stream (the
// command-line parser's output, the log's own warnings, approval prompts) do
// not reach the log. Both writers let no control character through but the
// doctor's own styles, line feeds and tabs (terminal_text.h): outside text
// is made visible where it enters a line, and what was missed is made
// visible here.
//
// A long step (a diagnostics run, an approved command) is shown while it
// runs: on a terminal as one line with its name and the seconds so far,
// rewritten in place and erased when the step ends; in the session log as
// one line "step: NAME" when it starts. Off a terminal nothing but that log
// line is written.
//
// When the person interrupts the doctor (Interrupt), a step line still shown
// is kept and ended with a line break, the interruption is printed and
// logged, and from then on nothing more is written: the process is about to
// end.
//
// Example:
//
//   Console console(std::cout, ProcessSessionLog(), Styler(StylesWantedOnStdout()), LiveProgressWanted());
//   console.PrintAndLog(console.style().Paint("Lumora Doctor", {kBold}) + " v0.3.1");
//   {
//     Console::Step step = console.BeginStep("running diagnostics");
//     report = RunAll(...);
//   }  // the step line is gone
//
// Thread safety: one thread prints; while a step is shown on a terminal a
// ticker thread of the Console rewrites the step line, and the thread that
// watches for interrupts may call Interrupt at any time; all write under the
// Console's mutex. The Console does not own the stream or the log.

#ifndef LUMORA_DOCTOR_SRC_CONSOLE_CONSOLE_H_
#define LUMORA_DOCTOR_SRC_CONSOLE_CONSOLE_H_

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "lumora-doctor/src/console/session_log.h"
#include "lumora-doctor/src/console/style.h"
#include "lumora-doctor/src/redaction/session_secrets.h"

namespace lumora_doctor::console {

class Console {
 public:
  // `live_progress`: the output is a terminal on which a step line may be
  // rewritten in place.
  Console(std::ostream& out, SessionLog& log, Styler style, bool live_progress = false)
      : out_(out), log_(log), style_(style), live_(live_progress) {}
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  const Styler& style() const { return style_; }

  // Writes `line` (which may hold styles and embedded "\n") and "\n" to the
  // output, flushes, then logs StripAnsi(line). Known secrets and the user
  // information of URLs are masked in both. Output errors are the stream's;
  // nothing is reported.
  void PrintAndLog(std::string_view line);

  // Logs `line` (masked as PrintAndLog masks it) without printing it.
  void Log(std::string_view line);

  // Writes `text` to the output as it stands (masked and guarded as
  // PrintAndLog's lines, no line feed added) and flushes; nothing is logged.
  // For a piece of a line that is still being written, such as a question
  // an approved command asks, while no step is shown; the caller logs the
  // whole line once complete.
  void Show(std::string_view text);

  // Ends the output for good: a step line still shown stays and gets its
  // line break, the lines held back (HoldBack) are printed and logged, then
  // `note` is printed (yellow) and logged on a line of its own. Every later
  // call that would write does nothing. Called from the thread that watches
  // for interrupts.
  void Interrupt(std::string_view note);

  // The lines a writer holds back for a moment, not printed yet, as it
  // would hand them to PrintAndLog (an approved command's lines that a key's
  // body may still go on from): an interruption, after which nothing is
  // written, prints them first. Each call replaces the lines of the call
  // before; none: nothing is held back.
  void HoldBack(const std::vector<std::string>& lines);

  // A value never to be shown from now on (the sign-in token). Safe beside
  // every other call, Interrupt's masking on another thread included.
  void AddSecret(std::string_view value);

  // A running step; its destructor ends it. Steps do not nest.
  class Step {
   public:
    Step(Step&& other) noexcept : console_(other.console_) { other.console_ = nullptr; }
    Step& operator=(Step&&) = delete;
    Step(const Step&) = delete;
    ~Step();

   private:
    friend class Console;
    explicit Step(Console* console) : console_(console) {}
    Console* console_;
  };

  // Logs "step: NAME" and, on a live terminal, shows NAME with the elapsed
  // seconds until the step ends. `name` is printed as given: the caller makes
  // outside text visible first.
  [[nodiscard]] Step BeginStep(std::string_view name);
  // Logs "step: NAME" as BeginStep does, and shows nothing: a step that
  // runs nothing.
  void LogStep(std::string_view name);

 private:
  std::string Masked(std::string_view line) const;
  // The values to mask now: a set that never changes once made.
  std::shared_ptr<const platform::text::KnownSecrets> Secrets() const;
  void DrawStepLocked();   // requires mu_
  void EraseStepLocked();  // requires mu_
  void EndStep();
  void Tick();  // the ticker thread's body

  std::ostream& out_;
  SessionLog& log_;
  Styler style_;
  bool live_;
  mutable std::mutex secrets_mu_;
  // Guarded by secrets_mu_; AddSecret replaces it, so a masking under way
  // keeps the set it started with.
  std::shared_ptr<const platform::text::KnownSecrets> secrets_ =
      std::make_shared<const platform::text::KnownSecrets>(redaction::MakeSessionSecrets());

  std::mutex mu_;  // guards writes to out_ and the step members below
  std::condition_variable step_changed_;
  std::optional<std::string> step_name_;  // guarded by mu_
  std::chrono::steady_clock::time_point step_start_;
  bool step_drawn_ = false;   // guarded by mu_
  bool interrupted_ = false;  // guarded by mu_; nothing is written once set
  // Guarded by mu_: HoldBack's lines, as shown and as logged.
  std::vector<std::pair<std::string, std::string>> held_back_;
  std::thread ticker_;  // runs while a step is shown on a live terminal; joined by EndStep
};

// True when standard output is a terminal that can rewrite a line in place
// (a terminal whose TERM is not "dumb").
bool LiveProgressWanted();

// Discards what was typed on the terminal of standard input and not read
// yet; called right before a question is shown, so that only what is typed
// after it can answer it.
// Does nothing when standard input is no terminal (piped answers stay).
void DiscardPendingTerminalInput();

}  // namespace lumora_doctor::console

#endif  // LUMORA_DOCTOR_SRC_CONSOLE_CONSOLE_H_
