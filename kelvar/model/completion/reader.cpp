/*
 * Turns a chat-completions event stream into model events. The base StreamEventReader offers each
 * chunk first as raw members to AcceptQuick. Chunks the plain reader declines arrive as a parsed
 * tree in Accept. Both paths end in AcceptChunk, which feeds the ChunkAccumulator and queues text
 * and finished tool calls. Finish, on a clean end, queues the calls still open, the finish reason,
 * and usage. MakeStreaming hands BuildParams to the shared streaming call, with the client's
 * history.
 */
#include "kelvar/model/completion/reader.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "kelvar/event/builtin.h"
#include "kelvar/model/completion/chunk.h"
#include "kelvar/model/completion/params.h"

namespace kelvar::model::completion {

EventReader::EventReader(std::unique_ptr<openai_api::SseJsonStream> stream, std::string model)
    : StreamEventReader(std::move(stream), std::move(model)) {
  ReadQuickly();
}

bool EventReader::AcceptQuick(const std::vector<platform::json::RawMember>& members) {
  std::optional<Chunk> chunk = ReadPlainChunk(members);
  // Declining queues nothing and touches no state, so the same chunk can still go the tree way.
  if (!chunk) return false;
  AcceptChunk(std::move(*chunk));
  return true;
}

void EventReader::Accept(const nlohmann::json& value) {
  auto chunk = ParseChunk(value);
  // A chunk of the wrong shape fails the stream with ParseChunk's message rather than being
  // skipped.
  if (!chunk.ok()) return Fail(chunk.error());
  AcceptChunk(std::move(*chunk));
}

void EventReader::AcceptChunk(Chunk chunk) {
  // Some gateways give every chunk an id of its own: they all belong to the
  // completion that the first id named.
  if (!chunk.id.empty()) {
    // The first non-empty id wins and is stamped on later chunks. Empty ids stay empty; the
    // accumulator refuses a chunk without an id after one with an id.
    if (completion_id_.empty()) {
      completion_id_ = chunk.id;
    } else {
      chunk.id = completion_id_;
    }
  }
  // The chunk is added before anything is queued, so a refused chunk adds no text.
  if (!acc_.AddChunk(chunk)) return Fail(platform::Error("failed to accumulate chat completion stream"));
  // A later cost replaces an earlier one, and a chunk with no cost leaves the last one in place.
  if (chunk.cost) {
    usage_cost_ = *chunk.cost;
    has_cost_ = true;
  }
  if (chunk.choices.empty()) return;
  // Only the first choice gives events. Content goes before refusal, and both go before any call
  // this chunk completed.
  ChoiceDelta& first = chunk.choices.front();
  if (first.content && !first.content->empty()) Queue(std::make_shared<event::TextEvent>(std::move(*first.content)));
  if (first.refusal && !first.refusal->empty()) Queue(std::make_shared<event::TextEvent>(std::move(*first.refusal)));
  for (const FinishedToolCall& call : acc_.JustFinishedToolCalls()) {
    Queue(std::make_shared<event::ToolCallEvent>(call.id, call.name, call.arguments));
  }
}

void EventReader::Finish() {
  // A stream may end right after a call's last fragment, with no chunk to
  // complete it: the call is whole all the same.
  for (FinishedToolCall& call : acc_.OpenToolCalls()) {
    Queue(std::make_shared<event::ToolCallEvent>(std::move(call.id), std::move(call.name), std::move(call.arguments)));
  }
  if (std::string reason = acc_.FinishReason(); !reason.empty()) {
    Queue(std::make_shared<event::LLMRequestEndEvent>(std::move(reason)));
  }
  const TokenUsage& usage = acc_.usage();
  // No cost counts as zero. With all three token counts and the cost at zero, no usage event is
  // queued.
  const double cost = has_cost_ ? usage_cost_ : 0;
  if (usage.prompt_tokens != 0 || usage.completion_tokens != 0 || usage.total_tokens != 0 || cost != 0) {
    Queue(std::make_shared<event::LLMUsageEvent>(model(), usage.prompt_tokens, usage.completion_tokens,
                                                 usage.total_tokens, cost));
  }
}

platform::Result<std::unique_ptr<model::EventReader>> MakeStreaming(
    const platform::cancel::Context& ctx, const std::shared_ptr<const openai_api::Client>& client,
    const std::vector<core::Message>& messages, const openai_api::CallParams& params) {
  return openai_api::MakeStreamingCall<EventReader>(ctx, client, kPath, params, [&](const auto& http) {
    // BuildParams runs inside the callback, with whatever HTTP client MakeStreamingCall passes,
    // and writes through the client's history.
    return BuildParams(ctx, messages, params, http, &client->history());
  });
}

}  // namespace kelvar::model::completion
