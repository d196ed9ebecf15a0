// -----------------------------------------------------------------------------
// File: support.h
// -----------------------------------------------------------------------------
//
// `orvel-cli support`: sends a support request to a WeCom group-robot
// webhook that the user names with --webhook. The message carries the
// signed-in user's name and the current merchant and project names from
// config.json, then the question.
//
// Example:
//
//   commands::support::AddSupportCommand(*root);
//
//   support::SupportOptions opts{.out = &out, .load_config = FakeStore, .webhook = fake.Url("/hook"),
//                                .content = "报表打不开"};
//   platform::Status st = support::RunSupport(ctx, opts);
//
// The run function writes only to its stream.

#ifndef ORVEL_CLI_COMMANDS_SUPPORT_SUPPORT_H_
#define ORVEL_CLI_COMMANDS_SUPPORT_SUPPORT_H_

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "orvel-cli/command/command.h"
#include "orvel-cli/config/store.h"
#include "platform/cancel/context.h"
#include "platform/result.h"

namespace orvel::commands::support {

struct SupportOptions {
  std::ostream* out = nullptr;
  // Unset: config.json at its default path.
  std::function<platform::Result<config::Store>()> load_config{};
  std::string webhook{};
  std::string title = "人工支持请求";
  std::string content{};
  std::string content_file{};
  std::string message_type = "text";
  std::vector<std::string> mention_ids{};
};

// Reads the question, formats the message and sends it; prints
// "人工支持请求已发送" on success.
platform::Status RunSupport(const platform::cancel::Context& ctx, const SupportOptions& opts);

// "用户：<name>\n组织：<merchant>\n项目：<project>\n\n问题：\n<question>"
// ("未知用户" / "未选择" for what the store does not know).
std::string FormatSupportContent(config::Store& store, std::string_view question);

// Attaches `support` below `root`.
void AddSupportCommand(command::Command& root);

}  // namespace orvel::commands::support

#endif  // ORVEL_CLI_COMMANDS_SUPPORT_SUPPORT_H_
