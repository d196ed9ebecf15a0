/*
 * Builds and sends a support request. RunSupport reads the question from --content and/or
 * --content-file and loads the config store. It then formats a message that puts the user,
 * merchant and project names before the question, and hands it to the webhook client with the
 * title, message type and mention ids. Checks run in a fixed order: question, config, webhook
 * flag, then the client, so a blank question fails before any config is loaded. AddSupportCommand
 * binds the flags into one shared SupportOptions that each run copies.
 */
#include "orvel-cli/commands/support/support.h"

#include <memory>
#include <ostream>

#include "orvel-cli/cli_context/context.h"
#include "orvel-cli/errcode/errcode.h"
#include "orvel-cli/support/webhook.h"
#include "platform/fs/files.h"
#include "platform/text/utf8.h"

namespace orvel::commands::support {
namespace {

using platform::text::Trimmed;

using command::Args;
using command::Command;
using platform::Error;
using platform::Result;
using platform::Status;

// Shown for an unknown merchant, for an unknown project, and by NameOr for a blank name.
constexpr const char* kUnselected = "未选择";

// Both sources are trimmed. When both are non-empty they are joined by one newline; otherwise the
// non-empty one is used. For example, content " 报表打不开 " with a file holding only "  \n " gives
// "报表打不开". A read failure is an invalid-input error and a blank result is a missing-input error.
Result<std::string> ReadSupportContent(const SupportOptions& opts) {
  std::string content = Trimmed(opts.content);
  std::string from_file;
  if (!Trimmed(opts.content_file).empty()) {
    auto data = platform::fs::ReadFile(opts.content_file);
    if (!data.ok()) return errcode::Make(errcode::kInpInvalid, "读取问题文件失败", data.error());
    from_file = Trimmed(*data);
  }
  std::string question =
      !content.empty() && !from_file.empty() ? content + "\n" + from_file : (content.empty() ? from_file : content);
  if (question.empty())
    return errcode::Make(errcode::kInpMissing, "问题内容不能为空，请使用 --content 或 --content-file");
  return question;
}

std::string NameOr(const std::string& name) {
  std::string t = Trimmed(name);
  return t.empty() ? kUnselected : t;
}

}  // namespace

std::string FormatSupportContent(config::Store& store, std::string_view question) {
  std::string user = Trimmed(store.user.name);
  if (user.empty()) user = "未知用户";
  std::string merchant_name = kUnselected, project_name = kUnselected;
  // A failed lookup is not an error here; both names then stay at kUnselected.
  if (auto found = store.CloudEnv("", ""); found.ok()) {
    const config::Env& env = found->env;
    // The store's current selection wins over the environment's own current merchant. With
    // NamedStore from the tests, merchant "4" gives "Demo", and the empty current project falls
    // back to the merchant's "34", giving "Game".
    std::string merchant_id = Trimmed(store.current.merchant);
    if (merchant_id.empty()) merchant_id = Trimmed(env.current_merchant);
    if (auto m = env.merchants.find(merchant_id); !merchant_id.empty() && m != env.merchants.end()) {
      merchant_name = NameOr(m->second.name);
      std::string project_id = Trimmed(store.current.project);
      if (project_id.empty()) project_id = Trimmed(m->second.current_project);
      if (auto p = m->second.projects.find(project_id); !project_id.empty() && p != m->second.projects.end()) {
        project_name = NameOr(p->second.name);
      }
    }
  }
  return "用户：" + user + "\n组织：" + merchant_name + "\n项目：" + project_name + "\n\n问题：\n" + Trimmed(question);
}

Status RunSupport(const platform::cancel::Context& ctx, const SupportOptions& opts) {
  auto question = ReadSupportContent(opts);
  if (!question.ok()) return question.error();
  auto store = opts.load_config ? opts.load_config() : cli_context::LoadCLIConfig("");
  if (!store.ok()) return store.error();
  if (Trimmed(opts.webhook).empty()) return errcode::Make(errcode::kInpMissing, "--webhook 必填");
  std::string message = FormatSupportContent(*store, *question);
  // A zero or negative configured timeout falls back to 200 seconds.
  int timeout = store->request_timeout_seconds > 0 ? store->request_timeout_seconds : 200;
  auto client = orvel::support::MakeClient(opts.webhook, std::chrono::seconds(timeout));
  if (!client.ok()) return client.error();
  auto sent = client->Send(ctx, opts.title, message, opts.message_type, opts.mention_ids);
  if (!sent.ok()) return sent.error();
  *opts.out << "人工支持请求已发送\n";
  return platform::OkStatus();
}

void AddSupportCommand(Command& root) {
  // Flag parsing writes into this shared object. The run lambda copies it, so setting `out` never
  // changes the object the flags point into.
  auto opts = std::make_shared<SupportOptions>();
  auto cmd = std::make_unique<Command>(Command::Spec{.use = "support",
                                                     .short_help = "通过企业微信请求人工支持",
                                                     .long_help = "通过企业微信机器人 Webhook 发送人工支持请求",
                                                     .args = command::NoArgs,
                                                     .run = [opts](Command& c, const Args&) {
                                                       SupportOptions run = *opts;
                                                       run.out = &c.Out();
                                                       return RunSupport(c.Context(), run);
                                                     }});
  cmd->Flags().String("webhook", &opts->webhook, "", "企业微信机器人 Webhook（必填）");
  cmd->Flags().String("title", &opts->title, "人工支持请求", "问题标题", "t");
  cmd->Flags().String("content", &opts->content, "", "问题内容", "c");
  cmd->Flags().String("content-file", &opts->content_file, "", "从文件读取问题内容");
  cmd->Flags().String("message-type", &opts->message_type, "text", "消息类型：text 或 markdown");
  cmd->Flags().StringSlice("mention-id", &opts->mention_ids, {}, "需要 @ 的企业微信成员 ID，可重复传入");
  root.AddCommand(std::move(cmd));
}

}  // namespace orvel::commands::support
