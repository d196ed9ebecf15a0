// Wall time of `orvel-cli version` and `orvel-cli --help`, process start to
// exit, with output to /dev/null and a fresh HOME. Target: median under 5 ms.
//
//   build/bench/orvel/orvel_startup_bench
//
// Each benchmark repeats 30 times and reports the mean and the median.
// Most of the time is the dynamic loader's: compare with a program that only
// links libcurl to see what is ours.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

extern char** environ;

namespace {

// Runs the program once and returns its exit status (-1 when it could not start).
int RunOnce(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Startup(benchmark::State& state, const std::vector<std::string>& args) {
  char home[] = "/tmp/orvel-bench-XXXXXX";
  if (mkdtemp(home) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  setenv("HOME", home, 1);
  for (auto _ : state) {
    if (RunOnce(args) != 0) {
      state.SkipWithError("orvel-cli failed");
      break;
    }
  }
  rmdir(home);
}

void BM_Version(benchmark::State& state) { Startup(state, {ORVEL_CLI_BIN, "version"}); }
void BM_Help(benchmark::State& state) { Startup(state, {ORVEL_CLI_BIN, "--help"}); }

BENCHMARK(BM_Version)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(30)->ReportAggregatesOnly(true);
BENCHMARK(BM_Help)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(30)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
