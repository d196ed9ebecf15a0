// kelvar-server: the agent server the desktop host starts as a child process
// and drives over standard input and output, one JSON request per line.
//
//   kelvar-server --probe   prints "kelvar-server ok" and exits 0
//   kelvar-server           serves requests until end of input or shutdown
//
// Every process the server started (a command still running, a background
// session, a start under way) ends with it, however it ends: shutdown, end
// of input, or SIGTERM, SIGHUP or SIGINT from the host. After a signal the
// server ends by that same signal.

#include <sys/prctl.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// AddressSanitizer builds (GCC says so with __SANITIZE_ADDRESS__, clang with
// __has_feature) bring LeakSanitizer, whose check at exit the fast exit
// below would skip.
#if defined(__SANITIZE_ADDRESS__)
#define KELVAR_SERVER_CHECKS_LEAKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVAR_SERVER_CHECKS_LEAKS 1
#endif
#endif
#if defined(KELVAR_SERVER_CHECKS_LEAKS)
#include <sanitizer/lsan_interface.h>
#endif

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "kelvar-server/codec.h"
#include "kelvar-server/model_environment.h"
#include "kelvar-server/server.h"
#include "kelvar/runtime/log.h"
#include "platform/fs/files.h"
#include "platform/process/child_registry.h"
#include "platform/process/signals.h"

namespace {

// Every model call builds a request body that carries the whole
// conversation (hundreds of KiB in a long session), and the HTTP client keeps
// a copy of it while the call runs. With glibc's adaptive defaults such
// buffers are mapped and unmapped, or trimmed off the top of the run
// thread's heap, at the end of every call, and the next call faults the same
// amount back in; each trim also flushes the TLBs of the other CPUs running
// our threads. Fixed thresholds keep that memory in the heaps for reuse:
// buffers up to 4 MiB come from the heap, and a heap keeps up to 8 MiB free
// at its top. Inline media (up to 64 MiB an item) still go straight back to
// the system. Set once, before any thread starts.
void KeepConversationBuffers() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
#endif
}

// On the way out, how long the output may take no byte before the lines
// still queued for it are given up. While the server runs, a line waits for
// its host however long it takes.
constexpr std::chrono::seconds kExitStall(10);

// kExitStall; the end-to-end tests' build of the program takes it from
// KELVAR_SERVER_TEST_EXIT_STALL_MS (milliseconds), so that a test can show
// that a host pausing for longer than the limit loses nothing while the
// server runs.
std::chrono::milliseconds ExitStall() {
#if defined(KELVAR_SERVER_TEST_BUILD)
  if (const char* ms = std::getenv("KELVAR_SERVER_TEST_EXIT_STALL_MS"); ms != nullptr && *ms != '\0') {
    return std::chrono::milliseconds(std::strtoll(ms, nullptr, 10));
  }
#endif
  return kExitStall;
}

// How long our children get to end on SIGTERM before SIGKILL.
constexpr std::chrono::seconds kChildrenGrace(2);

// Ends every process we started; on every way out.
void EndChildren() { platform::process::ChildRegistry::Program().EndAll(kChildrenGrace); }

// Acts on SIGTERM, SIGHUP and SIGINT on a thread of its own (no work in a
// handler): ends our children, lets the host have the lines queued so far
// (as every way out does, giving up on an output that takes nothing), then
// ends the program by the same signal. The thread is detached: it ends only
// with the program, which it may end itself. The signals are blocked before
// any thread starts (BlockTerminationSignals), so every thread leaves them
// to it.
void EndOnTerminationSignals(std::shared_ptr<kelvar_server::LineWriter> out) {
  try {
    std::thread([out = std::move(out)] {
      const int sig = platform::process::WaitTerminationSignal();
      EndChildren();
      (void)out->Finish(ExitStall());
      platform::process::DieBy(sig);
    }).detach();
  } catch (const std::system_error&) {
    // Nobody would take them: the signals end us at once, as by default.
    platform::process::UnblockTerminationSignals();
  }
}

// Keeps the model API's credentials from the commands the agent runs, which
// are our children and run as our user: the key leaves our environment, and
// our /proc files (environ, mem) become unreadable to other processes of the
// user, so that the key the host passed in initialize stays ours too. Before
// any thread starts.
kelvar_server::ModelEnvironment GuardCredentials() {
  kelvar_server::ModelEnvironment model_env = kelvar_server::TakeModelEnvironment();
  (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  return model_env;
}

int Run(const kelvar_server::ModelEnvironment& model_env, const std::shared_ptr<kelvar_server::LineWriter>& out) {
  // Standard output carries protocol lines only, and the framework's log
  // records would add a line to standard error for every event of every run.
  kelvar::runtime::log::SetLevel(kelvar::runtime::log::Level::kDisabled);
  if (!out->started().ok()) {
    (void)platform::fs::WriteAll(STDERR_FILENO, "kelvar-server: " + out->started().error().text() + "\n");
    return 1;
  }
  kelvar_server::LineReader in(STDIN_FILENO, "/dev/stdin");
  kelvar_server::Server server(
      out, [&model_env](const kelvar_server::InitializeParams& params) { return BuildAgent(params, model_env); });
  platform::Status status = server.Serve(in);
  // Nobody can reach our commands once we are gone.
  EndChildren();
  // The host gets every line queued so far (the last answer among them),
  // whole, and none of what running turns queue from now on. A host that
  // stopped reading altogether does not keep us alive.
  (void)out->Finish(ExitStall());
  if (status.ok()) return 0;
  (void)platform::fs::WriteAll(STDERR_FILENO, "kelvar-server: " + status.error().text() + "\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--probe") == 0) {
    (void)platform::fs::WriteAll(STDOUT_FILENO, "kelvar-server ok\n");
    return 0;
  }
  // A host that closes our standard output must not end us: a failed write
  // is dropped, the turns run on and are stored, and end of input still ends
  // the server normally. Children get SIGPIPE back at its default.
  platform::process::IgnoreSigpipe();
  KeepConversationBuffers();
  const kelvar_server::ModelEnvironment model_env = GuardCredentials();
  platform::process::BlockTerminationSignals();
  // The first thread we start, after the signals are blocked.
  auto out = std::make_shared<kelvar_server::LineWriter>(STDOUT_FILENO);
  EndOnTerminationSignals(out);
  const int code = Run(model_env, out);
  // Running turns are abandoned, not joined: _Exit ends the process without
  // running static destructors under threads that still use those objects.
  // Sanitizer builds check for leaks first, the way the skipped exit handler
  // would; the threads still running are scanned as live, so what they hold
  // is not reported.
#if defined(KELVAR_SERVER_CHECKS_LEAKS)
  __lsan_do_leak_check();
#endif
  std::_Exit(code);
}
