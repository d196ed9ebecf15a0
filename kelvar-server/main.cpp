// kelvar-server: the agent server the desktop host starts as a child process
// and drives over standard input and output, one JSON request per line.
//
//   kelvar-server --probe   prints "kelvar-server ok" and exits 0
//   kelvar-server           serves requests until end of input or shutdown

#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "kelvar-server/codec.h"
#include "kelvar-server/server.h"
#include "kelvar/middleware/shell_tool/session.h"
#include "kelvar/runtime/log.h"
#include "platform/fs/files.h"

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

int Run() {
  // Standard output carries protocol lines only, and the framework's log
  // records would add a line to standard error for every event of every run.
  kelvar::runtime::log::SetLevel(kelvar::runtime::log::Level::kDisabled);
  auto out = std::make_shared<kelvar_server::LineWriter>(STDOUT_FILENO);
  kelvar_server::LineReader in(STDIN_FILENO, "/dev/stdin");
  kelvar_server::Server server(out);
  platform::Status status = server.Serve(in);
  // Nobody can reach a background command once we are gone.
  kelvar::middleware::shell_tool::EndAllSessions();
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
  KeepConversationBuffers();
  // Running turns are abandoned, not joined: _Exit ends the process without
  // destroying what their threads still use.
  std::_Exit(Run());
}
