// file_grep over a generated tree of about 100 MB (1000 files of 100 KB in 20
// folders, lines of some 70 characters, a rare match every 997th line), beside
// `grep -rn -E` of the same pattern over the same tree. Both run with a warm
// page cache (the tree is read once before timing). Target: file_grep within
// 2x of grep's time.
//
// Then one file of a single 64 MB line (a one-line JSON file) whose only
// match is near its end, searched the same two ways. Targets: file_grep
// within 2x of grep's time, and the server's peak memory (counter
// peak_rss_growth_mb, the growth of the process's peak resident size while
// file_grep runs) below 8 MB, whatever the line's length.
//
//   file_grep_bench [--benchmark_min_time=...]   (tree under $TMPDIR, removed at exit)

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fennix/fileprovider/local_file_provider.h"
#include "kelvar/memory/scoped_provider.h"
#include "kelvar/middleware/file_tool/tools.h"
#include "kelvar/tool/request.h"
#include "platform/cancel/context.h"
#include "platform/process/look_path.h"
#include "platform/process/run.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFolders = 20;
constexpr int kFilesPerFolder = 50;
constexpr size_t kFileBytes = 100 * 1024;
constexpr int kMatchEvery = 997;
// One pattern that begins with a plain text and one that does not: the
// provider finds candidate lines differently for the two.
constexpr const char* kPatterns[] = {"needle_[0-9]+ found", "[a-z]+_[0-9]+ found"};

// The generated tree; removed when the benchmark ends.
class Tree {
 public:
  Tree() {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/file_grep_bench.XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr) std::abort();
    root_ = dir;
    Generate();
  }
  ~Tree() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  const std::string& root() const { return root_; }
  int64_t bytes() const { return bytes_; }
  int64_t matches() const { return matches_; }

 private:
  void Generate() {
    static const char* const kWords[] = {"alpha",  "beta",  "gamma", "delta", "epsilon", "zeta",   "theta", "kappa",
                                         "lambda", "sigma", "omega", "value", "return",  "struct", "if",    "else"};
    uint64_t state = 42;
    int64_t line_number = 0;
    for (int d = 0; d < kFolders; ++d) {
      fs::path folder = fs::path(root_) / ("pkg" + std::to_string(d)) / "src";
      fs::create_directories(folder);
      for (int f = 0; f < kFilesPerFolder; ++f) {
        std::string text;
        text.reserve(kFileBytes + 128);
        while (text.size() < kFileBytes) {
          ++line_number;
          if (line_number % kMatchEvery == 0) {
            text += "    // needle_" + std::to_string(line_number) + " found here\n";
            ++matches_;
            continue;
          }
          std::string line = "    ";
          while (line.size() < 70) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            line += kWords[(state >> 33) % 16];
            line += ' ';
          }
          line.back() = '\n';
          text += line;
        }
        std::ofstream(folder / ("file" + std::to_string(f) + ".txt"), std::ios::binary) << text;
        bytes_ += static_cast<int64_t>(text.size());
      }
    }
  }

  std::string root_;
  int64_t bytes_ = 0;
  int64_t matches_ = 0;
};

void FileGrep(benchmark::State& state, const Tree* tree, const char* pattern) {
  auto base = std::make_shared<const fennix::fileprovider::LocalFileProvider>(
      fennix::fileprovider::PermissionModel{tree->root(), {tree->root()}, {tree->root()}});
  auto scoped = kelvar::memory::MakeFileProvider(base, tree->root());
  if (!scoped.ok()) std::abort();
  auto tools = kelvar::middleware::file_tool::MakeTools(kelvar::middleware::file_tool::WithDefaults({}), *scoped);
  const kelvar::tool::DefinitionPtr& grep = tools[4];
  kelvar::tool::Request request(
      kelvar::core::ToolCall{
          .id = "g", .name = "file_grep", .args_json = std::string(R"({"pattern":")") + pattern + "\"}"},
      nullptr, nullptr, nullptr, 1, nullptr);
  size_t lines = 0;
  for (auto _ : state) {
    auto result = grep->Invoke(platform::cancel::Background(), &request);
    if (!result.ok() || !result->error.empty()) {
      state.SkipWithError("file_grep failed");
      return;
    }
    lines = static_cast<size_t>(std::count(result->result.begin(), result->result.end(), '\n')) + 1;
    benchmark::DoNotOptimize(result->result.data());
  }
  state.counters["matches"] = static_cast<double>(lines);
  state.SetBytesProcessed(state.iterations() * tree->bytes());
}

// A folder holding one file of a single line of kLongLineBytes, a JSON
// array whose only "needle" is near its end; removed when the benchmark ends.
class LongLineTree {
 public:
  static constexpr size_t kLongLineBytes = size_t{64} << 20;

  LongLineTree() {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/file_grep_long.XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr) std::abort();
    root_ = dir;
    // Written a piece at a time: the generator must not raise the peak the
    // benchmark measures.
    std::ofstream out(fs::path(root_) / "big.json", std::ios::binary);
    const std::string item = R"({"id":1,"name":"item","tags":["a","b"]},)";
    std::string piece;
    while (piece.size() < (size_t{1} << 20)) piece += item;
    out << "[";
    for (size_t written = 1; written + piece.size() < kLongLineBytes; written += piece.size()) out << piece;
    out << R"({"needle":true}])";
  }
  ~LongLineTree() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  const std::string& root() const { return root_; }
  int64_t bytes() const { return static_cast<int64_t>(fs::file_size(fs::path(root_) / "big.json")); }

 private:
  std::string root_;
};

long PeakRssKiB() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void FileGrepLongLine(benchmark::State& state, const LongLineTree* tree) {
  auto base = std::make_shared<const fennix::fileprovider::LocalFileProvider>(
      fennix::fileprovider::PermissionModel{tree->root(), {tree->root()}, {tree->root()}});
  auto scoped = kelvar::memory::MakeFileProvider(base, tree->root());
  if (!scoped.ok()) std::abort();
  auto tools = kelvar::middleware::file_tool::MakeTools(kelvar::middleware::file_tool::WithDefaults({}), *scoped);
  kelvar::tool::Request request(
      kelvar::core::ToolCall{.id = "g", .name = "file_grep", .args_json = R"({"pattern":"\"needle\""})"}, nullptr,
      nullptr, nullptr, 1, nullptr);
  const long peak_before = PeakRssKiB();
  for (auto _ : state) {
    auto result = tools[4]->Invoke(platform::cancel::Background(), &request);
    if (!result.ok() || result->result.find("big.json:1:[line cut") != 0) {
      state.SkipWithError("file_grep did not find the match");
      return;
    }
    benchmark::DoNotOptimize(result->result.data());
  }
  state.counters["peak_rss_growth_mb"] = static_cast<double>(PeakRssKiB() - peak_before) / 1024.0;
  state.SetBytesProcessed(state.iterations() * tree->bytes());
}

void GrepRnLongLine(benchmark::State& state, const LongLineTree* tree) {
  auto grep = platform::process::LookPath("grep");
  if (!grep.ok()) {
    state.SkipWithError("grep not found");
    return;
  }
  platform::process::RunOptions options;
  options.program = *grep;
  options.args = {"-rn", "-E", "\"needle\"", tree->root()};
  options.stdout_limit = 1;
  for (auto _ : state) {
    auto run = platform::process::Run(platform::cancel::Background(), options);
    if (!run.ok() || !run->status.success()) {
      state.SkipWithError("grep failed");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * tree->bytes());
}

void GrepRn(benchmark::State& state, const Tree* tree, const char* pattern) {
  auto grep = platform::process::LookPath("grep");
  if (!grep.ok()) {
    state.SkipWithError("grep not found");
    return;
  }
  platform::process::RunOptions options;
  options.program = *grep;
  options.args = {"-rn", "-E", pattern, tree->root()};
  options.stdout_limit = 1;  // still read, so grep never waits on a full pipe
  uint64_t bytes_out = 0;
  for (auto _ : state) {
    auto run = platform::process::Run(platform::cancel::Background(), options);
    if (!run.ok() || !run->status.success()) {
      state.SkipWithError("grep failed");
      return;
    }
    bytes_out = run->stdout_bytes;
  }
  state.counters["output_bytes"] = static_cast<double>(bytes_out);
  state.SetBytesProcessed(state.iterations() * tree->bytes());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Tree tree;
  for (const char* pattern : kPatterns) {
    std::string name = std::string("100MB/") + pattern;
    benchmark::RegisterBenchmark(("file_grep/" + name).c_str(), FileGrep, &tree, pattern)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("grep_rn/" + name).c_str(), GrepRn, &tree, pattern)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  LongLineTree long_line;
  benchmark::RegisterBenchmark("file_grep/64MB-one-line", FileGrepLongLine, &long_line)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("grep_rn/64MB-one-line", GrepRnLongLine, &long_line)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
