// The run loop's own cost: many steps and tool calls through LoopAgent with
// a model that answers at once and tools that return at once, reported as
// events per second and heap allocations per event; beside it, the cost of
// writing the same events as the server's JSON notification lines.

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "kelvar/agent.h"
#include "kelvar/event/builtin.h"
#include "kelvar/event/envelope.h"
#include "kelvar/model/model.h"
#include "kelvar/run_emitter.h"
#include "kelvar/runtime/log.h"
#include "kelvar/runtime/middleware.h"
#include "platform/cancel/context.h"
#include "platform/json/json.h"

// ---- allocation counting ------------------------------------------------------

// The replaced operator new allocates with malloc, so free is its match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<int64_t> g_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace kelvar {
namespace {

using platform::cancel::Background;
using platform::cancel::Context;

constexpr int kSteps = 20;
constexpr int kTextPieces = 4;

// Answers every call at once: text pieces and `calls` tool calls while steps
// remain, then text only.
class InstantReader final : public model::EventReader {
 public:
  explicit InstantReader(std::vector<event::EventPtr> events) : events_(std::move(events)) {}
  platform::Status Close() override { return {}; }
  event::EventPtr Current() const override { return events_[pos_ - 1]; }
  platform::Status Err() const override { return {}; }
  bool Next() override { return pos_ < events_.size() ? (++pos_, true) : false; }

 private:
  std::vector<event::EventPtr> events_;
  size_t pos_ = 0;
};

class InstantModel final : public model::Model {
 public:
  // The answers are built once and shared by every call (events are
  // immutable), so the allocations counted are the loop's.
  explicit InstantModel(int calls) : calls_(calls) {
    for (int i = 0; i < kTextPieces; ++i) text_.push_back(std::make_shared<event::TextEvent>("some streamed text "));
    with_tools_ = text_;
    for (int i = 0; i < calls; ++i) {
      with_tools_.push_back(std::make_shared<event::ToolCallEvent>("call_" + std::to_string(i), "echo",
                                                                   R"({"path":"a/b.txt","limit":10})"));
    }
    auto usage = std::make_shared<event::LLMUsageEvent>("m", 100, 20, 120, 0);
    text_.push_back(usage);
    with_tools_.push_back(usage);
  }
  platform::Result<model::Response> Chat(const Context&, const std::vector<core::Message>&,
                                         const std::vector<model::Option>&) const override {
    return model::Response{};
  }
  platform::Result<std::unique_ptr<model::EventReader>> ChatStream(const Context&,
                                                                   const std::vector<core::Message>& messages,
                                                                   const std::vector<model::Option>&) const override {
    // Each step adds the answer and one message per call.
    bool more = static_cast<int>(messages.size()) < 1 + (kSteps - 1) * (1 + calls_);
    return std::unique_ptr<model::EventReader>(std::make_unique<InstantReader>(more ? with_tools_ : text_));
  }
  model::ModelConfig Config() const override { return model::ModelConfig{.model = "bench-model"}; }

 private:
  int calls_;
  std::vector<event::EventPtr> text_;
  std::vector<event::EventPtr> with_tools_;
};

class EchoTool final : public tool::Definition {
 public:
  std::string Description() const override { return "echo"; }
  platform::Result<core::ToolResult> Invoke(const Context&, const tool::Request*) const override {
    return core::ToolResult{.result = "file contents of a small file"};
  }
  std::string Name() const override { return "echo"; }
  nlohmann::json Parameters() const override { return nullptr; }
};

class Tools final : public runtime::Middleware, public runtime::ToolConfigurer {
 public:
  std::string Name() const override { return "tools"; }
  platform::Status ConfigureTools(const Context&, runtime::StepContext&, tool::Registry& registry) override {
    registry.Replace(tool_);
    return {};
  }

 private:
  tool::DefinitionPtr tool_ = std::make_shared<EchoTool>();
};

std::shared_ptr<const core::RunInput> Input() {
  auto input = std::make_shared<core::RunInput>();
  input->session_id = "cq3s7dbh8oo2k3l0j6vg";
  input->metadata.user_id = "user";
  input->messages.push_back(
      core::Message{.role = "user", .parts = {std::make_shared<event::TextEvent>("do the thing")}, .metadata = {}});
  return input;
}

// Runs one whole run and returns its events.
std::vector<event::EventPtr> RunOnce(const LoopAgent& agent, const std::shared_ptr<const core::RunInput>& input) {
  std::vector<event::EventPtr> events;
  auto it = agent.Run(Background(), input);
  for (;;) {
    auto next = it->Next(Background());
    if (!next.ok() || !next->has_value()) break;
    events.push_back(std::move(**next));
  }
  return events;
}

std::shared_ptr<LoopAgent> BenchAgent(int calls) {
  runtime::log::SetLevel(runtime::log::Level::kDisabled);
  return MakeLoopAgent({.id = "bench",
                        .name = "bench",
                        .max_steps = kSteps + 1,
                        .llm = std::make_shared<InstantModel>(calls),
                        .middlewares = {std::make_shared<Tools>()}});
}

void BM_RunLoop(benchmark::State& state) {
  auto agent = BenchAgent(static_cast<int>(state.range(0)));
  auto input = Input();
  int64_t events = 0;
  int64_t allocations = 0;
  for (auto _ : state) {
    int64_t before = g_allocations.load(std::memory_order_relaxed);
    std::vector<event::EventPtr> got = RunOnce(*agent, input);
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
    events += static_cast<int64_t>(got.size());
  }
  state.SetItemsProcessed(events);
  state.counters["events_per_run"] = static_cast<double>(events) / static_cast<double>(state.iterations());
  state.counters["allocs_per_event"] = static_cast<double>(allocations) / static_cast<double>(events);
}
BENCHMARK(BM_RunLoop)->Arg(0)->Arg(1)->Arg(4)->MeasureProcessCPUTime()->UseRealTime();

// The emission path alone, on one thread: the emitter's lock, the type
// hooks and observers (none here) and the queue, without a handoff to a
// reader thread.
void BM_EmitPath(benchmark::State& state) {
  runtime::log::SetLevel(runtime::log::Level::kDisabled);
  runtime::RunContext rc;
  std::vector<runtime::EventObserver*> observers;
  auto stream = stream::MakeStream<event::EventPtr>(kRunStreamCapacity);
  RunEmitter emitter(stream, {}, &observers, &rc);
  auto delta = std::make_shared<event::TextDeltaEvent>("some streamed text ");
  int64_t events = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < kRunStreamCapacity; ++i) (void)emitter.Emit(Background(), delta);
    for (size_t i = 0; i < kRunStreamCapacity; ++i) benchmark::DoNotOptimize(stream->Next(Background()));
    events += kRunStreamCapacity;
  }
  state.SetItemsProcessed(events);
}
BENCHMARK(BM_EmitPath);

// The same events written as the server's notification lines.
void BM_WriteEventLines(benchmark::State& state) {
  auto agent = BenchAgent(static_cast<int>(state.range(0)));
  std::vector<event::EventPtr> events = RunOnce(*agent, Input());
  int64_t written = 0;
  int64_t allocations = 0;
  for (auto _ : state) {
    int64_t before = g_allocations.load(std::memory_order_relaxed);
    for (const event::EventPtr& e : events) {
      std::string line = R"({"method":"event","params":{"event":)";
      event::AppendEvent(&line, *e);
      line.append(",\"sessionId\":");
      platform::json::AppendQuoted(&line, "cq3s7dbh8oo2k3l0j6vg");
      line.append(",\"turnId\":");
      platform::json::AppendQuoted(&line, "turn-1");
      line.append("}}\n");
      benchmark::DoNotOptimize(line);
    }
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
    written += static_cast<int64_t>(events.size());
  }
  state.SetItemsProcessed(written);
  state.counters["allocs_per_event"] = static_cast<double>(allocations) / static_cast<double>(written);
}
BENCHMARK(BM_WriteEventLines)->Arg(0)->Arg(1)->Arg(4);

}  // namespace
}  // namespace kelvar

BENCHMARK_MAIN();
