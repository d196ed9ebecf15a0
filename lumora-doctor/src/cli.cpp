/*
 * Parses the command line with CLI11 into a mode and its probe flags. run and check each fill
 * their own ProbeFlags, so a flag applies only to the subcommand it follows, and no subcommand
 * means run with default flags. help is handled by hand after parsing. Parse errors, --version and
 * every help path return no Cli, only an exit code.
 */
#include "lumora-doctor/src/cli.h"

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "lumora-doctor/src/version.h"

namespace lumora_doctor {
namespace {

constexpr int kUsageError = 2;

// Both modes get the same two flags, bound to the caller's ProbeFlags, which must outlive the
// parse.
CLI::App* AddMode(CLI::App& app, const char* name, const char* description, ProbeFlags* flags) {
  CLI::App* sub = app.add_subcommand(name, description);
  sub->add_flag("--skip-spawn-probe", flags->skip_spawn_probe, "Skip the spawn probe entirely (no real codex calls)");
  sub->add_flag("--skip-codex", flags->skip_codex, "Skip only the codex spawn probe");
  return sub;
}

}  // namespace

ParseOutcome ParseCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app("Diagnose and repair the Lumora runtime environment", std::string(kProgramName));
  app.set_version_flag("-V,--version", std::string(kProgramName) + " " + std::string(kDoctorVersion));
  // Allows zero or one subcommand; none falls through to the default run at the end.
  app.require_subcommand(0, 1);

  ProbeFlags run_flags;
  ProbeFlags check_flags;
  CLI::App* run = AddMode(app, "run", "Run the full diagnose \xe2\x86\x92 self-heal loop (default)", &run_flags);
  CLI::App* check = AddMode(app, "check", "Only run diagnostics, do not invoke the agent", &check_flags);
  std::vector<std::string> help_topics;
  CLI::App* help = app.add_subcommand("help", "Print this message or the help of the given subcommand(s)");
  help->add_option("subcommand", help_topics, "The subcommand whose help message to display");

  try {
    app.parse(argc, argv);
  } catch (const CLI::Error& e) {
    // app.exit prints the message, help or version and returns 0 for successful exits such as
    // --version. Any other code becomes 2.
    int code = app.exit(e, out, err);
    return ParseOutcome{std::nullopt, code == 0 ? 0 : kUsageError};
  }

  if (help->parsed()) {
    if (help_topics.empty()) {
      // App::help would describe the selected subcommand, `help` itself; the
      // program's own help is what `help` promises.
      out << app.get_formatter()->make_help(&app, std::string(kProgramName), CLI::AppFormatMode::Normal);
      return ParseOutcome{std::nullopt, 0};
    }
    CLI::App* topic = nullptr;
    // Topic names are matched exactly, and only the first word picks the topic.
    if (help_topics[0] == "run") topic = run;
    if (help_topics[0] == "check") topic = check;
    if (help_topics[0] == "help") topic = help;
    // Name the word that is wrong: the topic itself, or the first one after it.
    if (topic == nullptr) {
      err << "error: unrecognized subcommand '" << help_topics[0] << "'\n";
      return ParseOutcome{std::nullopt, kUsageError};
    }
    if (help_topics.size() > 1) {
      err << "error: unexpected argument '" << help_topics[1] << "'\n";
      return ParseOutcome{std::nullopt, kUsageError};
    }
    out << topic->help(std::string(kProgramName));
    return ParseOutcome{std::nullopt, 0};
  }
  // check is tested before run, but require_subcommand(0, 1) lets only one of them be parsed.
  if (check->parsed()) return ParseOutcome{Cli{Mode::kCheck, check_flags}, 0};
  if (run->parsed()) return ParseOutcome{Cli{Mode::kRun, run_flags}, 0};
  return ParseOutcome{Cli{Mode::kRun, ProbeFlags{}}, 0};
}

}  // namespace lumora_doctor
