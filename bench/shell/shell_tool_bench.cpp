// What the shell tool adds to a command: the tool running `true` (argument
// decoding, the guard, choosing the shell, bounded capture, the answer)
// beside spawning the same shell with the same command directly. The target
// is a difference under 2 ms per call.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "kelvar/middleware/shell_tool/middleware.h"
#include "kelvar/middleware/shell_tool/shell_start.h"
#include "platform/cancel/context.h"
#include "platform/process/run.h"
#include "platform/testing/program.h"

namespace {

namespace shell_tool = kelvar::middleware::shell_tool;
namespace process = platform::process;

// The shell the tool picks with its defaults.
std::string DefaultShell() {
  auto candidates = shell_tool::ResolveShellCandidates(shell_tool::Normalize(shell_tool::Config{}));
  return candidates.ok() ? candidates->front().path : "/bin/sh";
}

void BM_SpawnShellDirectly(benchmark::State& state) {
  platform::testing::TempDir dir;
  process::RunOptions options;
  options.program = DefaultShell();
  options.args = {"-c", "true"};
  options.dir = dir.path();
  for (auto _ : state) {
    auto run = process::Run(platform::cancel::Background(), options);
    if (!run.ok() || !run->status.success()) state.SkipWithError("direct run failed");
  }
}
BENCHMARK(BM_SpawnShellDirectly)->Unit(benchmark::kMicrosecond);

void BM_ShellToolRun(benchmark::State& state) {
  platform::testing::TempDir workspace;
  auto tool = shell_tool::Middleware::Create(shell_tool::Config{});
  if (!tool.ok()) {
    state.SkipWithError("no tool");
    return;
  }
  kelvar::tool::Request request;
  request.call =
      kelvar::core::ToolCall{.id = "c1", .name = "shell_exec", .args_json = R"({"action":"run","command":"true"})"};
  for (auto _ : state) {
    kelvar::core::ToolResult result = (*tool)->Invoke(platform::cancel::Background(), workspace.path(), &request);
    if (result.result != "(no output)") state.SkipWithError("tool run failed");
  }
}
BENCHMARK(BM_ShellToolRun)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
