// Throughput of the server-sent-event reader on a chat-completions stream,
// beside a plain split of the same bytes into lines (the floor any framing
// must pay). Both are fed in pieces of one network read.
//
//   ./bench/sse/sse_bench --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <string_view>

#include "platform/http/sse_reader.h"

namespace {

constexpr int kChunks = 10000;
constexpr size_t kNetworkRead = 16 * 1024;

// A realistic answer: 10,000 content deltas, a finish chunk, usage, [DONE].
const std::string& Stream() {
  static const std::string stream = [] {
    std::string s;
    for (int i = 0; i < kChunks; ++i) {
      s += R"(data: {"id":"chatcmpl-9xQ2b7TnVwKc","object":"chat.completion.chunk","created":1718000000,)"
           R"("model":"gpt-4.1-mini","system_fingerprint":"fp_44709d6fcb","choices":[{"index":0,"delta":)"
           R"({"content":"token )" +
           std::to_string(i) + R"( "},"logprobs":null,"finish_reason":null}]})" + "\n\n";
    }
    s += R"(data: {"id":"chatcmpl-9xQ2b7TnVwKc","choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})"
         "\n\n";
    s += R"(data: {"id":"chatcmpl-9xQ2b7TnVwKc","choices":[],"usage":{"prompt_tokens":812,)"
         R"("completion_tokens":10000,"total_tokens":10812}})"
         "\n\n";
    s += "data: [DONE]\n\n";
    return s;
  }();
  return stream;
}

void BM_SseReader(benchmark::State& state) {
  const std::string& bytes = Stream();
  size_t events = 0;
  for (auto _ : state) {
    platform::http::SseReader reader;
    events = 0;
    for (size_t pos = 0; pos < bytes.size(); pos += kNetworkRead) {
      reader.Feed(std::string_view(bytes).substr(pos, kNetworkRead));
      while (auto event = reader.Next()) {
        benchmark::DoNotOptimize(event->data.data());
        ++events;
      }
    }
    reader.End();
    while (reader.Next()) ++events;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.counters["events"] = static_cast<double>(events);
}
BENCHMARK(BM_SseReader);

// Splits the same pieces into lines, carrying a partial line across pieces.
void BM_LineSplit(benchmark::State& state) {
  const std::string& bytes = Stream();
  size_t lines = 0;
  for (auto _ : state) {
    std::string partial;
    lines = 0;
    for (size_t pos = 0; pos < bytes.size(); pos += kNetworkRead) {
      std::string_view piece = std::string_view(bytes).substr(pos, kNetworkRead);
      while (!piece.empty()) {
        const char* nl = static_cast<const char*>(std::memchr(piece.data(), '\n', piece.size()));
        if (nl == nullptr) {
          partial.append(piece);
          break;
        }
        size_t len = static_cast<size_t>(nl - piece.data());
        if (partial.empty()) {
          benchmark::DoNotOptimize(piece.substr(0, len).data());
        } else {
          partial.append(piece.substr(0, len));
          benchmark::DoNotOptimize(partial.data());
          partial.clear();
        }
        ++lines;
        piece.remove_prefix(len + 1);
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_LineSplit);

}  // namespace

BENCHMARK_MAIN();
