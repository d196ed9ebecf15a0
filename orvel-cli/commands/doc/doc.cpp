/*
 * Implements the four `doc` subcommands and registers them under a `doc` group. Each Run function
 * checks its input first and returns before any client is built when a check fails. It then builds
 * a client, fetches, formats and writes to `deps.out`. Info, list_tree and tree_search use the
 * document-centre client; search uses a help-centre client keyed by a MAC address. Search, info
 * and list_tree send their formatted text through Print, while tree_search writes its pretty JSON
 * directly. AddDocCommand binds flags to shared option objects, and each run works on its own copy
 * with `out` set to the command's stream.
 */
#include "orvel-cli/commands/doc/doc.h"

#include <memory>
#include <ostream>

#include "orvel-cli/auth/shown_text.h"
#include "orvel-cli/doc_center/doc_client.h"
#include "orvel-cli/doc_center/format.h"
#include "orvel-cli/doc_center/help_center.h"
#include "orvel-cli/doc_center/mac_address.h"
#include "platform/text/utf8.h"

namespace orvel::commands::doc {
namespace {

using command::Args;
using command::Command;
using platform::Error;
using platform::Status;
namespace dc = orvel::doc_center;

using platform::text::Trimmed;

// The flag's value, else the first positional argument, trimmed.
std::string FlagOrFirstArg(const std::string& flag, const std::vector<std::string>& args) {
  // A whitespace-only flag counts as empty, so `--uuid " "` with the positional " u1 " yields
  // "u1". A non-empty flag wins, and any positional argument is then ignored.
  std::string v = Trimmed(flag);
  if (v.empty() && !args.empty()) v = Trimmed(args[0]);
  return v;
}

// A fresh client is built on every call from `doc_base_url`; the other two arguments are fixed
// here, and nothing of the client outlives the Run function that asked for it.
dc::Client DocClient(const DocDeps& deps) { return dc::MakeClient(deps.doc_base_url, "", std::chrono::seconds(0)); }

// JSON with its strings masked before they are escaped; Markdown blocks,
// which hold the documents' own text, with their control characters shown
// rather than obeyed.
Status Print(const DocDeps& deps, const platform::Result<std::string>& text, bool markdown) {
  // A formatter error is returned as it is and nothing is written, so this call adds either a
  // whole answer to the stream or nothing.
  if (!text.ok()) return text.error();
  *deps.out << (markdown ? orvel::auth::ShownLines(*text) : orvel::auth::ShownJSON(*text));
  return platform::OkStatus();
}

}  // namespace

// The checks run in a fixed order that the tests rely on: content, then the top_n range, then the
// MAC lookup, and only then the client and the request. search_mode is not checked here; a bad
// mode fails after the MAC has been read but before any request goes out.
Status RunSearch(const platform::cancel::Context& ctx, const SearchOptions& opts,
                 const std::vector<std::string>& args) {
  std::string content = FlagOrFirstArg(opts.content, args);
  if (content.empty()) return Error("content 必填，可通过位置参数或 --content 传入");
  // The bounds are inclusive: 1 and 100 pass, while 0 and 101 fail with the same message.
  if (opts.top_n < 1 || opts.top_n > 100) return Error("--top-n 必须在 1 到 100 之间");
  // An injected lookup replaces the machine's own; tests use it to count lookups and to force a
  // failure.
  auto mac = opts.deps.mac_address ? opts.deps.mac_address() : dc::LocalMACAddress();
  // The cause keeps its text after the prefix, giving "读取本机 MAC 地址失败: <cause>".
  if (!mac.ok()) return platform::Wrap("读取本机 MAC 地址失败", mac.error());
  auto client = dc::MakeHelpCenterClient(opts.deps.help_base_url, *mac);
  if (!client.ok()) return client.error();
  auto data = client->Search(ctx, content, opts.top_n, opts.search_mode);
  if (!data.ok()) return data.error();
  // `md` chooses both the formatter's layout and how Print shows the text, so the two always
  // agree.
  return Print(opts.deps, dc::FormatHelpCenterSearchOutput(*data, opts.md), opts.md);
}

// The uuid is trimmed like search's content; with neither a flag nor a positional argument, the
// run fails before any client is built.
Status RunInfo(const platform::cancel::Context& ctx, const InfoOptions& opts, const std::vector<std::string>& args) {
  std::string uuid = FlagOrFirstArg(opts.uuid, args);
  if (uuid.empty()) return Error("uuid 必填，可通过位置参数或 --uuid 传入");
  auto body = DocClient(opts.deps).Info(ctx, uuid);
  if (!body.ok()) return body.error();
  return Print(opts.deps, dc::FormatInfoOutput(*body, opts.md), opts.md);
}

// A zero or negative page or limit is rejected before any request. The tree version sent is always
// "v3". ListTreeOptions has no md field, so Print always gets false here and the answer prints as
// JSON.
Status RunListTree(const platform::cancel::Context& ctx, const ListTreeOptions& opts) {
  if (opts.page <= 0) return Error("--page 必须大于 0");
  if (opts.limit <= 0) return Error("--limit 必须大于 0");
  auto body = DocClient(opts.deps).ListTree(ctx, dc::PageOption{opts.page, opts.limit}, "v3");
  if (!body.ok()) return body.error();
  return Print(opts.deps, dc::FormatListTreeOutput(*body), false);
}

// The whole tree is downloaded through ListAllTree and the titles are filtered locally. `limit` is
// handed to SearchTreeTitles, so an out-of-range limit is reported only after the download.
Status RunTreeSearch(const platform::cancel::Context& ctx, const TreeSearchOptions& opts,
                     const std::vector<std::string>& args) {
  std::string keyword = FlagOrFirstArg(opts.keyword, args);
  if (keyword.empty()) return Error("keyword 必填，可通过位置参数或 --keyword 传入");
  auto items = DocClient(opts.deps).ListAllTree(ctx);
  if (!items.ok()) return items.error();
  auto result = dc::SearchTreeTitles(*items, keyword, opts.limit);
  if (!result.ok()) return result.error();
  *opts.deps.out << dc::MarshalPretty(*result);
  return platform::OkStatus();
}

// The options live in shared_ptrs captured by each run lambda, because the flag parser writes into
// their fields after registration and the lambda reads those fields only when the command runs.
void AddDocCommand(Command& root) {
  auto group = std::make_unique<Command>(
      Command::Spec{.use = "doc", .short_help = "文档中心", .long_help = "检索帮助中心文档并查询 Doc Center 详情"});

  auto search = std::make_shared<SearchOptions>();
  auto& search_cmd = group->AddCommand(std::make_unique<Command>(
      Command::Spec{.use = "search [content]",
                    .short_help = "RAG 检索帮助中心文档",
                    .long_help = "使用固定 AWS 线上网关对帮助中心知识库做向量、关键词或混合 RAG 检索",
                    .args = command::MaximumNArgs(1),
                    .run = [search](Command& c, const Args& args) {
                      // The copy lets the run set `deps.out` to this command's stream without
                      // touching the object the flags write to.
                      SearchOptions opts = *search;
                      opts.deps.out = &c.Out();
                      return RunSearch(c.Context(), opts, args);
                    }}));
  // The flag defaults registered here match the struct defaults in doc.h, so calling RunSearch
  // directly behaves like the command run without flags.
  search_cmd.Flags().String("content", &search->content, "", "检索关键词或问题；未传时尝试读取第一个位置参数");
  search_cmd.Flags().Int("top-n", &search->top_n, 10, "返回结果数量（1-100；默认 10）");
  search_cmd.Flags().String("search-mode", &search->search_mode, "hybrid", "检索模式：vector、keyword 或 hybrid");
  search_cmd.Flags().Bool("md", &search->md, false, "按 Markdown 友好的文本块格式输出 RAG 检索结果");

  auto info = std::make_shared<InfoOptions>();
  auto& info_cmd =
      group->AddCommand(std::make_unique<Command>(Command::Spec{.use = "info [uuid]",
                                                                .short_help = "通过uuid查看文档",
                                                                .long_help = "按 uuid 获取文档详情",
                                                                .args = command::MaximumNArgs(1),
                                                                .run = [info](Command& c, const Args& args) {
                                                                  InfoOptions opts = *info;
                                                                  opts.deps.out = &c.Out();
                                                                  return RunInfo(c.Context(), opts, args);
                                                                }}));
  info_cmd.Flags().String("uuid", &info->uuid, "", "文档 uuid；未传时尝试读取第一个位置参数");
  info_cmd.Flags().Bool("md", &info->md, false, "按 Markdown 友好的文本块格式输出详情");

  auto tree = std::make_shared<ListTreeOptions>();
  auto& tree_cmd =
      group->AddCommand(std::make_unique<Command>(Command::Spec{.use = "list_tree",
                                                                .short_help = "获取文档整体目录树",
                                                                .long_help = "获取文档中心栏目树及栏目下文档列表",
                                                                .aliases = {"list-tree"},
                                                                .args = command::NoArgs,
                                                                .run = [tree](Command& c, const Args&) {
                                                                  ListTreeOptions opts = *tree;
                                                                  opts.deps.out = &c.Out();
                                                                  return RunListTree(c.Context(), opts);
                                                                }}));
  tree_cmd.Flags().Int("page", &tree->page, 1, "分页页码");
  tree_cmd.Flags().Int("limit", &tree->limit, 100, "分页大小");

  auto find = std::make_shared<TreeSearchOptions>();
  auto& find_cmd = group->AddCommand(
      std::make_unique<Command>(Command::Spec{.use = "tree_search [keyword]",
                                              .short_help = "按标题搜索文档目录树",
                                              .long_help = "拉取完整文档目录树后按节点标题匹配，并以扁平列表输出",
                                              .args = command::MaximumNArgs(1),
                                              .run = [find](Command& c, const Args& args) {
                                                TreeSearchOptions opts = *find;
                                                opts.deps.out = &c.Out();
                                                return RunTreeSearch(c.Context(), opts, args);
                                              }}));
  find_cmd.Flags().String("keyword", &find->keyword, "", "标题关键词；未传时尝试读取第一个位置参数");
  // The range named in the help text is enforced by SearchTreeTitles, not by the flag parser.
  find_cmd.Flags().Int("limit", &find->limit, 100, "最多输出匹配结果数量（1-1000；默认 100）");
  root.AddCommand(std::move(group));
}

}  // namespace orvel::commands::doc
