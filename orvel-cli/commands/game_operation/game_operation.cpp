/*
 * Implements the game_operation subcommands: listing a project's abilities, calling one ability by
 * code, and writing the ability list into an installed skill document. All three load a client for
 * the project given by the group's persistent --project flag. Listing and update_skill share
 * FetchAbilities, which also keeps the answer's raw JSON for printing and caching. update_skill
 * runs in a fixed order: validate --ai, fetch, write the cache, locate the installed skill, create
 * its game_operation file from the bundled template if needed, then replace the ability section.
 * Text from the platform is masked or made visible before it reaches the stream or the skill file.
 */
#include "orvel-cli/commands/game_operation/game_operation.h"
#include "platform/json/json.h"

#include <memory>
#include <ostream>

#include "orvel-cli/assets/bundle.h"
#include "orvel-cli/auth/shown_text.h"
#include "orvel-cli/errcode/errcode.h"
#include "orvel-cli/game_operation/cache.h"
#include "orvel-cli/game_operation/loader.h"
#include "orvel-cli/skill/install.h"
#include "orvel-cli/skill/known_section.h"
#include "orvel-cli/skill/link_walk.h"
#include "orvel-cli/skill/platform.h"
#include "platform/fs/files.h"
#include "platform/fs/path.h"
#include "platform/text/utf8.h"

namespace orvel::commands::game_operation {
namespace {

using command::Args;
using command::Command;
using platform::Error;
using platform::Result;
using platform::Status;
namespace go = orvel::game_operation;

using platform::text::Trimmed;

// Raw JSON of an answer as the data commands print it: as the platform wrote
// it, but for the strings that hold a token.
void WriteJSONOutput(std::ostream& out, std::string_view raw) {
  // Trimming serves only the emptiness test; the untrimmed raw text is what gets masked and
  // written. Both "" and "null" print a literal "null" line followed by an empty-data note.
  std::string trimmed = Trimmed(raw);
  if (trimmed.empty() || trimmed == "null") {
    out << "null\n数据为空\n";
    return;
  }
  out << orvel::auth::MaskedJSON(raw) << "\n";
}

// The loaded client is kept beside the entry so that update_skill can key the cache with the
// client's environment and ids.
struct Fetched {
  go::LoadedClient loaded;
  go::OpenAPIEntry entry;
};

// A list failure is prefixed "open_api/list" so the error names the call that failed; a failure to
// load the client is returned unwrapped.
Result<Fetched> FetchAbilities(const platform::cancel::Context& ctx, const cli_context::Factory& io,
                               const std::string& project) {
  auto loaded = go::LoadClient(io, project);
  if (!loaded.ok()) return loaded.error();
  auto list = loaded->client.ListOpenAPIs(ctx, {5, 6});
  if (!list.ok()) return platform::Wrap("open_api/list", list.error());
  // The items and the raw answer are moved into the entry, which then holds both the parsed list
  // and the answer as it was received.
  go::OpenAPIEntry entry = go::MakeOpenAPIEntry(std::move(list->data.items), std::move(list->raw));
  return Fetched{std::move(*loaded), std::move(entry)};
}

Result<std::string> DefaultHome() {
  std::string home = platform::fs::HomeDir();
  // An empty home directory is reported as an error rather than replaced by another path.
  if (home.empty()) return Error("$HOME is not defined");
  return home;
}

constexpr std::string_view kAbilitySkillFile = "game_operation/SKILL.md";

Result<std::string> AbilitySkillTemplate(const skill::InstalledSkill& installed) {
  // The bundled asset tree is chosen by the install site's platform type.
  auto tree = skill::AssetsForAI(installed.site.platform().Type());
  if (!tree.ok()) return platform::Wrap("读取内置 skill 资产失败", tree.error());
  auto text = tree->ReadFile(kAbilitySkillFile);
  if (!text.ok()) return platform::Wrap("读取 game_operation skill 模板失败", text.error());
  return text;
}

// The game_operation skill file of the installed skill, written from
// `bundled` (AbilitySkillTemplate) first when the folder has none. No folder
// is followed through a link where none is followed (skill/install_site.h);
// a link at the file itself is left for ReplaceSection to replace.
Result<std::string> EnsureAbilitySkillFile(const skill::InstalledSkill& installed, std::string_view bundled) {
  const skill::InstallSite& site = installed.site;
  std::string path = site.PathOf(kAbilitySkillFile);
  auto entry = site.Look(kAbilitySkillFile);
  if (!entry.ok()) return entry.error();
  // An existing skill file is returned as it is and never overwritten here; only a missing file is
  // created from the template.
  if (skill::IsSkillFile(*entry)) return path;
  // MakeDirs is given the relative folder "game_operation" and works through the site, while
  // AtomicReplace writes to the absolute path with mode 0644.
  if (auto st = site.MakeDirs(platform::fs::Dir(kAbilitySkillFile), 0755); !st.ok()) {
    return platform::Wrap("创建 game_operation skill 目录失败", st.error());
  }
  if (auto st = platform::fs::AtomicReplace(path, bundled, 0644); !st.ok()) {
    return platform::Wrap("写入 game_operation skill 模板失败", st.error());
  }
  return path;
}

Result<skill::AIType> ParseUpdateAI(std::string_view ai_in) {
  std::string ai = Trimmed(ai_in);
  // A blank --ai fails as kInpMissing. An unknown type fails with whatever ParseAIType returns.
  // "all" fails as kInpInvalid, because update_skill writes one assistant's skill at a time.
  if (ai.empty()) return errcode::Make(errcode::kInpMissing, "--ai 必填");
  auto type = skill::ParseAIType(ai);
  if (!type.ok()) return type.error();
  if (*type == "all") return errcode::Make(errcode::kInpInvalid, "--ai 不支持 all，请指定具体 AI assistant");
  return type;
}

}  // namespace

// Blank text and a JSON null both become an empty object, so `--params ''` and `--params null`
// call the function with {}. Any other non-object value, such as [1] or 3, fails with a wrapped
// CannotUnmarshal error that names its kind.
Result<exact_json::Document> ParseCallFuncParams(std::string_view text) {
  if (Trimmed(text).empty()) return exact_json::Document::Parse("{}");
  auto v = exact_json::Document::ParseFirst(text);
  if (!v.ok()) return platform::Wrap("解析 --params 失败", v.error());
  if (v->kind() == exact_json::RawKind::kNull) return exact_json::Document::Parse("{}");
  if (v->kind() != exact_json::RawKind::kObject) {
    return platform::Wrap("解析 --params 失败",
                          platform::json::CannotUnmarshal(platform::json::KindName(v->kind()), "object"));
  }
  return v;
}

Status RunApiList(const platform::cancel::Context& ctx, const ApiListOptions& opts) {
  // This is checked before fetching, so conflicting flags cost no request.
  if (opts.md && opts.jsonl) return Error("--md 和 --jsonl 不能同时使用");
  auto fetched = FetchAbilities(ctx, opts.io, opts.project);
  if (!fetched.ok()) return fetched.error();
  std::ostream& out = *opts.io.out;
  if (opts.md) {
    // The platform's names and descriptions: control characters shown, not obeyed.
    out << orvel::auth::ShownLines(
        go::RenderAbilitiesMarkdown(fetched->loaded.context, fetched->entry.updated_at, fetched->entry.items));
    return platform::OkStatus();
  }
  // With neither flag set, the raw answer is printed, masked, rather than the parsed items.
  if (opts.jsonl) return go::WriteAbilityLines(out, fetched->entry.items);
  WriteJSONOutput(out, fetched->entry.raw);
  return platform::OkStatus();
}

Status RunCallFunc(const platform::cancel::Context& ctx, const CallFuncOptions& opts) {
  std::string code = Trimmed(opts.code);
  if (code.empty()) return Error("--code 必填");
  // The params are parsed before LoadClient runs, so a malformed --params fails without loading a
  // client or sending anything.
  auto params = ParseCallFuncParams(opts.params);
  if (!params.ok()) return params.error();
  std::vector<platform::json::ExtraMember> page_option;
  // Paging is opt-in: when page is 0 or less, no page_option is sent and --limit is ignored even
  // if it is not positive. For page 2 and limit 20, the member sent is {"limit":20,"page":2}.
  if (opts.page > 0) {
    if (opts.limit <= 0) return Error("--limit 必须大于 0");
    page_option.push_back(
        {"page_option", "{\"limit\":" + std::to_string(opts.limit) + ",\"page\":" + std::to_string(opts.page) + "}"});
  }
  auto loaded = go::LoadClient(opts.io, opts.project);
  if (!loaded.ok()) return loaded.error();
  // Write receives the page_option member built above, or an empty list when paging is off.
  auto data = loaded->client.CallFunc(ctx, code, params->Write(page_option));
  if (!data.ok()) return data.error();
  WriteJSONOutput(*opts.io.out, *data);
  return platform::OkStatus();
}

Status RunUpdateSkill(const platform::cancel::Context& ctx, const UpdateSkillOptions& opts) {
  // The AI type is checked first, so a bad --ai touches neither the network nor the cache.
  auto ai = ParseUpdateAI(opts.ai);
  if (!ai.ok()) return ai.error();
  auto fetched = FetchAbilities(ctx, opts.io, opts.project);
  if (!fetched.ok()) return fetched.error();
  const go::LoadedClient& l = fetched->loaded;

  // The cache is written before the skill is looked for: the list is kept
  // even when no skill is installed.
  const std::string cache_path = opts.cache_path.empty() ? go::DefaultCachePath() : opts.cache_path;
  PLATFORM_RETURN_IF_ERROR(go::UpdateCache(cache_path, [&](nlohmann::ordered_json& cache) {
    // The entry is keyed by the loaded client's environment name, cloud, merchant id and project
    // id.
    go::SetEntry(cache, {l.env_name, l.cloud, l.merchant_id, l.project_id}, fetched->entry);
    return platform::OkStatus();
  }));

  // The home and working directories can be injected by tests; otherwise DefaultHome and the
  // absolute form of "." are used.
  auto home = opts.home_dir ? opts.home_dir() : DefaultHome();
  if (!home.ok()) return home.error();
  auto cwd = opts.work_dir ? opts.work_dir() : platform::fs::Abs(".");
  if (!cwd.ok()) return cwd.error();
  // `global` forces the user-wide skill. Otherwise ResolveInstalledSkill makes the choice, and the
  // `global` field of its result, printed below, reports which location was taken.
  auto installed = skill::ResolveInstalledSkill(*ai, opts.global, *home, *cwd);
  if (!installed.ok()) return installed.error();
  auto bundled = AbilitySkillTemplate(*installed);
  if (!bundled.ok()) return bundled.error();
  auto path = EnsureAbilitySkillFile(*installed, *bundled);
  if (!path.ok()) return path.error();
  // Ability names and descriptions are the platform's and may echo a token
  // or a terminal's escapes; the skill lives in a repository, so it is masked
  // and made visible as the output is.
  const std::string section =
      auth::ShownLines(go::RenderAbilitiesMarkdown(l.context, fetched->entry.updated_at, fetched->entry.items));
  // Both the current and the legacy marker are passed, so a section written under either heading
  // can be found and replaced; the bundled template is passed as well.
  PLATFORM_RETURN_IF_ERROR(
      skill::ReplaceSection(*path, section, {go::kKnownAbilityMarker, go::kLegacyAbilityMarker}, *bundled));
  *opts.io.out << "location: " << (installed->global ? "global" : "local") << "\n"
               << "cache_path: " << cache_path << "\n"
               << "updated_skill: " << *path << "\n";
  return platform::OkStatus();
}

void AddGameOperationCommand(Command& root) {
  // One string, captured by all three run lambdas, receives the persistent --project value, so
  // each subcommand reads the value parsed for the group.
  auto project = std::make_shared<std::string>();
  auto group = std::make_unique<Command>(
      Command::Spec{.use = "game_operation", .short_help = "Bristel-游戏运营", .long_help = "Bristel-游戏运营"});
  group->PersistentFlags().String("project", project.get(), "", "临时使用指定 project id；未指定则读 current");

  auto update = std::make_shared<UpdateSkillOptions>();
  auto& update_cmd = group->AddCommand(std::make_unique<Command>(Command::Spec{
      .use = "update_skill",
      .short_help = "更新已安装 skill 文档中的Bristel Game Operation 能力",
      .long_help =
          "拉取当前项目 Game Operation 能力列表，并写入已安装 orvel-cli/game_operation 子 skill 文档的 # 已知能力 区块",
      .run = [update, project](Command& c, const Args&) {
        // Each run copies its options and fills in the streams and the project at run time,
        // leaving the flag-bound object unchanged.
        UpdateSkillOptions opts = *update;
        opts.io = cli_context::MakeFactory(c.Out(), c.Err());
        opts.project = *project;
        return RunUpdateSkill(c.Context(), opts);
      }}));
  update_cmd.Flags().String("ai", &update->ai, "", "AI assistant type（必填：" + skill::SingleAITypesText() + "）");
  update_cmd.Flags().Bool("global", &update->global, false, "强制更新用户 HOME 下的全局 skill");

  auto list = std::make_shared<ApiListOptions>();
  auto& list_cmd = group->AddCommand(std::make_unique<Command>(Command::Spec{
      .use = "api_list",
      .short_help = "展示当前项目 Game Operation 能力列表",
      .long_help = "拉取当前项目 Game Operation 能力列表；默认输出 JSON，传 --md 时输出 Markdown，传 --jsonl "
                   "时每行输出一个能力；仅展示，不写入 cache 或 skill 文档",
      .aliases = {"update"},
      .run = [list, project](Command& c, const Args&) {
        ApiListOptions opts = *list;
        opts.io = cli_context::MakeFactory(c.Out(), c.Err());
        opts.project = *project;
        return RunApiList(c.Context(), opts);
      }}));
  list_cmd.Flags().Bool("md", &list->md, false, "输出 Markdown 能力列表");
  list_cmd.Flags().Bool("jsonl", &list->jsonl, false, "每行输出一个 JSON 能力，便于 grep");

  auto call = std::make_shared<CallFuncOptions>();
  auto& call_cmd = group->AddCommand(std::make_unique<Command>(Command::Spec{
      .use = "call_func",
      .short_help = "调用Bristel Game Operation 自定义函数",
      .long_help = "按能力 code 调用Bristel Game Operation 自定义函数；params 使用 JSON 对象传入，列表能力可用 "
                   "--page/--limit 自动追加 page_option",
      .aliases = {"open_api"},
      .run = [call, project](Command& c, const Args&) {
        CallFuncOptions opts = *call;
        opts.io = cli_context::MakeFactory(c.Out(), c.Err());
        opts.project = *project;
        return RunCallFunc(c.Context(), opts);
      }}));
  call_cmd.Flags().String("code", &call->code, "", "能力 code（必填）");
  // The "{}" default parses to an empty object, just as blank input does.
  call_cmd.Flags().String("params", &call->params, "{}", "能力请求体 params 的 JSON 对象，会写入请求体 params");
  call_cmd.Flags().Int("page", &call->page, 0, "列表能力分页 page；大于 0 时写入 params.page_option");
  // --limit matters only when --page is above 0.
  call_cmd.Flags().Int("limit", &call->limit, 20, "列表能力分页 limit；配合 --page 使用");
  root.AddCommand(std::move(group));
}

}  // namespace orvel::commands::game_operation
