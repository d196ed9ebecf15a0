/*
 * Runs the `path` group: RunInstall and RunUninstall pass their options to path_install and turn
 * the result into "key: text" lines on opts.out. AddPathCommand registers install and uninstall.
 * Their flags write into options held by shared_ptr, and each run copies those options and points
 * the copy's output at the command's stream. A failure from path_install is returned before
 * anything is printed.
 */
#include "orvel-cli/commands/path/path.h"

#include <memory>
#include <ostream>

#include "orvel-cli/path_install/path_install.h"

namespace orvel::commands::path {
namespace {

using command::Args;
using command::Command;
using platform::Status;

// Both bin-dir flags share this help text.
constexpr const char* kBinDirHelp =
    "安装目录，macOS/Linux 为 /usr/local/bin，Windows 为 %LOCALAPPDATA%\\Programs\\orvel-cli\\bin";

}  // namespace

// modify_path is the inverse of --no-modify-path.
Status RunInstall(const InstallOptions& opts) {
  auto done = path_install::Install({.install_dir = opts.bin_dir,
                                     .executable = opts.executable,
                                     .home = opts.home,
                                     .shell = opts.shell,
                                     .force = opts.force,
                                     .modify_path = !opts.no_modify_path});
  if (!done.ok()) return done.error();
  std::ostream& out = *opts.out;
  out << "installed: " << done->target << "\n";
  // The branch for no_modify_path is tested first, so that flag prints the manual PATH line even
  // when the directory is already on PATH. Otherwise on_path decides whether the manual line is
  // shown.
  if (opts.no_modify_path) {
    out << "path: " << done->install_dir << " was not modified; run:\n  " << done->manual_path_line << "\n";
  } else if (done->on_path) {
    out << "path: " << done->install_dir << " was not modified; install directory is already in PATH\n";
  } else {
    out << "path: " << done->install_dir << " was not modified and is not in PATH; run:\n  " << done->manual_path_line
        << "\n";
  }
  return platform::OkStatus();
}

Status RunUninstall(const UninstallOptions& opts) {
  auto done = path_install::Uninstall(
      {.install_dir = opts.bin_dir, .home = opts.home, .force = opts.force, .shell = opts.shell});
  if (!done.ok()) return done.error();
  std::ostream& out = *opts.out;
  // Only one binary line is printed, chosen in this order: timed out, then skipped as not an
  // orvel-cli binary, then removed, then not found.
  if (done->timed_out) {
    out << "binary: skipped " << done->target << " because it did not answer `version` within "
        << path_install::kProbeTimeout.count() << " ms; pass --force to remove\n";
  } else if (done->skipped) {
    out << "binary: skipped " << done->target << " because it is not a orvel-cli binary; pass --force to remove\n";
  } else if (done->removed) {
    out << "binary: removed " << done->target << "\n";
  } else {
    out << "binary: not found " << done->target << "\n";
  }
  // One line is printed for each start-up file changed and for each file left alone because its
  // block has no end marker. The "no block found" line appears only when both lists are empty.
  for (const std::string& f : done->changed_files) out << "path: removed orvel-cli block from " << f << "\n";
  for (const std::string& f : done->unterminated_files) {
    out << "path: " << f << " has an orvel-cli block start without its end marker; left unchanged\n";
  }
  if (done->changed_files.empty() && done->unterminated_files.empty()) {
    out << "path: no orvel-cli PATH block found\n";
  }
  return platform::OkStatus();
}

void AddPathCommand(Command& root) {
  auto group = std::make_unique<Command>(Command::Spec{
      .use = "path", .short_help = "安装或卸载 orvel-cli 到 PATH", .long_help = "安装或卸载 orvel-cli 到 PATH"});

  // Flag parsing writes into *install_opts. The run lambda holds the shared_ptr so the options
  // outlive this function. It copies them, so setting out on the copy never touches the stored
  // flags.
  auto install_opts = std::make_shared<InstallOptions>();
  auto& install = group->AddCommand(std::make_unique<Command>(Command::Spec{
      .use = "install",
      .short_help = "复制当前 orvel-cli 到用户 PATH 目录",
      .long_help =
          "复制当前 orvel-cli 到 PATH 目录。macOS/Linux 默认安装到 /usr/local/bin；Windows 写入用户 PATH 环境变量。",
      .run = [install_opts](Command& cmd, const Args&) {
        InstallOptions opts = *install_opts;
        opts.out = &cmd.Out();
        return RunInstall(opts);
      }}));
  install.Flags().String("bin-dir", &install_opts->bin_dir, "", kBinDirHelp);
  install.Flags().Bool("force", &install_opts->force, false, "覆盖目标位置已有的非 orvel-cli 文件");
  install.Flags().Bool("no-modify-path", &install_opts->no_modify_path, false, "只复制可执行文件，不修改 PATH 配置");

  // Uninstall has its own option object, so its --bin-dir and --force do not share storage with
  // install's.
  auto uninstall_opts = std::make_shared<UninstallOptions>();
  auto& uninstall =
      group->AddCommand(std::make_unique<Command>(Command::Spec{.use = "uninstall",
                                                                .short_help = "从 PATH 配置和安装目录移除 orvel-cli",
                                                                .long_help = "从 PATH 配置和安装目录移除 orvel-cli",
                                                                .aliases = {"remove"},
                                                                .run = [uninstall_opts](Command& cmd, const Args&) {
                                                                  UninstallOptions opts = *uninstall_opts;
                                                                  opts.out = &cmd.Out();
                                                                  return RunUninstall(opts);
                                                                }}));
  uninstall.Flags().String("bin-dir", &uninstall_opts->bin_dir, "", kBinDirHelp);
  uninstall.Flags().Bool("force", &uninstall_opts->force, false, "删除目标位置已有的非 orvel-cli 文件");
  // Both subcommands are already attached, so the group moves into root complete.
  root.AddCommand(std::move(group));
}

}  // namespace orvel::commands::path
