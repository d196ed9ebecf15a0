/*
 * Implements the `skill` subcommands. Each run function resolves a base directory (the home with
 * --global, else the working directory), calls the skill library to install, uninstall or list,
 * and prints one row per tool with any coded error below it. Install and uninstall share
 * TellEachTool, which prints the block and returns the first tool failure. AddSkillCommand binds
 * each command's flags to a shared options record, which its run lambda copies and fills with the
 * output stream before calling the run function.
 */
#include "orvel-cli/commands/skill/skill.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>

#include "orvel-cli/errcode/errcode.h"
#include "orvel-cli/plugin_manifest/manifest.h"
#include "orvel-cli/skill/install.h"
#include "orvel-cli/skill/platform.h"
#include "platform/fs/path.h"

namespace orvel::commands::skill {
namespace {

using command::Args;
using command::Command;
using platform::Result;
using platform::Status;

Result<std::string> DefaultHome() {
  std::string home = platform::fs::HomeDir();
  if (home.empty()) return platform::Error("$HOME is not defined");
  return home;
}

Result<std::string> DefaultWorkDir() { return platform::fs::Abs("."); }

// Injected directory functions, when set, replace the real lookups; the tests use them to point at
// temporary folders.
Result<std::string> Home(const SkillIO& io) { return io.home_dir ? io.home_dir() : DefaultHome(); }
Result<std::string> WorkDir(const SkillIO& io) { return io.work_dir ? io.work_dir() : DefaultWorkDir(); }

// The home with --global, else the working directory, which counts as the
// home when it is the home (links above a skill folder are followed there).
Result<orvel::skill::SkillBase> BaseDir(const SkillIO& io, bool global) {
  // The home is looked up even without --global because SkillBaseAt compares the working directory
  // against it. A failed lookup only spoils that comparison (an empty string is passed) and does
  // not fail the command.
  auto home = Home(io);
  if (global) {
    if (!home.ok()) return home.error();
    return orvel::skill::SkillBase{*home, true};
  }
  auto cwd = WorkDir(io);
  if (!cwd.ok()) return cwd.error();
  return orvel::skill::SkillBaseAt(*cwd, home.ok() ? *home : "");
}

// "~" for the home directory itself when --global, else the path.
std::string LocationLabel(const SkillIO& io, const std::string& base, bool global) {
  if (!global) return base;
  auto home = Home(io);
  // Both paths go through Clean before the comparison, so spellings of the home that Clean reduces
  // to the same path still print "~".
  if (home.ok() && platform::fs::Clean(*home) == platform::fs::Clean(base)) return "~";
  return base;
}

std::string Padded(std::string_view s, size_t width) {
  std::string out(s);
  // A string already at or past the width is returned unchanged, so a long name pushes the row
  // right instead of being cut. For example, "kiro" at width 13 gets 9 spaces.
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

// Why one tool's row is not what it should be, on the line below it: the
// coded error with its way forward.
void WriteRowError(std::ostream& out, const std::optional<platform::Error>& error) {
  if (error) out << "    " << error->text() << "\n";
}

// A link the rules refuse, or a way install cannot make, is "refused"; a
// folder that could not be looked at (a link that loops) leaves the state
// unknown. Either way the coded error with its way forward follows.
std::string_view StateOf(const orvel::skill::Status& s) {
  // Only an error coded kIoWriteFailed reads as "refused"; any other error, such as the
  // IO_READ_FAILED of a looping link, reads as "unknown".
  if (s.error) return errcode::HasCode(*s.error, errcode::kIoWriteFailed) ? "refused" : "unknown";
  return s.installed ? "installed" : "not installed";
}

void WriteStatusBlock(std::ostream& out, const std::string& label, const std::vector<orvel::skill::Status>& list) {
  out << "orvel-cli skill status (" << label << "):\n";
  for (const auto& s : list) {
    // Type and state are padded to 13 columns so the paths line up; "not installed" is exactly 13
    // characters wide.
    out << "  " << Padded(s.platform.Type(), 13) << " " << Padded(StateOf(s), 13) << " " << s.path << "\n";
    WriteRowError(out, s.error);
  }
}

// The first tool that failed, named ("install claude: ..."), for the
// command's error; every failure is in the printed block.
template <typename Outcome>
std::optional<platform::Error> FirstFailure(std::string_view verb, const std::vector<Outcome>& done) {
  for (const auto& r : done) {
    // The wrap prefixes the verb and tool type, e.g. "install cursor: " before the coded error
    // text.
    if (r.error) return platform::Wrap(std::string(verb) + " " + r.platform.Type(), *r.error);
  }
  return std::nullopt;
}

// What install and uninstall tell of the tools they went through: the
// heading and one "  <mark> <type> <dir>" row per tool, "!" with the coded
// error below for one that failed; then the command fails with the first
// failure. One tool asked for that failed: its error says it all, and
// nothing is printed.
template <typename Outcome, typename Mark>
Status TellEachTool(const InstallOptions& opts, const std::string& base, std::string_view verb,
                    std::string_view heading, const std::vector<Outcome>& done, const Mark& mark) {
  std::optional<platform::Error> failure = FirstFailure(verb, done);
  // A single-tool run that failed returns its error alone and prints nothing. With several tools,
  // the block is printed even when some of them fail.
  if (failure && done.size() == 1) return *failure;
  std::ostream& out = *opts.io.out;
  out << heading << " orvel-cli skill (" << LocationLabel(opts.io, base, opts.global) << "):\n";
  for (const auto& r : done) {
    out << "  " << (r.error ? "!" : mark(r)) << " " << Padded(r.platform.Type(), 13) << " " << r.path << "\n";
    WriteRowError(out, r.error);
  }
  if (failure) return *failure;
  return platform::OkStatus();
}

}  // namespace

Status RunInstall(const InstallOptions& opts) {
  auto type = orvel::skill::ParseAIType(opts.ai);
  if (!type.ok()) return type.error();
  auto base = BaseDir(opts.io, opts.global);
  if (!base.ok()) return base.error();
  auto done = orvel::skill::Install(*base, *type);
  if (!done.ok()) return done.error();
  // Install marks every tool that did not fail with "+".
  Status told = TellEachTool(opts, base->path, "install", "Installed", *done,
                             [](const orvel::skill::InstallResult&) { return "+"; });
  // The restart hint follows the block whenever at least one tool succeeded, even if the returned
  // status carries another tool's failure. When the single asked-for tool fails, this is false, so
  // nothing at all is printed.
  if (std::any_of(done->begin(), done->end(), [](const auto& r) { return !r.error; })) {
    *opts.io.out << "\nRestart your AI coding assistant before using the skill.\n";
  }
  return told;
}

Status RunUninstall(const InstallOptions& opts) {
  auto type = orvel::skill::ParseAIType(opts.ai);
  if (!type.ok()) return type.error();
  auto base = BaseDir(opts.io, opts.global);
  if (!base.ok()) return base.error();
  auto done = orvel::skill::Uninstall(*base, *type);
  if (!done.ok()) return done.error();
  // Uninstall marks a tool with "-" when its folder was removed and with a blank when there was
  // nothing to remove.
  return TellEachTool(opts, base->path, "uninstall", "Uninstalled", *done,
                      [](const orvel::skill::UninstallResult& r) { return r.removed ? "-" : " "; });
}

Status RunList(const ListOptions& opts) {
  std::ostream& out = *opts.io.out;
  auto home = Home(opts.io);
  // Without --global, the project block comes first. A failed working-directory lookup fails the
  // listing, while a failed home lookup only matters below.
  if (!opts.global) {
    auto cwd = WorkDir(opts.io);
    if (!cwd.ok()) return cwd.error();
    const orvel::skill::SkillBase base = orvel::skill::SkillBaseAt(*cwd, home.ok() ? *home : "");
    auto local = orvel::skill::List(base);
    if (!local.ok()) return local.error();
    WriteStatusBlock(out, *cwd, *local);
    // When the working directory is the home, the project block already is the home block, so the
    // listing stops after one block.
    if (base.home) return platform::OkStatus();
    out << "\n";
  }
  // A missing home is reported only now, after any project block has been written.
  if (!home.ok()) return home.error();
  auto global = orvel::skill::List(orvel::skill::SkillBase{*home, true});
  if (!global.ok()) return global.error();
  // Only with --global can the label become "~"; otherwise it is the plain home path.
  WriteStatusBlock(out, LocationLabel(opts.io, *home, opts.global), *global);
  return platform::OkStatus();
}

Status RunPlugin(const PluginOptions& opts) {
  // The manifest is built from the tree the command is attached to, so it describes every command
  // reachable from that root.
  return plugin_manifest::WriteManifest(*opts.out, plugin_manifest::BuildManifest(*opts.root), opts.compact);
}

void AddSkillCommand(Command& root) {
  auto group = std::make_unique<Command>(Command::Spec{
      .use = "skill", .short_help = "安装或管理 orvel-cli skill", .long_help = "安装或管理 orvel-cli skill"});
  const std::string ai_help = "AI assistant type (" + orvel::skill::SupportedAITypesText() + ")";

  // The flags write into this shared record, and the run lambda shares ownership of it, so the
  // record lives as long as the command.
  auto install_opts = std::make_shared<InstallOptions>();
  auto& install = group->AddCommand(
      std::make_unique<Command>(Command::Spec{.use = "install",
                                              .short_help = "安装 orvel-cli skill 到 AI coding assistant",
                                              .long_help = "安装 orvel-cli skill 到 AI coding assistant",
                                              .run = [install_opts](Command& cmd, const Args&) {
                                                // Each run works on a copy, which gets the command's
                                                // output stream without touching the flag-bound
                                                // record.
                                                InstallOptions opts = *install_opts;
                                                opts.io.out = &cmd.Out();
                                                return RunInstall(opts);
                                              }}));
  install.Flags().String("ai", &install_opts->ai, "codex", ai_help);
  install.Flags().Bool("global", &install_opts->global, false, "安装到用户 HOME 下，而不是当前项目");

  auto uninstall_opts = std::make_shared<InstallOptions>();
  auto& uninstall =
      group->AddCommand(std::make_unique<Command>(Command::Spec{.use = "uninstall",
                                                                .short_help = "卸载 orvel-cli skill",
                                                                .long_help = "卸载 orvel-cli skill",
                                                                .aliases = {"remove"},
                                                                .run = [uninstall_opts](Command& cmd, const Args&) {
                                                                  InstallOptions opts = *uninstall_opts;
                                                                  opts.io.out = &cmd.Out();
                                                                  return RunUninstall(opts);
                                                                }}));
  uninstall.Flags().String("ai", &uninstall_opts->ai, "codex", ai_help);
  uninstall.Flags().Bool("global", &uninstall_opts->global, false, "从用户 HOME 下卸载，而不是当前项目");

  auto list_opts = std::make_shared<ListOptions>();
  auto& list = group->AddCommand(
      std::make_unique<Command>(Command::Spec{.use = "list",
                                              .short_help = "列出支持的 AI coding assistant 和安装状态",
                                              .long_help = "列出支持的 AI coding assistant 和安装状态",
                                              .run = [list_opts](Command& cmd, const Args&) {
                                                ListOptions opts = *list_opts;
                                                opts.io.out = &cmd.Out();
                                                return RunList(opts);
                                              }}));
  list.Flags().Bool("global", &list_opts->global, false, "只查看用户 HOME 下的安装状态");

  auto plugin_opts = std::make_shared<PluginOptions>();
  auto& plugin = group->AddCommand(
      std::make_unique<Command>(Command::Spec{.use = "plugin",
                                              .short_help = "输出 Lumora plugin JSON",
                                              .long_help = "基于当前命令树生成 Lumora / MCP plugin JSON manifest",
                                              .run = [plugin_opts](Command& cmd, const Args&) {
                                                PluginOptions opts = *plugin_opts;
                                                opts.out = &cmd.Out();
                                                opts.root = &cmd.Root();
                                                return RunPlugin(opts);
                                              }}));
  plugin.Flags().Bool("compact", &plugin_opts->compact, false, "紧凑输出单行 JSON");
  // The group is moved in last, after all four subcommands and their flags are in place; from then
  // on the root owns them.
  root.AddCommand(std::move(group));
}

}  // namespace orvel::commands::skill
