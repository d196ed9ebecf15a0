// Loading a long session's transcript the way kelvar-server does at the start
// of a turn (the memory manager's Restore: the session files made sure of, a
// torn tail looked for, current.jsonl read and decoded into messages, the
// history cached), beside a raw JSON-lines parse of the same file (the file
// read, then every line parsed into a nlohmann tree and dropped).
//
// Each measurement runs in a fresh process, so that its peak memory is its
// own: the two kinds alternate, and the medians of the rounds are compared.
// Targets: the load's CPU time at most 1.3 times the raw parse's, and the
// load's peak memory (peak resident size minus the size before the load) at
// most twice the file's size.
//
//   transcript_bench [MESSAGES] [ROUNDS]      (default 300000 messages, 5 rounds)
//
// Prints "<figure>: <value> (target <target>)" lines, " OVER" on a miss, and
// exits 3 when a figure missed its target.

#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fennix/fileprovider/local_file_provider.h"
#include "kelvar/event/builtin.h"
#include "kelvar/memory/session_files.h"
#include "kelvar/middleware/memory_manager/store.h"
#include "platform/fs/files.h"

extern char** environ;

namespace {

using fennix::fileprovider::LocalFileProvider;
using fennix::fileprovider::PermissionModel;

constexpr char kSessionId[] = "bench";

kelvar::memory::SessionKey KeyAt(const std::string& root) {
  return kelvar::memory::SessionKey{.root = root, .user_id = "u", .agent_id = "a", .session_id = kSessionId};
}

std::shared_ptr<const LocalFileProvider> ProviderAt(const std::string& root) {
  return std::make_shared<const LocalFileProvider>(PermissionModel{root, {root}, {root}});
}

// A mix like a real conversation: prompts, answers with tool calls, results.
kelvar::core::Message MakeMessage(int i) {
  kelvar::core::Message message;
  switch (i % 3) {
    case 0: {
      auto text = std::make_shared<kelvar::event::TextEvent>();
      text->text = "Please look at file number " + std::to_string(i) + " and tell me what the <main> loop does.";
      message.role = "user";
      message.parts.push_back(text);
      break;
    }
    case 1: {
      auto text = std::make_shared<kelvar::event::TextEvent>();
      text->text = "Reading the file now.";
      auto call = std::make_shared<kelvar::event::ToolCallEvent>();
      call->id = "call_" + std::to_string(i);
      call->tool_name = "file_read";
      call->args_json = R"({"path":"src/file_)" + std::to_string(i) + R"(.cpp"})";
      message.role = "assistant";
      message.parts = {text, call};
      break;
    }
    default: {
      auto result = std::make_shared<kelvar::event::ToolResultEvent>();
      result->tool_call_id = "call_" + std::to_string(i - 1);
      result->tool_name = "file_read";
      result->result = std::string(260, 'x') + "\nint main() { return run(argc, argv); }\n";
      message.role = "tool";
      message.parts.push_back(result);
      message.metadata = {{"step", i}};
      break;
    }
  }
  return message;
}

// Resident and peak resident size of this process, in KiB.
struct Memory {
  long rss_kib = 0;
  long peak_kib = 0;
};
Memory ReadMemory() {
  Memory m;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) m.rss_kib = std::stol(line.substr(6));
    if (line.rfind("VmHWM:", 0) == 0) m.peak_kib = std::stol(line.substr(6));
  }
  return m;
}

double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Bytes the heap has handed out, large blocks (which malloc maps on their
// own, such as a long history's message list) included.
size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// One measured run inside a child process: prints "count cpu_s wall_s
// peak_kib live_kib", live being the heap that the run's result holds.
int Measure(const std::string& kind, const std::string& root) {
  const Memory before = ReadMemory();
  const size_t heap_before = HeapInUse();
  const double cpu_before = CpuSeconds();
  const auto wall_before = std::chrono::steady_clock::now();
  size_t count = 0;
  std::shared_ptr<void> keep;  // what the run produced stays alive until measured
  if (kind == "raw") {
    auto content = platform::fs::ReadFile(*kelvar::memory::SessionCurrentFilePath(KeyAt(root)));
    if (!content.ok()) return 1;
    size_t start = 0;
    while (start < content->size()) {
      size_t end = content->find('\n', start);
      if (end == std::string::npos) end = content->size();
      auto doc = nlohmann::json::parse(content->begin() + static_cast<std::ptrdiff_t>(start),
                                       content->begin() + static_cast<std::ptrdiff_t>(end));
      if (!doc.is_object()) return 1;
      ++count;
      start = end + 1;
    }
  } else {
    auto store = std::make_shared<kelvar::middleware::memory_manager::Store>(ProviderAt(root));
    auto history = store->Restore(KeyAt(root));
    if (!history.ok()) {
      std::fprintf(stderr, "load: %s\n", history.error().text().c_str());
      return 1;
    }
    count = history->messages.size();
    keep = std::make_shared<std::pair<decltype(store), std::vector<kelvar::core::Message>>>(
        store, std::move(history->messages));
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
  const double cpu = CpuSeconds() - cpu_before;
  const Memory after = ReadMemory();
  const long live_kib = static_cast<long>((HeapInUse() - heap_before) / 1024);
  std::printf("%zu %.6f %.6f %ld %ld\n", count, cpu, wall, after.peak_kib - before.rss_kib, live_kib);
  return 0;
}

struct Sample {
  size_t count = 0;
  double cpu = 0;
  double wall = 0;
  long peak_kib = 0;
  long live_kib = 0;
};

// Runs this program in `kind` mode in a fresh process and reads its figures.
bool RunChild(const std::string& self, const std::string& kind, const std::string& root, Sample* out) {
  char pattern[] = "/tmp/transcript-bench-out-XXXXXX";
  const int fd = ::mkstemp(pattern);
  if (fd < 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fd, 1);
  std::vector<std::string> args = {self, "--measure", kind, root};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fd);
  int status = 0;
  const bool ran = rc == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::ifstream in(pattern);
  const bool read =
      ran && static_cast<bool>(in >> out->count >> out->cpu >> out->wall >> out->peak_kib >> out->live_kib);
  std::filesystem::remove(pattern);
  return read;
}

template <typename T>
T Median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Prints one figure line; returns false when it missed its target.
bool Figure(const char* name, double value, double target) {
  const bool ok = value <= target;
  std::printf("%s: %.2f (target <= %.2f)%s\n", name, value, target, ok ? "" : " OVER");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--measure") return Measure(argv[2], argv[3]);
  const int messages = argc > 1 ? std::atoi(argv[1]) : 300'000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  if (messages <= 0 || rounds <= 0) {
    std::fprintf(stderr, "usage: transcript_bench [MESSAGES] [ROUNDS]\n");
    return 2;
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");

  char pattern[] = "/tmp/transcript-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const std::string root = pattern;
  struct Cleanup {
    std::string dir;
    ~Cleanup() { std::filesystem::remove_all(dir); }
  } cleanup{root};
  {
    std::vector<kelvar::core::Message> all;
    all.reserve(static_cast<size_t>(messages));
    for (int i = 0; i < messages; ++i) all.push_back(MakeMessage(i));
    if (!kelvar::memory::RewriteSessionCurrent(ProviderAt(root).get(), KeyAt(root), all).ok()) return 1;
  }
  const auto bytes = std::filesystem::file_size(*kelvar::memory::SessionCurrentFilePath(KeyAt(root)));
  std::printf("transcript: %d messages, %.1f MB\n", messages, static_cast<double>(bytes) / 1e6);

  std::vector<Sample> raw, load;
  for (int round = 0; round < rounds; ++round) {
    Sample r, l;
    if (!RunChild(self, "raw", root, &r) || !RunChild(self, "load", root, &l)) {
      std::fprintf(stderr, "a measured run failed\n");
      return 1;
    }
    if (r.count != static_cast<size_t>(messages) || l.count != static_cast<size_t>(messages)) {
      std::fprintf(stderr, "wrong message count: raw %zu, load %zu\n", r.count, l.count);
      return 1;
    }
    raw.push_back(r);
    load.push_back(l);
  }
  auto median = [](const std::vector<Sample>& samples, auto member) {
    std::vector<double> values;
    for (const Sample& s : samples) values.push_back(static_cast<double>(s.*member));
    return Median(values);
  };
  const double raw_cpu = median(raw, &Sample::cpu), load_cpu = median(load, &Sample::cpu);
  const double load_peak_mb = median(load, &Sample::peak_kib) * 1024 / 1e6;
  const double raw_peak_mb = median(raw, &Sample::peak_kib) * 1024 / 1e6;
  std::printf("raw parse: %.0f ms cpu, %.0f ms wall, %.1f MB peak (medians of %d)\n", raw_cpu * 1e3,
              median(raw, &Sample::wall) * 1e3, raw_peak_mb, rounds);
  std::printf("load:      %.0f ms cpu, %.0f ms wall, %.1f MB peak (medians of %d)\n", load_cpu * 1e3,
              median(load, &Sample::wall) * 1e3, load_peak_mb, rounds);
  std::printf("history held after the load: %.1f MB (the caller's copy and the store's cache)\n",
              median(load, &Sample::live_kib) * 1024 / 1e6);
  bool ok = Figure("transcript load cpu / raw parse cpu", load_cpu / raw_cpu, 1.3);
  ok = Figure("transcript load peak memory / file size", load_peak_mb * 1e6 / static_cast<double>(bytes), 2.0) && ok;
  return ok ? 0 : 3;
}
