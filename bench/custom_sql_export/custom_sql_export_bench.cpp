// Export of a custom SQL answer the size the platform may send (64 MiB,
// 100,000 rows of a dozen cells): indexed once, searched for a download
// link, written to a CSV file and printed as sorted JSON, measured beside a
// plain parse of the same bytes into a JSON value (what exporting through
// decoded values would cost before writing a single byte).
//
//   build/bench/custom_sql_export/custom_sql_export_bench --benchmark_min_time=2
//
// Targets: the export within 2x the plain parse's time, and its peak heap
// (the answer itself included) under 2x the answer. The peak is measured by
// counting every allocation of this process (operator new and delete are
// replaced below) and reported as the counters peak_MiB and peak_per_answer.

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <ostream>
#include <streambuf>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "orvel-cli/big_data/custom_sql.h"
#include "platform/json/json.h"

// The global allocation functions are replaced to count live bytes; their
// pairing of malloc and free is deliberate.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<size_t> g_live{0};
std::atomic<size_t> g_peak{0};

void Count(void* p) {
  if (p == nullptr) return;
  const size_t live = g_live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  size_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
}

void Uncount(void* p) {
  if (p != nullptr) g_live.fetch_sub(malloc_usable_size(p));
}

}  // namespace

void* operator new(size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  Count(p);
  return p;
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
  Uncount(p);
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }

namespace {

constexpr int kRows = 100000;
constexpr size_t kTarget = 64u << 20;

// The `data` of an answer: {"columns":null,"items":[...],"total":..,"common_resp":..}
// with rows padded so that the whole is just under 64 MiB.
const std::string& Answer() {
  static const std::string answer = [] {
    const std::string head = R"({"common_resp":{"code":0,"msg":"ok"},"biz_resp":{"code":0},"items":[)";
    const std::string tail = R"(],"total":100000,"run_timing":1234,"exec_sql":"select * from events"})";
    auto row = [](int i, const std::string& note) {
      return R"({"event_time":"2026-06-24 15:30:00","user_id":1234567890123456789,"role_id":"r-)" +
             std::to_string(100000 + i) + R"(","amount":1234567.25,"count":)" + std::to_string(1000000 + i) +
             R"(,"ok":true,"tags":["a","b"],"geo":{"lat":31.2304,"lon":121.4737},"city":"上海","note":")" + note +
             R"(","empty":null})";
    };
    const size_t per_row = (kTarget - head.size() - tail.size()) / kRows - 1;  // one comma each
    const std::string note(per_row - row(0, "").size(), 'n');
    std::string out = head;
    out.reserve(kTarget);
    for (int i = 0; i < kRows; ++i) {
      if (i > 0) out += ',';
      out += row(i, note);
    }
    out += tail;
    return out;
  }();
  return answer;
}

// A stream that only counts what it is given, as a terminal would take it.
class CountingBuf : public std::streambuf {
 public:
  size_t bytes = 0;

 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override {
    bytes += static_cast<size_t>(n);
    return n;
  }
  int overflow(int c) override {
    ++bytes;
    return c;
  }
};

// `held` is the live heap outside the measured work; the answer is counted
// once in the peak, whether the work holds its own copy or reads ours.
void ReportPeak(benchmark::State& state, size_t held, bool owns_answer) {
  const double peak = static_cast<double>(g_peak.load() - held + (owns_answer ? 0 : Answer().size()));
  state.counters["peak_MiB"] = peak / (1 << 20);
  state.counters["peak_per_answer"] = peak / static_cast<double>(Answer().size());
  state.counters["answer_MiB"] = static_cast<double>(Answer().size()) / (1 << 20);
}

void BM_PlainParse(benchmark::State& state) {
  const std::string& answer = Answer();
  const size_t before = g_live.load();
  g_peak.store(before);
  for (auto _ : state) {
    auto value = platform::json::Parse(answer);
    benchmark::DoNotOptimize(value);
  }
  ReportPeak(state, before, /*owns_answer=*/false);
}

void BM_Export(benchmark::State& state) {
  char dir_template[] = "/tmp/custom_sql_bench_XXXXXX";
  const std::string dir = ::mkdtemp(dir_template);
  CountingBuf buf;
  std::ostream out(&buf);
  Answer();
  const size_t before = g_live.load();
  for (auto _ : state) {
    state.PauseTiming();
    std::string raw = Answer();  // the export owns the answer it was handed
    g_peak.store(g_live.load());
    state.ResumeTiming();

    auto answer = orvel::big_data::ParseSearchCustomSQLResponse(std::move(raw));
    if (!answer.ok()) {
      state.SkipWithError(answer.error().text().c_str());
      break;
    }
    benchmark::DoNotOptimize(orvel::big_data::CheckBizResp(answer->biz_resp).ok());
    const std::string url = orvel::big_data::FindCustomSQLDownloadURL(*answer);
    auto path = orvel::big_data::SaveCustomSQLItemsToDir(*answer, dir, "custom_sql", std::chrono::system_clock::now());
    if (!path.ok()) {
      state.SkipWithError(path.error().text().c_str());
      break;
    }
    if (!orvel::big_data::WriteCustomSQLOutput(out, *answer, url, *path).ok()) state.SkipWithError("output");
    state.PauseTiming();
    ::unlink(path->c_str());
    state.ResumeTiming();
  }
  ReportPeak(state, before, /*owns_answer=*/true);
  state.counters["printed_MiB"] = static_cast<double>(buf.bytes) / static_cast<double>(state.iterations()) / (1 << 20);
  ::rmdir(dir.c_str());
}

BENCHMARK(BM_PlainParse)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
