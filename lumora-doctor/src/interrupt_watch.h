// -----------------------------------------------------------------------------
// File: interrupt_watch.h
// -----------------------------------------------------------------------------
//
// What happens when the person presses Ctrl-C or Ctrl-\ (or the doctor is
// told to end: SIGTERM, or its terminal goes: SIGHUP). The programs the doctor runs
// live in process groups of their own, so the terminal's interrupt never
// reaches them; left alone they would outlive the doctor. Instead of dying
// on the spot, the doctor notices the signal on a thread of its own, runs
// the handler (end every child's group, then remove the scratch folders
// the children wrote into, finish the step line, note the interruption in
// the session log, give the terminal its modes back) and
// then exits with 128 + the signal's
// number: 130 after Ctrl-C, as a shell reports a program it interrupted.
//
// Example:
//
//   InterruptWatch watch;                 // first thing, before any thread starts
//   ...
//   InterruptWatch::Handling handling = watch.Handle([&](int signo) {
//     console.Interrupt(InterruptNote(signo));
//     cancel();                           // kills the children
//     scratch_folders.RemoveAll();        // then what they wrote into
//   });
//
// The constructor blocks SIGINT, SIGQUIT, SIGTERM and SIGHUP in the calling thread,
// and so in every thread started afterwards (children get an empty mask
// again), and SIGTTOU as well, so that the doctor may hand its terminal to
// an approved command and take it back (probing/terminal_handover.h). Its watching thread
// waits for the four signals for the rest of the process: it is detached,
// since the process's end is its end and it holds nothing to release. The
// handler runs on that thread, at most once; without a handler (before one
// is set or after it was withdrawn) the process exits at once with the same
// status.

#ifndef LUMORA_DOCTOR_SRC_INTERRUPT_WATCH_H_
#define LUMORA_DOCTOR_SRC_INTERRUPT_WATCH_H_

#include <functional>
#include <memory>
#include <string>

namespace lumora_doctor {

class InterruptWatch {
 public:
  InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // Withdraws the handler when it goes. Withdrawing waits for a handler that
  // is running, which ends in the process's exit: a caller past an
  // interruption never returns from there.
  class Handling {
   public:
    Handling(Handling&& other) noexcept;
    Handling& operator=(Handling&&) = delete;
    Handling(const Handling&) = delete;
    ~Handling();

   private:
    friend class InterruptWatch;
    struct Shared;
    explicit Handling(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    std::shared_ptr<Shared> shared_;
  };

  // Sets the handler; the signal's number is its argument.
  [[nodiscard]] Handling Handle(std::function<void(int signo)> handler);

 private:
  // The watching thread's body.
  [[noreturn]] static void Watch(const std::shared_ptr<Handling::Shared>& shared);

  std::shared_ptr<Handling::Shared> shared_;
};

// "interrupted by Ctrl-C" for SIGINT, else "interrupted by signal N (NAME)".
std::string InterruptNote(int signo);

}  // namespace lumora_doctor

#endif  // LUMORA_DOCTOR_SRC_INTERRUPT_WATCH_H_
