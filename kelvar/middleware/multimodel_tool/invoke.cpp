/*
 * Runs one call of the media tool in a fixed order: check the arguments, emit the init event,
 * build one JSON body and header set, submit once per wanted resource in parallel, poll every
 * accepted task in parallel, emit usage, optionally emit a prompts guide, and summarize. Each
 * wanted resource owns one Slot, and the submit and poll threads write only their own slot. After
 * each group's Wait, any slot left without an outcome gets an error, so later steps always find an
 * error or a result. The shared Call is filled before any thread starts and only read afterwards.
 * Succeeded decides, per slot, what counts toward usage, the summary and the outcome of the whole
 * call.
 */
#include "kelvar/middleware/multimodel_tool/invoke.h"

#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "kelvar/core/input.h"
#include "kelvar/event/builtin.h"
#include "kelvar/event/multimodal_creation_events.h"
#include "kelvar/middleware/multimodel_tool/args.h"
#include "kelvar/middleware/multimodel_tool/middleware.h"
#include "kelvar/middleware/multimodel_tool/prompts_guide.h"
#include "kelvar/middleware/multimodel_tool/resource_kinds.h"
#include "kelvar/tool/result.h"
#include "platform/cancel/task_group.h"
#include "platform/json/json.h"
#include "platform/text/utf8.h"

namespace kelvar::middleware::multimodel_tool {

using platform::cancel::Context;
namespace text = platform::text;

// Filled once in Invoke. `request` is borrowed; it stays valid for the threads because both phases
// join all of them before Invoke returns.
struct MediaInvoker::Call {
  const tool::Request* request = nullptr;
  std::string tool_call_id{};
  std::string model{};
  nlohmann::json params{};
  std::string body{};
  Headers headers{};
  std::string reply_message_id{};
  std::string user_id{};
};

namespace {

// A slot counts only with no error, a completed task and at least one resource. A task whose end
// or media event was refused keeps `done` but also gets an error, so it does not count.
bool Succeeded(const std::optional<TaskResult>& done, const std::optional<std::string>& error) {
  return !error && done && !done->resources.empty();
}

}  // namespace

// cfg_ is copied from cfg before cfg is moved into service_; this works because members are
// initialized in declaration order, and args_check_, declared last, reads the already set cfg_.
MediaInvoker::MediaInvoker(Config cfg, platform::http::Client client)
    : cfg_(cfg), service_(std::move(cfg), std::move(client)), args_check_(ToolParameters(cfg_.max_resource_count)) {}

core::ToolResult MediaInvoker::Invoke(const Context& ctx, const tool::Request* request) const {
  core::ToolResult result = tool::MakeResult(request, cfg_.tool_name);
  const std::string& name = cfg_.tool_name;
  if (request == nullptr) {
    result.error = name + ": request is nil";
    return result;
  }
  auto source = ArgumentsObject(request->call.args_json);
  if (!source.ok()) {
    result.error = name + ": invalid args: " + source.error().text();
    return result;
  }
  // Only the argument names are checked against the schema here; its error text already carries
  // the tool name and is used as it stands.
  if (platform::Status names = args_check_.Check(name, *source); !names.ok()) {
    result.error = names.error().text();
    return result;
  }
  const InvokeArgs args = ReadArgs(*source);
  if (text::TrimSpace(args.model).empty()) {
    result.error = name + ": model is required";
    return result;
  }
  if (!args.params.is_object()) {
    result.error = name + ": params is required and must be an object";
    return result;
  }
  // Zero or a negative count becomes 1; e.g. 0 gives one task, and 11 with a maximum of 10 is
  // rejected before anything is sent.
  const int64_t wanted = args.resource_number < 1 ? 1 : args.resource_number;
  if (wanted > cfg_.max_resource_count) {
    result.error = name + ": resource_number must be between 1 and " + std::to_string(cfg_.max_resource_count);
    return result;
  }

  Call call{.request = request, .tool_call_id = request->call.id, .model = args.model, .params = args.params};
  // A request without a run input (never from the run loop) has no reply
  // message and no user to name.
  if (const core::RunInput* input = request->Input()) {
    call.reply_message_id = input->reply_message_id;
    call.user_id = input->metadata.user_id;
  }
  auto init = std::make_shared<event::MultimodalCreationInitEvent>();
  init->tool_call_id = call.tool_call_id;
  // The init event's task_id is the reply message id, not a service task id; it stays empty
  // without a run input.
  init->task_id = call.reply_message_id;
  init->resource_count = wanted;
  init->model = call.model;
  init->user_id = call.user_id;
  init->params = call.params;
  if (auto emitted = request->Emit(ctx, init); !emitted.ok()) {
    result.error = name + ": emit init event failed: " + emitted.error().text();
    return result;
  }

  // ordered_json keeps "input" before "model", so the body is exactly
  // {"input":[{"params":...}],"model":...}. The same string is posted for every slot and quoted in
  // poll timeouts.
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["input"] = nlohmann::ordered_json::array({nlohmann::ordered_json{{"params", call.params}}});
  body["model"] = call.model;
  call.body = platform::json::Write(body);
  call.headers["Content-Type"] = "application/json";
  // Authorization and X-Project are sent only when configured; submits and polls both carry them.
  if (!cfg_.service_account.empty()) call.headers["Authorization"] = "Bearer " + cfg_.service_account;
  if (!cfg_.project.empty()) call.headers["X-Project"] = cfg_.project;

  // One slot per wanted resource, and each slot submits its own task, so asking for N resources
  // starts N tasks.
  std::vector<Slot> slots(static_cast<size_t>(wanted));
  SubmitPhase(ctx, call, &slots);
  PollPhase(ctx, call, &slots);
  EmitUsage(ctx, call, slots);

  // The count is of resources, not tasks, so the call succeeds as soon as any one task produced a
  // resource.
  size_t urls = 0;
  for (const Slot& slot : slots) {
    if (Succeeded(slot.done, slot.error)) urls += slot.done->resources.size();
  }
  // The guide is asked for only after at least one resource exists. An empty guide emits nothing,
  // but a refused guide event fails the whole call even though resources were made.
  if (cfg_.prompts_guide_count > 0 && urls > 0) {
    std::vector<std::string> guide =
        GeneratePromptsGuide(ctx, cfg_.llm, call.model, call.params, cfg_.prompts_guide_count);
    if (!guide.empty()) {
      auto event = std::make_shared<event::MultimodalPromptsGuideEvent>();
      event->prompts_guide = std::move(guide);
      if (auto emitted = request->Emit(ctx, event); !emitted.ok()) {
        result.error = name + ": emit prompts guide failed: " + emitted.error().text();
        return result;
      }
    }
  }

  // The same text serves both outcomes; with no resource it becomes the error, so the tool call
  // fails. The trim removes Summary's trailing newline.
  std::string summary(text::TrimSpace(Summary(slots)));
  if (urls > 0) {
    result.result = std::move(summary);
  } else {
    result.error = std::move(summary);
  }
  return result;
}

void MediaInvoker::SubmitPhase(const Context& ctx, const Call& call, std::vector<Slot>* slots) const {
  platform::cancel::TaskGroup group(ctx);
  for (Slot& slot : *slots) {
    // Each lambda holds a reference to its own slot. The vector is not resized during the phase,
    // so the references stay valid until Wait.
    group.Start([this, &ctx, &call, &slot]() -> platform::Status {
      auto id = service_.Submit(ctx, call.headers, call.body);
      if (!id.ok()) {
        slot.error = id.error().text();
        return platform::OkStatus();
      }
      // Each task gets its own start event with a count of 1. The resource type is inferred from
      // the model name alone.
      auto start = std::make_shared<event::MultimodalCreationStartEvent>();
      start->tool_call_id = call.tool_call_id;
      start->task_id = *id;
      start->resource_type = InferResourceType(call.model, "");
      start->resource_count = 1;
      // The task stays submitted at the service; its slot only says why it
      // is not followed.
      if (auto emitted = call.request->Emit(ctx, start); !emitted.ok()) {
        slot.error = emitted.error().text();
        return platform::OkStatus();
      }
      // task_id is set only after the start event went out, so a slot with an id has always had
      // its start event. PollPhase and the summary's id lines rely on this.
      slot.task_id = std::move(*id);
      return platform::OkStatus();
    });
  }
  // Tasks never fail; the group fails only when a thread could not start,
  // and that slot then says so.
  platform::Status started = group.Wait();
  for (Slot& slot : *slots) {
    // A slot with neither an error nor an id was never run by its task; it gets the group's start
    // error, or "submit not run" if the group reported none.
    if (!slot.error && slot.task_id.empty()) slot.error = started.ok() ? "submit not run" : started.error().text();
  }
}

void MediaInvoker::PollPhase(const Context& ctx, const Call& call, std::vector<Slot>* slots) const {
  platform::cancel::TaskGroup group(ctx);
  for (Slot& slot : *slots) {
    // Slots that failed at submit are skipped, so only tasks the service accepted are polled.
    if (slot.error) continue;
    group.Start([this, &ctx, &call, &slot]() -> platform::Status {
      PollOne(ctx, call, &slot);
      return platform::OkStatus();
    });
  }
  platform::Status started = group.Wait();
  for (Slot& slot : *slots) {
    // As after submitting: a slot the poll task never finished is marked here, so each slot ends
    // with an error, a result, or both.
    if (!slot.error && !slot.done) slot.error = started.ok() ? "poll not run" : started.error().text();
  }
}

// Every polled task gets exactly one end event, success or not; media events follow only after a
// successful end event.
void MediaInvoker::PollOne(const Context& ctx, const Call& call, Slot* slot) const {
  const std::string resource_type = InferResourceType(call.model, "");
  // The callback runs on this slot's poll thread and reads slot->task_id, which was set during
  // submit and no longer changes.
  auto on_progress = [&](double progress) {
    auto event = std::make_shared<event::MultimodalCreationProgressEvent>();
    event->tool_call_id = call.tool_call_id;
    event->task_id = slot->task_id;
    event->resource_type = resource_type;
    event->progress = progress;
    return call.request->Emit(ctx, event);
  };
  auto done = service_.Poll(ctx, call.headers, call.model, slot->task_id, call.body, on_progress);
  auto end = std::make_shared<event::MultimodalCreationEndEvent>();
  end->tool_call_id = call.tool_call_id;
  end->task_id = slot->task_id;
  // A completed task with no resources keeps its result without an error; Succeeded still rejects
  // it because its resource list is empty.
  if (!done.ok() || done->resources.empty()) {
    if (done.ok()) {
      slot->done = std::move(*done);
    } else {
      slot->error = done.error().text();
    }
    end->resource_type = resource_type;
    (void)call.request->Emit(ctx, end);  // the failure is already in the slot
    return;
  }
  slot->done = std::move(*done);
  // The end event names only the first resource; each resource gets its own media event below.
  const TaskResource& first = slot->done->resources.front();
  end->success = true;
  end->resource_type = first.kind;
  end->url = first.url;
  // If the end event is refused, `done` stays set, but the error makes the slot fail and no media
  // event is sent.
  if (auto emitted = call.request->Emit(ctx, end); !emitted.ok()) {
    slot->error = emitted.error().text();
    return;
  }
  for (const TaskResource& resource : slot->done->resources) {
    auto media = std::make_shared<event::MediaEvent>(resource.kind, resource.url, ResourceMediaType(resource.url),
                                                     slot->task_id);
    // One refused media event stops the loop and fails the whole slot, even though earlier media
    // events were already sent.
    if (auto emitted = call.request->Emit(ctx, media); !emitted.ok()) {
      slot->error = emitted.error().text();
      return;
    }
  }
}

void MediaInvoker::EmitUsage(const Context& ctx, const Call& call, const std::vector<Slot>& slots) const {
  double cost = 0;
  int64_t resources = 0;
  for (const Slot& slot : slots) {
    if (!Succeeded(slot.done, slot.error)) continue;
    cost += slot.done->cost;
    resources += static_cast<int64_t>(slot.done->resources.size());
  }
  // No resources means no usage event, which also keeps the division below from dividing by zero.
  if (resources == 0) return;
  auto usage = std::make_shared<event::MultimodalCreationUsageEvent>();
  usage->user_id = call.user_id;
  usage->model = call.model;
  usage->cost_usd = cost / static_cast<double>(resources);
  usage->params = call.params;
  usage->task_id = call.reply_message_id;
  usage->tool_call_id = call.tool_call_id;
  usage->resource_number = resources;
  (void)call.request->Emit(ctx, usage);  // the cost report is best effort
}

std::string MediaInvoker::Summary(const std::vector<Slot>& slots) {
  std::vector<std::string> urls;
  size_t failed = 0;
  for (const Slot& slot : slots) {
    if (!Succeeded(slot.done, slot.error)) {
      ++failed;
      continue;
    }
    for (const TaskResource& resource : slot.done->resources) urls.push_back(resource.url);
  }
  // Succeeded tasks are counted as slots minus failures; e.g. 2 slots with 1 failure gives "from 1
  // task(s)".
  std::string out = "Generation completed: " + std::to_string(urls.size()) + " resource(s) from " +
                    std::to_string(slots.size() - failed) + " task(s) succeeded.\n";
  for (size_t i = 0; i < urls.size(); ++i) out += "Resource " + std::to_string(i + 1) + " URL: " + urls[i] + "\n";
  if (failed > 0) out += std::to_string(failed) + " task(s) failed.\n";
  for (size_t i = 0; i < slots.size(); ++i) {
    // Ids are listed for every slot with a non-blank id, failed or not, numbered by slot position;
    // errors follow in a separate pass.
    if (!text::TrimSpace(slots[i].task_id).empty()) {
      out += "Task " + std::to_string(i + 1) + " ID: " + slots[i].task_id + "\n";
    }
  }
  for (size_t i = 0; i < slots.size(); ++i) {
    if (slots[i].error) out += "Task " + std::to_string(i + 1) + " error: " + *slots[i].error + "\n";
  }
  return out;
}

}  // namespace kelvar::middleware::multimodel_tool
