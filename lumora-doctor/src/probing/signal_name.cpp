/*
 * Turns a signal number into text for a person. It scans a table of the common signals, built from
 * their macros, for a matching number and appends the short name it finds; a number not in the
 * table is shown alone.
 */
#include "lumora-doctor/src/probing/signal_name.h"

#include <csignal>

namespace lumora_doctor::probing {
namespace {

// One table entry: a signal's number and its name without the SIG prefix.
struct Named {
  int signo;
  const char* name;
};

// By their macros: the numbers differ between systems.
constexpr Named kSignals[] = {
    {SIGHUP, "HUP"},   {SIGINT, "INT"},     {SIGQUIT, "QUIT"}, {SIGILL, "ILL"},   {SIGTRAP, "TRAP"},
    {SIGABRT, "ABRT"}, {SIGBUS, "BUS"},     {SIGFPE, "FPE"},   {SIGKILL, "KILL"}, {SIGUSR1, "USR1"},
    {SIGSEGV, "SEGV"}, {SIGUSR2, "USR2"},   {SIGPIPE, "PIPE"}, {SIGALRM, "ALRM"}, {SIGTERM, "TERM"},
    {SIGCHLD, "CHLD"}, {SIGCONT, "CONT"},   {SIGSTOP, "STOP"}, {SIGTSTP, "TSTP"}, {SIGTTIN, "TTIN"},
    {SIGTTOU, "TTOU"}, {SIGURG, "URG"},     {SIGXCPU, "XCPU"}, {SIGXFSZ, "XFSZ"}, {SIGVTALRM, "VTALRM"},
    {SIGPROF, "PROF"}, {SIGWINCH, "WINCH"}, {SIGIO, "IO"},     {SIGSYS, "SYS"},
};

}  // namespace

std::string SignalText(int signo) {
  std::string text = "signal " + std::to_string(signo);
  for (const Named& named : kSignals) {
    // The first entry with this number gives the name; SignalText(77) matches none and returns
    // "signal 77".
    if (named.signo == signo) return text + " (" + named.name + ")";
  }
  return text;
}

}  // namespace lumora_doctor::probing
