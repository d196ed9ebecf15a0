// Transcript loading and rewriting at the scale of a long session, against a
// raw nlohmann parse of the same bytes, and the cost of one scoped path check.
//
//   transcript_bench --benchmark_counters_tabular=true
//
// "bytes_per_second" is the transcript's size over the time of one pass;
// "peak_rss_mb" is the process's peak resident memory after the benchmark.

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "fennix/fileprovider/local_file_provider.h"
#include "kelvar/event/builtin.h"
#include "kelvar/memory/scoped_provider.h"
#include "kelvar/memory/session_files.h"
#include "platform/fs/files.h"

namespace {

constexpr int kMessages = 100'000;

using fennix::fileprovider::LocalFileProvider;
using fennix::fileprovider::PermissionModel;

// A temporary session root holding one 100,000-message transcript, made once
// and removed at exit.
struct Fixture {
  Fixture() {
    char pattern[] = "/tmp/transcript-bench-XXXXXX";
    root = ::mkdtemp(pattern);
    files = std::make_shared<LocalFileProvider>(PermissionModel{root, {root}, {root}});
    key.root = root;
    key.session_id = "bench";
    std::vector<kelvar::core::Message> messages;
    messages.reserve(kMessages);
    for (int i = 0; i < kMessages; ++i) messages.push_back(MakeMessage(i));
    if (!kelvar::memory::RewriteSessionCurrent(files.get(), key, messages).ok()) std::abort();
    path = *kelvar::memory::SessionCurrentFilePath(key);
    bytes = std::filesystem::file_size(path);
  }
  ~Fixture() { std::filesystem::remove_all(root); }

  // A mix like a real conversation: prompts, answers with tool calls, results.
  static kelvar::core::Message MakeMessage(int i) {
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
        result->result = std::string(300, 'x') + "\nint main() { return run(argc, argv); }\n";
        message.role = "tool";
        message.parts.push_back(result);
        message.metadata = {{"step", i}};
        break;
      }
    }
    return message;
  }

  std::string root;
  std::shared_ptr<LocalFileProvider> files;
  kelvar::memory::SessionKey key;
  std::string path;
  size_t bytes = 0;
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void ReportPeakMemory(benchmark::State& state) {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_RawParseLines(benchmark::State& state) {
  Fixture& f = Shared();
  std::string content = *platform::fs::ReadFile(f.path);
  for (auto _ : state) {
    size_t start = 0, count = 0;
    while (start < content.size()) {
      size_t end = content.find('\n', start);
      auto doc = nlohmann::json::parse(content.begin() + start, content.begin() + end);
      benchmark::DoNotOptimize(doc);
      ++count;
      start = end + 1;
    }
    if (count != kMessages) state.SkipWithError("wrong line count");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes));
  ReportPeakMemory(state);
}
BENCHMARK(BM_RawParseLines)->Unit(benchmark::kMillisecond);

void BM_LoadSessionSnapshot(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    auto snapshot = kelvar::memory::LoadSessionSnapshot(f.files.get(), f.key);
    if (!snapshot.ok() || snapshot->messages.size() != kMessages) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(snapshot);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes));
  ReportPeakMemory(state);
}
BENCHMARK(BM_LoadSessionSnapshot)->Unit(benchmark::kMillisecond);

void BM_RewriteSessionCurrent(benchmark::State& state) {
  Fixture& f = Shared();
  auto snapshot = kelvar::memory::LoadSessionSnapshot(f.files.get(), f.key);
  for (auto _ : state) {
    if (!kelvar::memory::RewriteSessionCurrent(f.files.get(), f.key, snapshot->messages).ok()) {
      state.SkipWithError("rewrite failed");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes));
  ReportPeakMemory(state);
}
BENCHMARK(BM_RewriteSessionCurrent)->Unit(benchmark::kMillisecond);

// One tool path through the scoped provider and the base provider's
// permission check (textual and resolved), as every file tool call pays it.
void BM_ScopedPathCheck(benchmark::State& state) {
  Fixture& f = Shared();
  auto scoped = *kelvar::memory::MakeFileProvider(f.files, f.root);
  for (auto _ : state) {
    auto status = scoped->CheckReadablePath("session/bench/current.jsonl");
    if (!status.ok()) state.SkipWithError("check failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScopedPathCheck);

}  // namespace

BENCHMARK_MAIN();
