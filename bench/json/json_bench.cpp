// Throughput of the JSON writer and reader on the documents the agent server
// writes most: one event line, one message with many parts, and a transcript
// of many messages. Each is measured beside nlohmann's own dump()/parse() on
// the same value, and beside a plain line split (memchr for '\n') over the
// same bytes, the floor that no writer of these lines can beat.
//
//   build-release/bench/json/json_bench --benchmark_min_time=0.5
//
// The large documents make megabyte strings; glibc would hand those out as
// fresh mappings or trim them back, so the numbers would measure page faults
// and depend on which benchmark ran before. main() fixes the allocator's
// thresholds so that every writer is timed on the same footing.

#include <cstring>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "platform/json/json.h"

namespace {

using nlohmann::ordered_json;

const char kProse[] =
    "Here is the plan: read \"config.yaml\", check that the <model> entry & its fallback exist, then run "
    "the tests. R\u00e9sum\u00e9 of the last step \u2014 3 files changed, 12 insertions.\n\t- done\n";

ordered_json Event(const std::string& type, ordered_json data) {
  ordered_json e;
  e["type"] = type;
  e["data"] = std::move(data);
  return e;
}

ordered_json TextPart(int i) { return Event("text", {{"text", std::to_string(i) + ": " + kProse}}); }

ordered_json ToolCallPart(int i) {
  const nlohmann::json args = {{"path", "src/main_" + std::to_string(i) + ".cpp"}, {"offset", i * 40}, {"limit", 200}};
  return Event("tool_call",
               {{"id", "call_" + std::to_string(i)}, {"tool_name", "file_read"}, {"args_json", args.dump()}});
}

ordered_json ToolResultPart(int i) {
  return Event("tool_result",
               {{"tool_call_id", "call_" + std::to_string(i)}, {"tool_name", "file_read"}, {"result", kProse}});
}

// {"method":"event","params":{"event":{...},"sessionId":...,"turnId":...}}
ordered_json EventLine() {
  nlohmann::json params;  // a map: keys in byte order
  params["event"] =
      nlohmann::json::parse(Event("text_delta", {{"delta", "Hello, <world> & \"friends\" \u00e9"}}).dump());
  params["sessionId"] = "d0k5v3qj1s4c73a2b9f0";
  params["turnId"] = "turn-42";
  ordered_json line;
  line["method"] = "event";
  line["params"] = std::move(params);
  return line;
}

ordered_json Message(int parts) {
  ordered_json msg;
  msg["role"] = "assistant";
  msg["parts"] = ordered_json::array();
  for (int i = 0; i < parts; ++i) {
    switch (i % 3) {
      case 0: msg["parts"].push_back(TextPart(i)); break;
      case 1: msg["parts"].push_back(ToolCallPart(i)); break;
      default: msg["parts"].push_back(ToolResultPart(i)); break;
    }
  }
  msg["metadata"] = ordered_json::parse(R"({"model":"gpt-x","step":3,"cost_usd":0.0125})");
  return msg;
}

ordered_json Transcript(int messages) {
  ordered_json list = ordered_json::array();
  for (int i = 0; i < messages; ++i) list.push_back(Message(4));
  return list;
}

const ordered_json& Doc(int which) {
  static const ordered_json docs[] = {EventLine(), Message(200), Transcript(2000)};
  return docs[which];
}

const char* DocName(int which) {
  static const char* names[] = {"event_line", "message_200_parts", "transcript_2000_messages"};
  return names[which];
}

void WriteOurs(benchmark::State& state) {
  const auto& doc = Doc(static_cast<int>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out = platform::json::Write(doc);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.SetLabel(DocName(static_cast<int>(state.range(0))));
}

void WriteOursReusedBuffer(benchmark::State& state) {
  const auto& doc = Doc(static_cast<int>(state.range(0)));
  std::string out;
  for (auto _ : state) {
    out.clear();
    platform::json::Append(&out, doc);
    out.push_back('\n');
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
  state.SetLabel(DocName(static_cast<int>(state.range(0))));
}

void WriteNlohmannDump(benchmark::State& state) {
  const auto& doc = Doc(static_cast<int>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out = doc.dump();
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.SetLabel(DocName(static_cast<int>(state.range(0))));
}

// The written lines repeated to about 4 MiB, one per line.
std::string Lines(int which) {
  const std::string line = platform::json::Write(Doc(which)) + "\n";
  std::string buffer;
  while (buffer.size() < (4u << 20)) buffer += line;
  return buffer;
}

void LineSplitFloor(benchmark::State& state) {
  const std::string buffer = Lines(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    size_t lines = 0;
    const char* p = buffer.data();
    const char* end = p + buffer.size();
    while (const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p))) {
      ++lines;
      p = static_cast<const char*>(nl) + 1;
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size()));
  state.SetLabel(DocName(static_cast<int>(state.range(0))));
}

void ParseOurs(benchmark::State& state) {
  const std::string text = platform::json::Write(Doc(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    auto v = platform::json::ParseOrdered(text);
    benchmark::DoNotOptimize(v.ok());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetLabel(DocName(static_cast<int>(state.range(0))));
}

void ParseNlohmann(benchmark::State& state) {
  const std::string text = platform::json::Write(Doc(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    auto v = ordered_json::parse(text);
    benchmark::DoNotOptimize(v.is_discarded());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetLabel(DocName(static_cast<int>(state.range(0))));
}

void CompactRaw(benchmark::State& state) {
  const std::string text = platform::json::Write(Doc(static_cast<int>(state.range(0))), {.indent = true});
  for (auto _ : state) {
    auto v = platform::json::Compact(text);
    benchmark::DoNotOptimize(v.ok());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetLabel(DocName(static_cast<int>(state.range(0))));
}

BENCHMARK(WriteOurs)->DenseRange(0, 2);
BENCHMARK(WriteOursReusedBuffer)->DenseRange(0, 2);
BENCHMARK(WriteNlohmannDump)->DenseRange(0, 2);
BENCHMARK(LineSplitFloor)->DenseRange(0, 2);
BENCHMARK(ParseOurs)->DenseRange(0, 2);
BENCHMARK(ParseNlohmann)->DenseRange(0, 2);
BENCHMARK(CompactRaw)->DenseRange(0, 2);

}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
