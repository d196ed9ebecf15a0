#include "orvel-cli/commands/known_data/update_skill.h"

#include <memory>
#include <ostream>
#include <utility>

#include "orvel-cli/auth/shown_text.h"
#include "orvel-cli/errcode/errcode.h"
#include "orvel-cli/skill/platform.h"
#include "platform/fs/path.h"
#include "platform/text/utf8.h"

namespace orvel::commands::known_data {
namespace {

using command::Args;
using command::Command;
using platform::Error;
using platform::Status;

platform::Result<std::string> DefaultHome() {
  std::string home = platform::fs::HomeDir();
  if (home.empty()) return Error("$HOME is not defined");
  return home;
}

}  // namespace

Status RunBigDataUpdateSkill(const platform::cancel::Context& ctx, const UpdateSkillOptions& opts) {
  std::string ai(platform::text::TrimSpace(opts.ai));
  if (ai.empty()) return errcode::Make(errcode::kInpMissing, "--ai 必填");
  auto type = skill::ParseAIType(ai);
  if (!type.ok()) return type.error();
  if (*type == "all") return errcode::Make(errcode::kInpInvalid, "--ai 不支持 all，请指定具体 AI assistant");
  auto fetched = opts.fetch(ctx);
  if (!fetched.ok()) return fetched.error();
  auto home = opts.home_dir ? opts.home_dir() : DefaultHome();
  if (!home.ok()) return home.error();
  auto cwd = opts.work_dir ? opts.work_dir() : platform::fs::Abs(".");
  if (!cwd.ok()) return cwd.error();
  auto installed = skill::ResolveInstalledSkill(*type, opts.global, *home, *cwd);
  if (!installed.ok()) return installed.error();
  auto tree = skill::AssetsForAI(installed->site.platform().Type());
  if (!tree.ok()) return platform::Wrap("读取内置 skill 资产失败", tree.error());
  auto targets = skill::KnownDataTargets(installed->site);
  if (!targets.ok()) return targets.error();
  // The names are the platform's and may echo a token; the skill lives in a
  // repository that gets committed and shared, so it is masked as the output
  // is. The names first, while they hold their line breaks: a table cell
  // turns them into blanks, after which a token split across lines is no
  // longer found.
  skill::KnownDataLists lists = fetched->lists;
  lists.dashboards = auth::MaskedJSON(lists.dashboards);
  lists.charts = auth::MaskedJSON(lists.charts);
  std::vector<std::string> written;
  for (const skill::KnownDataTarget& t : *targets) {
    auto rendered = skill::RenderKnownDataMarkdown(fetched->context, t.scope, lists);
    if (!rendered.ok()) return rendered.error();
    // Masked again whole, and the control characters of the names made
    // visible as on the terminal: whoever shows the file later must not
    // obey them.
    const std::string section = auth::ShownLines(*rendered);
    auto bundled = tree->ReadFile(t.rel);
    if (!bundled.ok()) return platform::Wrap("读取内置 skill 资产失败", bundled.error());
    PLATFORM_RETURN_IF_ERROR(skill::ReplaceSection(t.path, section, {skill::kKnownDataMarker}, *bundled));
    written.push_back(t.path);
  }
  *opts.out << "location: " << (installed->global ? "global" : "local") << "\n";
  for (const std::string& path : written) *opts.out << "updated_skill: " << path << "\n";
  return platform::OkStatus();
}

void AddBigDataUpdateSkillCommand(Command& big_data, FetchKnownData fetch) {
  auto opts = std::make_shared<UpdateSkillOptions>();
  auto& cmd = big_data.AddCommand(std::make_unique<Command>(
      Command::Spec{.use = "update_skill",
                    .short_help = "更新已安装 skill 文档中的已知数据",
                    .long_help = "拉取当前项目看板与报表列表，并写入已安装 orvel-cli 子 skill 文档的 # 已知数据 区块",
                    .run = [opts, fetch = std::move(fetch)](Command& c, const Args&) {
                      UpdateSkillOptions run = *opts;
                      run.out = &c.Out();
                      run.fetch = [&c, fetch](const platform::cancel::Context& ctx) { return fetch(ctx, c); };
                      return RunBigDataUpdateSkill(c.Context(), run);
                    }}));
  cmd.Flags().String("ai", &opts->ai, "", "AI assistant type（必填：" + skill::SingleAITypesText() + "）");
  cmd.Flags().Bool("global", &opts->global, false, "强制更新用户 HOME 下的全局 skill");
}

}  // namespace orvel::commands::known_data
