// Reading a long streamed model answer: 10,000 chunks served by the fake
// server on 127.0.0.1, read through each protocol's event reader into model
// events, beside the raw SSE reader over the same bytes (the floor: HTTP and
// event framing without JSON). Each benchmark reports chunks per second and
// the peak heap growth while one answer is read, which stays far below the
// size of the answer because nothing buffers it whole.
//
//   build-model/bench/model/model_stream_bench --benchmark_min_time=0.5
//
// Heap figures come from the counting operator new below and cover the thread
// that reads (the HTTP client runs its transfers on the calling thread); the
// fake server's own threads are left out.

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "kelvar/model/completion/reader.h"
#include "kelvar/model/response/reader.h"
#include "kelvar/testing/model_support.h"
#include "platform/http/client.h"
#include "platform/http/sse_reader.h"
#include "platform/testing/fake_http_server.h"

// ---- heap accounting ----------------------------------------------------------
// Counted per thread, so that only the reading thread's allocations show, not
// those of the fake server's threads. operator new has no other place to keep
// the figures than thread-local variables.
namespace {
thread_local int64_t t_heap_now = 0;
thread_local int64_t t_heap_peak = 0;
}  // namespace

// The replaced operators pair malloc with free themselves; the compiler
// cannot see that through inlining.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  t_heap_now += static_cast<int64_t>(malloc_usable_size(p));
  t_heap_peak = std::max(t_heap_peak, t_heap_now);
  return p;
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  t_heap_now -= static_cast<int64_t>(malloc_usable_size(p));
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop

namespace {

using namespace kelvar::model;  // NOLINT: benchmark of this module
using platform::testing::FakeHttpServer;
using platform::testing::FakeStream;

constexpr int kChunks = 10000;
constexpr int kEventsPerWrite = 250;  // the server writes the stream in pieces of this many events

// A delta of about the size real models stream (a few words).
const std::string kDelta = "streamed words of a long answer ";

std::string ChatChunk(int i) {
  return R"({"id":"chatcmpl-1","object":"chat.completion.chunk","created":1700000000,"model":"m","choices":[{"index":0,"delta":{"content":")" +
         kDelta + std::to_string(i) + R"("},"finish_reason":null}]})";
}

std::string ResponsesEvent(int i) {
  return R"({"type":"response.output_text.delta","item_id":"msg_1","output_index":0,"content_index":0,"delta":")" +
         kDelta + std::to_string(i) + R"("})";
}

// The whole answer as server-sent events, written in pieces.
FakeStream Answer(std::string (*chunk)(int), const std::string& last) {
  FakeStream stream;
  std::string piece;
  for (int i = 0; i < kChunks; ++i) {
    piece += "data: " + chunk(i) + "\n\n";
    if ((i + 1) % kEventsPerWrite == 0) {
      stream.Write(std::move(piece));
      piece.clear();
    }
  }
  stream.Write(piece + "data: " + last + "\n\ndata: [DONE]\n\n");
  return stream;
}

size_t AnswerBytes(const FakeStream& stream) {
  size_t n = 0;
  for (const auto& step : stream.steps()) n += step.bytes.size();
  return n;
}

// Runs `read_one` (which reads one whole answer and returns its event count)
// per iteration and reports rates and the peak heap growth.
template <typename ReadOne>
void Measure(benchmark::State& state, size_t answer_bytes, ReadOne read_one) {
  int64_t peak_growth = 0;
  int64_t events = 0;
  for (auto _ : state) {
    const int64_t base = t_heap_now;
    t_heap_peak = base;
    events = read_one();
    peak_growth = std::max(peak_growth, t_heap_peak - base);
  }
  if (events < kChunks) state.SkipWithError("the answer was not read whole");
  state.counters["chunks_per_second"] =
      benchmark::Counter(static_cast<double>(kChunks), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_heap_growth_bytes"] = static_cast<double>(peak_growth);
  state.counters["answer_bytes"] = static_cast<double>(answer_bytes);
  state.SetBytesProcessed(static_cast<int64_t>(answer_bytes) * state.iterations());
}

template <typename MakeStreamingFn>
void ReaderBenchmark(benchmark::State& state, std::string_view path, const FakeStream& answer,
                     MakeStreamingFn new_streaming) {
  FakeHttpServer server;
  server.Respond("POST", path, answer);
  auto client = std::make_shared<const openai_api::Client>(openai_api::ClientOptions{.base_url = server.Url("/v1")});
  const std::vector<kelvar::core::Message> messages = {testing::UserText("tell me a long story")};
  const platform::cancel::Context ctx = platform::cancel::Background();
  Measure(state, AnswerBytes(answer), [&] {
    auto reader = new_streaming(ctx, client, messages, openai_api::CallParams{.model = "m"});
    int64_t n = 0;
    while ((*reader)->Next()) ++n;
    (void)(*reader)->Close();
    return (*reader)->Err().ok() ? n : 0;
  });
}

void BM_ChatCompletionsReader(benchmark::State& state) {
  ReaderBenchmark(state, "/v1/chat/completions",
                  Answer(ChatChunk, R"({"id":"chatcmpl-1","choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})"),
                  completion::MakeStreaming);
}
BENCHMARK(BM_ChatCompletionsReader)->Unit(benchmark::kMillisecond);

void BM_ResponsesReader(benchmark::State& state) {
  ReaderBenchmark(state, "/v1/responses",
                  Answer(ResponsesEvent, R"({"type":"response.completed","response":{"status":"completed"}})"),
                  response::MakeStreaming);
}
BENCHMARK(BM_ResponsesReader)->Unit(benchmark::kMillisecond);

// The same chat stream through the HTTP client and the SSE reader only.
void BM_RawSseReader(benchmark::State& state) {
  const FakeStream answer =
      Answer(ChatChunk, R"({"id":"chatcmpl-1","choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})");
  FakeHttpServer server;
  server.Respond("POST", "/v1/chat/completions", answer);
  platform::http::Client http;
  const platform::cancel::Context ctx = platform::cancel::Background();
  Measure(state, AnswerBytes(answer), [&] {
    auto body = http.Open(ctx, {.method = "POST", .url = server.Url("/v1/chat/completions"), .body = "{}"});
    if (!body.ok()) return int64_t{0};
    platform::http::SseReader sse;
    int64_t n = 0;
    while (true) {
      auto chunk = (*body)->ReadChunk();
      if (!chunk.ok()) return int64_t{0};
      if (chunk->empty()) break;
      sse.Feed(*chunk);
      while (sse.Next()) ++n;
    }
    sse.End();
    while (sse.Next()) ++n;
    return n;
  });
}
BENCHMARK(BM_RawSseReader)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
