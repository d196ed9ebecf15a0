// End-to-end tests of the files orvel-cli writes, run as users, coding agents
// and a hostile neighbour would: runs in parallel sharing an output folder,
// exports read back by a common CSV reader, installs killed with SIGKILL
// part-way, leftovers of killed writers, and skill files that a cloned
// repository planted as symbolic links. The test build of the program (fixed
// clock through ORVEL_CLI_TEST_NOW) runs against a fake data platform on
// 127.0.0.1 with a signed-in temporary HOME.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "orvel-cli/testing/e2e_data_platform.h"
#include "platform/fs/files.h"
#include "platform/testing/fake_http_server.h"
#include "platform/testing/program.h"

namespace {

using orvel::testing::Envelope;
using orvel::testing::kTestNow;
using platform::testing::BuiltProgram;
using platform::testing::FakeHttpServer;
using platform::testing::FakeResponse;
using platform::testing::ModeOf;
using platform::testing::ProgramOptions;
using platform::testing::ProgramResult;
using platform::testing::ProgramSession;
using platform::testing::ReadFile;
using platform::testing::RecordedRequest;
using platform::testing::RunProgram;
using platform::testing::TempDir;

// Every entry below `root` as "path" (folders) or "path=content" (files),
// links as "path->target"; {"<missing>"} when there is nothing.
std::set<std::string> Tree(const std::string& root) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(root, ec))) return {"<missing>"};
  std::set<std::string> out;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec); !ec && it != decltype(it)(); ++it) {
    const std::string rel = std::filesystem::relative(it->path(), root).string();
    if (it->is_symlink()) {
      out.insert(rel + "->" + std::filesystem::read_symlink(it->path()).string());
    } else if (it->is_directory()) {
      out.insert(rel);
    } else {
      out.insert(rel + "=" + ReadFile(it->path().string()));
    }
  }
  return out;
}

// Names in `dir` that start with ".orvel-cli." (what a killed install or a
// killed writer of ours could leave).
std::set<std::string> Leftovers(const std::string& dir) {
  std::set<std::string> out;
  for (const std::string& name : platform::fs::EntryNames(dir)) {
    if (name.starts_with(".orvel-cli.") || name.starts_with(".orvel-cli-")) out.insert(name);
  }
  return out;
}

class FilesE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.WriteFile(".orvel-cli/config.json",
                    R"({"current":{"cloud":"aws","env":"e2e","merchant":"4","project":"34"},)"
                    R"("clouds":{"aws":{"envs":{"e2e":{"url":")" +
                        platform_.base_url() +
                        R"(","current_merchant":"4","merchants":{"4":{"id":"4","name":"Shop","current_project":"34",)"
                        R"("projects":{"34":{"id":"34","name":"Game"}}}}}}}}})");
    home_.WriteFile(".orvel-cli/auth.json",
                    R"({"aws:e2e":{"access_token":"A0","access_token_expiry":"2099-01-01T00:00:00Z"}})");
  }

  ProgramOptions Options() const {
    ProgramOptions opts;
    opts.home = home_.path();
    opts.cwd = cwd_.path();
    opts.env["ORVEL_CLI_TEST_NOW"] = kTestNow;
    opts.env["TZ"] = "UTC";
    return opts;
  }

  ProgramResult Run(const std::vector<std::string>& args) const {
    return RunProgram(BuiltProgram("orvel-cli-e2e"), args, Options());
  }

  // The printed JSON of a data command (what follows the banner's empty line).
  static nlohmann::json Printed(const std::string& stdout_text) {
    const size_t body = stdout_text.find("\n\n");
    return nlohmann::json::parse(body == std::string::npos ? "null" : stdout_text.substr(body + 2), nullptr, false);
  }

  TempDir home_, cwd_, out_;
  FakeHttpServer platform_;
};

// Twelve runs started together, all in the same second (the fixed clock),
// into the same folder: each prints a file of its own that holds its own
// rows, named as always, with "_2", "_3", ... when the name was taken.
TEST_F(FilesE2E, CustomSQLRunsInOneSecondEachGetTheirOwnFile) {
  platform_.Handle("POST", "/api/orvel_cli/analytics/custom_sql", [](const RecordedRequest& r) {
    const std::string sql = nlohmann::json::parse(r.body)["sql_content"];
    return FakeResponse::Json(Envelope(R"({"columns":["q"],"items":[[")" + sql + R"("]]})"));
  });
  constexpr int kRuns = 12;
  std::vector<std::unique_ptr<ProgramSession>> runs;
  for (int i = 0; i < kRuns; ++i) {
    runs.push_back(std::make_unique<ProgramSession>(
        BuiltProgram("orvel-cli-e2e"),
        std::vector<std::string>{"big_data", "custom_sql", "--sql_content", "select " + std::to_string(i),
                                 "--output-dir", out_.path()},
        Options()));
  }
  std::set<std::string> paths;
  for (int i = 0; i < kRuns; ++i) {
    std::string out;
    while (auto line = runs[i]->ReadLine(std::chrono::seconds(60))) out += *line + "\n";
    ASSERT_EQ(runs[i]->Wait(std::chrono::seconds(60)), 0) << runs[i]->Stderr();
    const nlohmann::json printed = Printed(out);
    ASSERT_TRUE(printed.is_object()) << out;
    const std::string path = printed.value("file_path", "");
    EXPECT_EQ(ReadFile(path), "q\nselect " + std::to_string(i) + "\n") << path;
    paths.insert(path);
  }
  std::set<std::string> want = {out_.Join("custom_sql_20260624_153000.csv")};
  for (int n = 2; n <= kRuns; ++n) want.insert(out_.Join("custom_sql_20260624_153000_" + std::to_string(n) + ".csv"));
  EXPECT_EQ(paths, want);
  EXPECT_EQ(Tree(out_.path()).size(), static_cast<size_t>(kRuns));  // no temporaries left
}

// The value of the "file_path: " line of a download command's output.
std::string PrintedFilePath(const std::string& stdout_text) {
  const std::string key = "\nfile_path: ";
  const size_t at = stdout_text.find(key);
  if (at == std::string::npos) return "";
  const size_t from = at + key.size();
  return stdout_text.substr(from, stdout_text.find('\n', from) - from);
}

// Four runs of one chart in four time zones, started together into one
// folder that already holds a file of the user's at the chart's name: each
// prints a file that holds its own time zone's data, and the user's file
// stays as it was.
TEST_F(FilesE2E, ChartDataRunsInParallelEachPrintTheirOwnFile) {
  platform_.Handle("POST", "/api/orvel_cli/dashboard/chart_data_cdn_url", [this](const RecordedRequest& r) {
    const int zone = nlohmann::json::parse(r.body)["time_zone"];
    const std::string url = platform_.Url("/cdn/tz" + std::to_string(zone) + "/export.csv?sig=1");
    return FakeResponse::Json(Envelope(R"({"cdn_url":")" + url + R"("})"));
  });
  constexpr int kRuns = 4;
  for (int zone = 1; zone <= kRuns; ++zone) {
    platform_.Respond("GET", "/cdn/tz" + std::to_string(zone) + "/export.csv",
                      FakeResponse::Text("zone," + std::to_string(zone) + "\n"));
  }
  const std::string mine = out_.WriteFile("5_export.csv", "the user's own\n");
  std::vector<std::unique_ptr<ProgramSession>> runs;
  for (int zone = 1; zone <= kRuns; ++zone) {
    runs.push_back(
        std::make_unique<ProgramSession>(BuiltProgram("orvel-cli-e2e"),
                                         std::vector<std::string>{"big_data", "chart_data", "--id", "5", "--time_zone",
                                                                  std::to_string(zone), "--output-dir", out_.path()},
                                         Options()));
  }
  std::set<std::string> paths;
  for (int zone = 1; zone <= kRuns; ++zone) {
    std::string out;
    while (auto line = runs[zone - 1]->ReadLine(std::chrono::seconds(60))) out += *line + "\n";
    ASSERT_EQ(runs[zone - 1]->Wait(std::chrono::seconds(60)), 0) << runs[zone - 1]->Stderr();
    const std::string path = PrintedFilePath(out);
    EXPECT_EQ(ReadFile(path), "zone," + std::to_string(zone) + "\n") << out;
    paths.insert(path);
  }
  EXPECT_EQ(paths, (std::set<std::string>{out_.Join("5_export_2.csv"), out_.Join("5_export_3.csv"),
                                          out_.Join("5_export_4.csv"), out_.Join("5_export_5.csv")}));
  EXPECT_EQ(ReadFile(mine), "the user's own\n");
  EXPECT_EQ(Tree(out_.path()).size(), static_cast<size_t>(kRuns + 1));  // no temporaries left
}

// A platform that echoes the session's token in a long download name: the
// file is stored under the name the program prints, the token masked before
// the name is cut, so no part of it reaches the disk or the output.
TEST_F(FilesE2E, DownloadNameKeepsNoPartOfAToken) {
  const std::string token = "At-5d41402abc4b2a76b9719d911017c592";
  home_.WriteFile(".orvel-cli/auth.json",
                  R"({"aws:e2e":{"access_token":")" + token + R"(","access_token_expiry":"2099-01-01T00:00:00Z"}})");
  // Cut unmasked at 200 bytes, the name would keep 30 characters of the token.
  const std::string name = std::string(200 - 4 - 2 - 30, 'r') + token + ".csv";
  platform_.Respond("GET", "/cdn/" + name, FakeResponse::Text("rows\n"));
  platform_.Respond("POST", "/api/orvel_cli/dashboard/chart_data_cdn_url",
                    FakeResponse::Json(Envelope(R"({"cdn_url":")" + platform_.Url("/cdn/" + name) + R"("})")));
  ProgramResult run = Run({"big_data", "chart_data", "--id", "5", "--output-dir", out_.path()});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  const std::string path = PrintedFilePath(run.stdout_text);
  EXPECT_EQ(path, out_.Join("5_" + std::string(164, 'r') + "***.csv")) << run.stdout_text;
  EXPECT_EQ(ReadFile(path), "rows\n");
  for (const std::string& entry : platform::fs::EntryNames(out_.path())) {
    EXPECT_EQ(entry.find(token.substr(0, 8)), std::string::npos) << entry;
  }
}

// Null cells of a one-column export come back from Python's csv reader as
// rows of their own, not as skipped empty lines.
TEST_F(FilesE2E, OneColumnExportKeepsEveryRowForCsvReaders) {
  platform_.Respond("POST", "/api/orvel_cli/analytics/custom_sql",
                    FakeResponse::Json(Envelope(R"({"columns":["n"],"items":[{"n":null},{"n":7},{"n":null}]})")));
  ProgramResult run = Run({"big_data", "custom_sql", "--sql_content", "q", "--output-dir", out_.path()});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  const std::string path = Printed(run.stdout_text).value("file_path", "");
  ProgramResult read =
      RunProgram("/usr/bin/python3", {"-c", "import csv, sys; print(list(csv.reader(open(sys.argv[1]))))", path});
  ASSERT_EQ(read.exit_code, 0) << read.stderr_text;
  EXPECT_EQ(read.stdout_text, "[['n'], [''], ['7'], ['']]\n");
}

// `skill install --ai all` over a former install whose known-data sections
// are filled, killed with SIGKILL once it has begun writing the ninth tool's
// bundle (an inotify event, not a span of time). Wherever the kill lands,
// every install folder holds the former install or the new one, complete;
// `skill list` counts all eighteen as installed and clears what the kill left;
// the next install completes.
TEST_F(FilesE2E, KilledSkillInstallLeavesTheFormerOrTheNewInstallWhole) {
  ASSERT_EQ(Run({"skill", "install", "--ai", "all"}).exit_code, 0);
  std::vector<std::string> folders, parents;
  std::map<std::string, std::set<std::string>> former;
  for (const auto& tool : std::filesystem::directory_iterator(cwd_.path())) {
    for (const auto& sub : std::filesystem::recursive_directory_iterator(tool.path())) {
      if (sub.path().filename() != "orvel-cli" || !sub.is_directory()) continue;
      const std::string dir = sub.path().string();
      cwd_.WriteFile(std::filesystem::relative(dir, cwd_.path()).string() + "/chart-data/SKILL.md",
                     ReadFile(dir + "/chart-data/SKILL.md") + "| a | 1 |\n");
      folders.push_back(dir);
      parents.push_back(sub.path().parent_path().string());
    }
  }
  ASSERT_EQ(folders.size(), 18u);
  for (const std::string& dir : folders) former[dir] = Tree(dir);

  const int watch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  std::map<int, std::string> watched;
  for (const std::string& parent : parents) watched[::inotify_add_watch(watch, parent.c_str(), IN_CREATE)] = parent;
  ProgramSession install(BuiltProgram("orvel-cli-e2e"), {"skill", "install", "--ai", "all"}, Options());
  ASSERT_TRUE(install.ok());
  std::set<std::string> begun;
  alignas(inotify_event) char buffer[4096];
  while (begun.size() < 9) {
    pollfd p{watch, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 60000), 1) << "no install folder was begun; " << install.Stderr();
    const ssize_t n = ::read(watch, buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      begun.insert(watched[event->wd]);  // anything made there: this tool's turn has come
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  ::close(watch);
  ASSERT_EQ(::kill(install.pid(), SIGKILL), 0);
  install.Wait();
  std::map<std::string, std::set<std::string>> killed;
  for (const std::string& dir : folders) killed[dir] = Tree(dir);

  ProgramResult list = Run({"skill", "list"});
  ASSERT_EQ(list.exit_code, 0) << list.stderr_text;
  const std::string block = list.stdout_text.substr(0, list.stdout_text.find("\n\n"));
  EXPECT_EQ(block.find("not installed"), std::string::npos) << block;
  for (const std::string& parent : parents) EXPECT_EQ(Leftovers(parent), std::set<std::string>{}) << parent;

  ASSERT_EQ(Run({"skill", "install", "--ai", "all"}).exit_code, 0);
  for (const std::string& dir : folders) {
    const std::set<std::string> fresh = Tree(dir);
    ASSERT_NE(fresh, former[dir]);
    EXPECT_TRUE(killed[dir] == fresh || killed[dir] == former[dir])
        << dir << " was neither install after the kill: " << killed[dir].size() << " entries";
  }
}

// A cloned repository may hold a skill file that is a link out of it. The
// known-data section goes into a regular file that replaces the link; what
// the link pointed at is never written.
TEST_F(FilesE2E, UpdateSkillReplacesALinkedSkillFileWithoutWritingThroughIt) {
  platform_.Respond("POST", "/api/orvel_cli/dashboard/list", FakeResponse::Json(Envelope("[]")));
  platform_.Respond("POST", "/api/orvel_cli/dashboard/chart/list",
                    FakeResponse::Json(Envelope(R"([{"id":3,"name":"Active"}])")));
  ASSERT_EQ(Run({"skill", "install", "--ai", "claude"}).exit_code, 0);
  const std::string outside = home_.WriteFile(".profile", "export A=1\n");
  const std::string chart_skill = cwd_.Join(".claude/skills/orvel-cli/chart-data/SKILL.md");
  ASSERT_EQ(::unlink(chart_skill.c_str()), 0);
  ASSERT_EQ(::symlink(outside.c_str(), chart_skill.c_str()), 0);
  ASSERT_EQ(ReadFile(chart_skill), "export A=1\n");  // the link works

  ProgramResult update = Run({"big_data", "update_skill", "--ai", "claude"});
  ASSERT_EQ(update.exit_code, 0) << update.stderr_text;
  EXPECT_EQ(ReadFile(outside), "export A=1\n");
  struct stat st {};
  ASSERT_EQ(::lstat(chart_skill.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // The skill is made again from the bundle's text: nothing of the link's
  // target is copied into it.
  const std::string text = ReadFile(chart_skill);
  EXPECT_EQ(text.find("export A=1"), std::string::npos) << text;
  EXPECT_TRUE(text.starts_with("---\n")) << text;
  EXPECT_NE(text.find("\n\n# 已知数据\n"), std::string::npos) << text;
  EXPECT_NE(text.find("| Active | 3 |"), std::string::npos) << text;
}

// A cloned repository may hold a skill folder that is a link out of it,
// dangling or not. Neither update_skill command reads or writes through it:
// each fails naming the link, and nothing outside changes or appears.
TEST_F(FilesE2E, UpdateSkillRefusesSkillFoldersThatAreLinks) {
  platform_.Respond("POST", "/api/orvel_cli/dashboard/list", FakeResponse::Json(Envelope("[]")));
  platform_.Respond("POST", "/api/orvel_cli/dashboard/chart/list",
                    FakeResponse::Json(Envelope(R"([{"id":3,"name":"Active"}])")));
  platform_.Respond("POST", "/api/orvel_cli/game_operation/custom_library/open_api/list",
                    FakeResponse::Json(Envelope(R"({"items":[{"code":"grant","name":"Grant"}],"total":1})")));
  TempDir outside;
  const std::string outside_skill = outside.WriteFile("skill/SKILL.md", "# theirs\n");
  const struct {
    std::string folder, target, error;
    std::vector<std::string> args;
  } cases[] = {
      {"chart-data",
       outside.Join("skill"),
       "skill 目录是符号链接，拒绝读写: ",
       {"big_data", "update_skill", "--ai", "claude"}},
      {"dashboard-data",
       outside.Join("gone"),
       "skill 目录是失效的符号链接，拒绝读写: ",
       {"big_data", "update_skill", "--ai", "claude"}},
      {"game_operation",
       outside.Join("skill"),
       "skill 目录是符号链接，拒绝读写: ",
       {"game_operation", "update_skill", "--ai", "claude"}},
      {"game_operation",
       outside.Join("gone"),
       "skill 目录是失效的符号链接，拒绝读写: ",
       {"game_operation", "update_skill", "--ai", "claude"}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Run({"skill", "install", "--ai", "claude"}).exit_code, 0);
    const std::string folder = cwd_.Join(".claude/skills/orvel-cli/" + c.folder);
    std::filesystem::remove_all(folder);
    ASSERT_EQ(::symlink(c.target.c_str(), folder.c_str()), 0);
    ProgramResult update = Run(c.args);
    EXPECT_EQ(update.exit_code, 1) << c.folder << " -> " << c.target;
    EXPECT_NE(update.stderr_text.find("Error: [IO_WRITE_FAILED] " + c.error + folder + " -> " + c.target +
                                      "；删除该链接后重新执行 orvel-cli skill install --ai claude\n"),
              std::string::npos)
        << update.stderr_text;
    EXPECT_EQ(Tree(outside.path()), (std::set<std::string>{"skill", "skill/SKILL.md=# theirs\n"})) << c.folder;
  }
  EXPECT_EQ(ReadFile(outside_skill), "# theirs\n");
}

// A home whose agent folders a dotfiles manager linked into a dotfiles
// folder, in the usual layouts, with relative links as GNU stow makes them
// (stow folds a package into one link at the deepest folder that does not
// exist yet, the skill folder itself when ~/.claude/skills exists): install,
// list, both update_skill commands and uninstall all follow the person's own
// links, agree that the skill is installed, and write through them into the
// dotfiles folder. Uninstall leaves every link, and a folded skill folder's
// package folder empty.
TEST_F(FilesE2E, SkillCommandsFollowTheLinksOfADotfilesHome) {
  platform_.Respond("POST", "/api/orvel_cli/dashboard/list",
                    FakeResponse::Json(Envelope(R"([{"id":7,"name":"Sales"}])")));
  platform_.Respond("POST", "/api/orvel_cli/dashboard/chart/list",
                    FakeResponse::Json(Envelope(R"([{"id":3,"name":"Active"}])")));
  platform_.Respond("POST", "/api/orvel_cli/game_operation/custom_library/open_api/list",
                    FakeResponse::Json(Envelope(R"({"items":[{"code":"grant","name":"Grant"}],"total":1})")));
  const struct {
    std::string name;
    std::vector<std::pair<std::string, std::string>> links;  // link (in the home, or in dotfiles) -> dotfiles folder
    std::string skills;                                      // the skills folder inside dotfiles
    bool folded = false;                                     // the skill folder is the link
  } layouts[] = {
      {"~/.claude linked", {{"~/.claude", "claude"}}, "claude/skills"},
      {"~/.claude/skills linked", {{"~/.claude/skills", "skills"}}, "skills"},
      {"both linked", {{"~/.claude", "claude"}, {"claude/skills", "shared/skills"}}, "shared/skills"},
      {"stow folded the skill folder",
       {{"~/.claude/skills/orvel-cli", "claude/.claude/skills/orvel-cli"}},
       "claude/.claude/skills",
       true},
  };
  auto link_text = [](const std::string& at, const std::string& target) {
    return std::filesystem::relative(target, std::filesystem::path(at).parent_path()).string();
  };
  for (const auto& l : layouts) {
    SCOPED_TRACE(l.name);
    TempDir dotfiles;
    ::mkdir(home_.Join(".claude").c_str(), 0755);  // for the layouts that link only below it
    for (const auto& [link, target] : l.links) {
      const std::string at = link.starts_with("~/") ? home_.Join(link.substr(2)) : dotfiles.Join(link);
      std::filesystem::remove(at);
      std::filesystem::create_directories(dotfiles.Join(target));
      std::filesystem::create_directories(std::filesystem::path(at).parent_path());
      ASSERT_EQ(::symlink(link_text(at, dotfiles.Join(target)).c_str(), at.c_str()), 0) << at;
    }
    const std::string installed = dotfiles.Join(l.skills + "/orvel-cli");
    const std::string via_home = home_.Join(".claude/skills/orvel-cli");

    ProgramResult install = Run({"skill", "install", "--ai", "claude", "--global"});
    ASSERT_EQ(install.exit_code, 0) << install.stderr_text;
    EXPECT_TRUE(std::filesystem::is_regular_file(installed + "/SKILL.md"));
    ProgramResult list = Run({"skill", "list", "--global"});
    ASSERT_EQ(list.exit_code, 0) << list.stderr_text;
    EXPECT_NE(list.stdout_text.find("  claude        installed     " + via_home + "\n"), std::string::npos)
        << list.stdout_text;

    ProgramResult data = Run({"big_data", "update_skill", "--ai", "claude"});
    ASSERT_EQ(data.exit_code, 0) << data.stderr_text;
    EXPECT_NE(data.stdout_text.find("location: global\nupdated_skill: " + via_home + "/chart-data/SKILL.md\n"),
              std::string::npos)
        << data.stdout_text;
    EXPECT_NE(ReadFile(installed + "/chart-data/SKILL.md").find("| Active | 3 |"), std::string::npos);
    EXPECT_NE(ReadFile(installed + "/dashboard-data/SKILL.md").find("| Sales | 7 |"), std::string::npos);
    ProgramResult abilities = Run({"game_operation", "update_skill", "--ai", "claude", "--global"});
    ASSERT_EQ(abilities.exit_code, 0) << abilities.stderr_text;
    EXPECT_NE(ReadFile(installed + "/game_operation/SKILL.md").find("## Grant"), std::string::npos);

    ProgramResult removed = Run({"skill", "uninstall", "--ai", "claude", "--global"});
    ASSERT_EQ(removed.exit_code, 0) << removed.stderr_text;
    EXPECT_EQ(removed.stdout_text, "Uninstalled orvel-cli skill (~):\n  - claude        " + via_home + "\n");
    EXPECT_EQ(Tree(installed), l.folded ? std::set<std::string>{} : std::set<std::string>{"<missing>"});
    EXPECT_EQ(Leftovers(std::filesystem::path(installed).parent_path()), std::set<std::string>{});
    // The person's links stay as they were.
    for (const auto& [link, target] : l.links) {
      const std::string at = link.starts_with("~/") ? home_.Join(link.substr(2)) : dotfiles.Join(link);
      EXPECT_EQ(std::filesystem::read_symlink(at).string(), link_text(at, dotfiles.Join(target))) << at;
    }
    list = Run({"skill", "list", "--global"});
    EXPECT_NE(list.stdout_text.find("  claude        not installed " + via_home + "\n"), std::string::npos)
        << list.stdout_text;
    std::filesystem::remove_all(home_.Join(".claude"));
  }
}

// HOME names the home through a link (/home/u where /home points to another
// disk), so the kernel names the working directory by the other path. Run
// from the home without --global, the skill commands still take it for the
// home and follow its dotfiles link; a project below it still has its own
// links refused.
TEST_F(FilesE2E, SkillCommandsRunFromAHomeReachedThroughALink) {
  platform_.Respond("POST", "/api/orvel_cli/dashboard/list", FakeResponse::Json(Envelope("[]")));
  platform_.Respond("POST", "/api/orvel_cli/dashboard/chart/list",
                    FakeResponse::Json(Envelope(R"([{"id":3,"name":"Active"}])")));
  platform_.Respond("POST", "/api/orvel_cli/game_operation/custom_library/open_api/list",
                    FakeResponse::Json(Envelope(R"({"items":[{"code":"grant","name":"Grant"}],"total":1})")));
  TempDir links, dotfiles;
  const std::string home = links.Join("u");
  ASSERT_EQ(::symlink(home_.path().c_str(), home.c_str()), 0);
  ASSERT_EQ(::symlink(dotfiles.path().c_str(), home_.Join(".claude").c_str()), 0);
  ProgramOptions opts = Options();
  opts.home = home;
  opts.cwd = home;
  const std::string installed = dotfiles.Join("skills/orvel-cli");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"skill", "install", "--ai", "claude"},
           {"skill", "list"},
           {"big_data", "update_skill", "--ai", "claude"},
           {"game_operation", "update_skill", "--ai", "claude"},
       }) {
    ProgramResult r = RunProgram(BuiltProgram("orvel-cli-e2e"), args, opts);
    EXPECT_EQ(r.exit_code, 0) << args[0] << " " << args[1] << ": " << r.stderr_text;
    if (args[1] == "list") {
      // One block: the working directory is the home.
      EXPECT_EQ(r.stdout_text.find("orvel-cli skill status (", 1), std::string::npos) << r.stdout_text;
      EXPECT_NE(r.stdout_text.find("  claude        installed     "), std::string::npos) << r.stdout_text;
    }
  }
  EXPECT_NE(ReadFile(installed + "/chart-data/SKILL.md").find("| Active | 3 |"), std::string::npos);
  EXPECT_NE(ReadFile(installed + "/game_operation/SKILL.md").find("## Grant"), std::string::npos);

  opts.cwd = home_.Join("proj");
  std::filesystem::create_directories(opts.cwd);
  ASSERT_EQ(::symlink(dotfiles.path().c_str(), home_.Join("proj/.claude").c_str()), 0);
  ProgramResult refused =
      RunProgram(BuiltProgram("orvel-cli-e2e"), {"big_data", "update_skill", "--ai", "claude"}, opts);
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.stderr_text.find(
                "Error: [IO_WRITE_FAILED] skill 目录是符号链接，拒绝读写: " + home_.Join("proj/.claude") + " -> " +
                dotfiles.path() + "；删除该链接后重新执行 orvel-cli skill install --ai claude\n"),
            std::string::npos)
      << refused.stderr_text;

  opts.cwd = home;
  ProgramResult removed = RunProgram(BuiltProgram("orvel-cli-e2e"), {"skill", "uninstall", "--ai", "claude"}, opts);
  ASSERT_EQ(removed.exit_code, 0) << removed.stderr_text;
  EXPECT_FALSE(std::filesystem::exists(installed));
  EXPECT_EQ(std::filesystem::read_symlink(home_.Join(".claude")).string(), dotfiles.path());
}

// A project that carries a link out of it (its `.claude`, its skills folder,
// the skill folder itself) is refused by every skill command that reads or
// writes the skill with a code and what to do, and nothing outside the
// project changes; the listing shows the refusal beside the project's other
// installs; ordinary projects beside it still work.
TEST_F(FilesE2E, SkillCommandsRefuseTheLinksAProjectCarries) {
  platform_.Respond("POST", "/api/orvel_cli/dashboard/list", FakeResponse::Json(Envelope("[]")));
  platform_.Respond("POST", "/api/orvel_cli/dashboard/chart/list", FakeResponse::Json(Envelope("[]")));
  platform_.Respond("POST", "/api/orvel_cli/game_operation/custom_library/open_api/list",
                    FakeResponse::Json(Envelope(R"({"items":[],"total":0})")));
  ASSERT_EQ(Run({"skill", "install", "--ai", "cursor"}).exit_code, 0);
  for (const std::string folder : {".claude", ".claude/skills", ".claude/skills/orvel-cli"}) {
    SCOPED_TRACE(folder);
    TempDir outside;
    outside.WriteFile("skills/orvel-cli/SKILL.md", "theirs\n");
    outside.WriteFile("orvel-cli/SKILL.md", "theirs\n");
    outside.WriteFile("SKILL.md", "theirs\n");
    const std::set<std::string> before = Tree(outside.path());
    std::filesystem::remove_all(cwd_.Join(".claude"));
    const std::string link = cwd_.Join(folder);
    std::filesystem::create_directories(std::filesystem::path(link).parent_path());
    ASSERT_EQ(::symlink(outside.path().c_str(), link.c_str()), 0);
    // The way forward names the command to run again: uninstall itself, else
    // the install that everything else needs.
    auto refused = [&](const std::string& command) {
      return "skill 目录是符号链接，拒绝读写: " + link + " -> " + outside.path() +
             "；删除该链接后重新执行 orvel-cli skill " + command + " --ai claude\n";
    };
    const std::string refusal = refused("install");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"skill", "install", "--ai", "claude"},
             {"skill", "uninstall", "--ai", "claude"},
             {"big_data", "update_skill", "--ai", "claude"},
             {"game_operation", "update_skill", "--ai", "claude"},
         }) {
      ProgramResult r = Run(args);
      EXPECT_EQ(r.exit_code, 1) << args[0] << " " << args[1];
      const std::string first_line = r.stderr_text.substr(0, r.stderr_text.find('\n') + 1);
      EXPECT_TRUE(first_line.starts_with("Error: [IO_WRITE_FAILED] ") &&
                  first_line.ends_with(refused(args[1] == "uninstall" ? "uninstall" : "install")))
          << first_line;
    }
    // The listing only reads: it shows the refusal and every other tool.
    ProgramResult list = Run({"skill", "list"});
    EXPECT_EQ(list.exit_code, 0) << list.stderr_text;
    EXPECT_EQ(list.stderr_text, "");
    EXPECT_NE(list.stdout_text.find("  claude        refused       " + cwd_.Join(".claude/skills/orvel-cli") +
                                    "\n    [IO_WRITE_FAILED] " + refusal + "  cursor        installed     " +
                                    cwd_.Join(".cursor/skills/orvel-cli") + "\n"),
              std::string::npos)
        << list.stdout_text;
    EXPECT_NE(list.stdout_text.find("orvel-cli skill status (" + home_.path() + "):\n"), std::string::npos);
    EXPECT_EQ(Tree(outside.path()), before);
  }
  // Without the link the same commands work again, as the refusal says.
  std::filesystem::remove_all(cwd_.Join(".claude"));
  ASSERT_EQ(Run({"skill", "install", "--ai", "claude"}).exit_code, 0);
  ProgramResult update = Run({"big_data", "update_skill", "--ai", "claude"});
  EXPECT_EQ(update.exit_code, 0) << update.stderr_text;
  EXPECT_TRUE(update.stdout_text.ends_with(
      "location: local\nupdated_skill: " + cwd_.Join(".claude/skills/orvel-cli/chart-data/SKILL.md") +
      "\nupdated_skill: " + cwd_.Join(".claude/skills/orvel-cli/dashboard-data/SKILL.md") + "\n"))
      << update.stdout_text;
}

// `skill install --ai all --global` in a home where one tool's dotfiles link
// leads nowhere: the other 17 tools are installed, the refused one is named
// with its coded error and way forward, and the command fails at the end;
// `skill list` then shows that tool as refused, with the same message.
TEST_F(FilesE2E, InstallForAllToolsInstallsEveryToolItCan) {
  TempDir dotfiles;
  const std::string link = home_.Join(".cursor");
  ASSERT_EQ(::symlink(dotfiles.Join("cursor").c_str(), link.c_str()), 0);
  const std::string refusal =
      "[IO_WRITE_FAILED] skill 目录是失效的符号链接，拒绝读写: " + link + " -> " + dotfiles.Join("cursor") +
      "；恢复链接指向的目录，或删除该链接后重新执行 orvel-cli skill install --ai cursor --global";
  ProgramResult install = Run({"skill", "install", "--ai", "all", "--global"});
  EXPECT_EQ(install.exit_code, 1);
  EXPECT_TRUE(install.stderr_text.starts_with(
      "Error: [IO_WRITE_FAILED] install cursor: " + refusal.substr(refusal.find(' ') + 1) + "\n"))
      << install.stderr_text;
  EXPECT_NE(install.stdout_text.find("\n  ! cursor        " + home_.Join(".cursor/skills/orvel-cli") + "\n    " +
                                     refusal + "\n  + windsurf "),
            std::string::npos)
      << install.stdout_text;
  EXPECT_TRUE(install.stdout_text.ends_with("\nRestart your AI coding assistant before using the skill.\n"));

  ProgramResult list = Run({"skill", "list", "--global"});
  EXPECT_EQ(list.exit_code, 0) << list.stderr_text;
  size_t installed = 0;
  for (size_t at = 0; (at = list.stdout_text.find(" installed     ", at)) != std::string::npos; ++at) ++installed;
  EXPECT_EQ(installed, 17u) << list.stdout_text;
  // The listing tells the refusal as install did, with the same way forward.
  EXPECT_NE(list.stdout_text.find("\n  cursor        refused       " + home_.Join(".cursor/skills/orvel-cli") +
                                  "\n    " + refusal + "\n"),
            std::string::npos)
      << list.stdout_text;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_FALSE(std::filesystem::exists(dotfiles.Join("cursor")));
}

// `skill uninstall --ai all` undoes what `skill install --ai all` did, in
// the home and in a project, beside a tool whose folder cannot be used (a
// home link that loops, `~/.claude -> .claude`; a project's link out of it)
// and a file where another tool's folder belongs: install and uninstall each
// go through the other 16 tools, show each failure under its row with its
// code and way forward, and fail with the first, code first; `skill list`
// tells the same. Nothing is done to the link, the file or what they hold.
TEST_F(FilesE2E, UninstallForAllToolsUndoesWhatInstallDid) {
  TempDir outside;
  outside.WriteFile("skills/orvel-cli/SKILL.md", "theirs\n");
  const struct {
    bool global;
    const TempDir* dir;
    std::string target, code, state, shown;  // the claude link's target, its error, list's state
  } cases[] = {
      {true, &home_, ".claude", "IO_READ_FAILED", "unknown", "skill 目录是循环的符号链接，无法读取: "},
      {false, &cwd_, outside.path(), "IO_WRITE_FAILED", "refused", "skill 目录是符号链接，拒绝读写: "},
  };
  for (const auto& c : cases) {
    const std::string base = c.dir->path();
    SCOPED_TRACE(base);
    const std::string link = c.dir->Join(".claude");
    ASSERT_EQ(::symlink(c.target.c_str(), link.c_str()), 0);
    const std::string kiro = c.dir->WriteFile(".kiro", "notes\n");
    const std::string global = c.global ? " --global" : "";
    auto claude = [&](const std::string& command) {
      return c.shown + link + " -> " + c.target + "；" + (c.global ? "修复该链接，或" : "") +
             "删除该链接后重新执行 orvel-cli skill " + command + " --ai claude" + global;
    };
    const std::string file = "[IO_WRITE_FAILED] skill 目录的位置上是文件，无法创建目录: " + kiro +
                             "；移走或删除该文件后重新执行 orvel-cli skill install --ai kiro" + global;
    auto row = [&](const std::string& mark, const std::string& type, const std::string& dir) {
      return "\n  " + mark + " " + type + std::string(14 - type.size(), ' ') + base + "/" + dir + "\n";
    };
    auto with_flag = [&](std::vector<std::string> args) {
      if (c.global) args.push_back("--global");
      return args;
    };

    ProgramResult install = Run(with_flag({"skill", "install", "--ai", "all"}));
    EXPECT_EQ(install.exit_code, 1);
    EXPECT_TRUE(install.stderr_text.starts_with("Error: [" + c.code + "] install claude: " + claude("install") + "\n"))
        << install.stderr_text;
    EXPECT_NE(install.stdout_text.find(row("!", "claude", ".claude/skills/orvel-cli") + "    [" + c.code + "] " +
                                       claude("install") + row("+", "cursor", ".cursor/skills/orvel-cli")),
              std::string::npos)
        << install.stdout_text;
    EXPECT_NE(install.stdout_text.find(row("!", "kiro", ".kiro/steering/orvel-cli") + "    " + file + "\n"),
              std::string::npos)
        << install.stdout_text;

    ProgramResult list = Run(with_flag({"skill", "list"}));
    EXPECT_EQ(list.exit_code, 0) << list.stderr_text;
    EXPECT_NE(list.stdout_text.find("\n  claude        " + c.state + std::string(14 - c.state.size(), ' ') + base +
                                    "/.claude/skills/orvel-cli\n    [" + c.code + "] " + claude("install") + "\n"),
              std::string::npos)
        << list.stdout_text;
    EXPECT_NE(list.stdout_text.find("\n  kiro          refused       " + base + "/.kiro/steering/orvel-cli\n    " +
                                    file + "\n"),
              std::string::npos)
        << list.stdout_text;

    ProgramResult uninstall = Run(with_flag({"skill", "uninstall", "--ai", "all"}));
    EXPECT_EQ(uninstall.exit_code, 1);
    EXPECT_TRUE(
        uninstall.stderr_text.starts_with("Error: [" + c.code + "] uninstall claude: " + claude("uninstall") + "\n"))
        << uninstall.stderr_text;
    EXPECT_TRUE(uninstall.stdout_text.starts_with("Uninstalled orvel-cli skill (" + (c.global ? "~" : base) +
                                                  "):" + row("!", "claude", ".claude/skills/orvel-cli") + "    [" +
                                                  c.code + "] " + claude("uninstall") + "\n  - cursor "))
        << uninstall.stdout_text;
    EXPECT_NE(uninstall.stdout_text.find(row(" ", "kiro", ".kiro/steering/orvel-cli")), std::string::npos);
    size_t removed = 0;
    for (size_t at = 0; (at = uninstall.stdout_text.find("\n  - ", at)) != std::string::npos; ++at) ++removed;
    EXPECT_EQ(removed, 16u) << uninstall.stdout_text;
    // Every tool folder the install made is gone; what the user had stays.
    for (const auto& entry : std::filesystem::directory_iterator(base)) {
      const std::string name = entry.path().filename().string();
      if (name == ".claude" || name == ".kiro" || name == ".orvel-cli") continue;
      for (const std::string& sub : Tree(entry.path().string())) {
        EXPECT_EQ(sub.find("orvel-cli/"), std::string::npos) << name << "/" << sub;
      }
    }
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), c.target);
    EXPECT_EQ(ReadFile(kiro), "notes\n");
  }
  EXPECT_EQ(Tree(outside.path()),
            (std::set<std::string>{"skills", "skills/orvel-cli", "skills/orvel-cli/SKILL.md=theirs\n"}));
}

// Tokens that the platform echoes in dashboard, chart and ability names never
// reach the repository's skill files in clear: every token of auth.json,
// of every environment, is masked there as on the terminal.
TEST_F(FilesE2E, UpdateSkillMasksTokensInSkillFiles) {
  const std::vector<std::string> tokens = {"acc-e2e-5d41402abc", "ref-e2e-7d793037a0", "idt-e2e-0cc175b9c0",
                                           "acc-oth-92eb5ffee6", "ref-oth-4a8a08f09d", "idt-oth-8277e0910d"};
  home_.WriteFile(".orvel-cli/auth.json", nlohmann::json{{"aws:e2e",
                                                          {{"access_token", tokens[0]},
                                                           {"refresh_token", tokens[1]},
                                                           {"id_token", tokens[2]},
                                                           {"access_token_expiry", "2099-01-01T00:00:00Z"}}},
                                                         {"aws:other",
                                                          {{"access_token", tokens[3]},
                                                           {"refresh_token", tokens[4]},
                                                           {"id_token", tokens[5]},
                                                           {"access_token_expiry", "2099-01-01T00:00:00Z"}}}}
                                              .dump());
  // Each token as it is and split across lines, as a platform that wraps its
  // text writes it: the table cell and the heading show a break as a blank.
  auto split = [](const std::string& token, const char* brk) { return token.substr(0, 7) + brk + token.substr(7); };
  nlohmann::json dashboards = nlohmann::json::array(), charts = nlohmann::json::array(), abilities;
  // A terminal's escapes (a title change and a bell) are written visibly.
  dashboards.push_back({{"id", 9}, {"name", "board \x1b]0;t\x07"}});
  charts.push_back({{"id", 9}, {"name", "chart \x1b]0;t\x07"}});
  abilities["items"].push_back({{"code", "c9"}, {"name", "ability \x1b]0;t\x07"}, {"description", "uses \x1b"}});
  for (size_t i = 0; i < tokens.size(); ++i) {
    for (const std::string& name : {tokens[i], split(tokens[i], "\n"), split(tokens[i], "\r\n"), split(tokens[i], "\r"),
                                    split(tokens[i], "\n    ")}) {
      dashboards.push_back({{"id", i + 1}, {"name", "board " + name}});
      charts.push_back({{"id", i + 1}, {"name", "chart " + name}});
      abilities["items"].push_back(
          {{"code", "c" + std::to_string(i)}, {"name", "ability " + name}, {"description", "uses " + name}});
    }
  }
  platform_.Respond("POST", "/api/orvel_cli/dashboard/list", FakeResponse::Json(Envelope(dashboards.dump())));
  platform_.Respond("POST", "/api/orvel_cli/dashboard/chart/list", FakeResponse::Json(Envelope(charts.dump())));
  platform_.Respond("POST", "/api/orvel_cli/game_operation/custom_library/open_api/list",
                    FakeResponse::Json(Envelope(abilities.dump())));
  ASSERT_EQ(Run({"skill", "install", "--ai", "claude"}).exit_code, 0);
  ProgramResult big_data = Run({"big_data", "update_skill", "--ai", "claude"});
  ASSERT_EQ(big_data.exit_code, 0) << big_data.stderr_text;
  ProgramResult abilities_run = Run({"game_operation", "update_skill", "--ai", "claude"});
  ASSERT_EQ(abilities_run.exit_code, 0) << abilities_run.stderr_text;
  for (const char* rel : {"chart-data/SKILL.md", "dashboard-data/SKILL.md", "game_operation/SKILL.md"}) {
    const std::string text = ReadFile(cwd_.Join(std::string(".claude/skills/orvel-cli/") + rel));
    EXPECT_NE(text.find(" ***"), std::string::npos) << rel;
    EXPECT_NE(text.find(" \\x1b]0;t\\x07"), std::string::npos) << rel;
    EXPECT_EQ(text.find_first_of("\x1b\x07"), std::string::npos) << rel;
    std::string joined = text;  // a split token read whole again
    std::erase_if(joined, [](char c) { return c == ' ' || c == '\n' || c == '\r'; });
    for (const std::string& token : tokens) EXPECT_EQ(joined.find(token), std::string::npos) << rel << ": " << token;
  }
}

// State files a person keeps in a dotfiles package, laid out by real GNU
// stow: file by file when ~/.orvel-cli exists, the whole folder folded into
// one link when it does not. A config write (`auth switch`) and a token
// renewal (auth.json) keep every link and write the package's files (0600),
// nothing is left beside them, and the next restow finds no conflict. The
// cache, a plain file, stays one.
TEST_F(FilesE2E, StateFilesStowedIntoDotfilesStayLinked) {
  platform_.Respond("POST", "/api/orvel_cli/auth/refresh",
                    FakeResponse::Json(Envelope(R"({"access_token":"A1","refresh_token":"R1","expires_in":7200})")));
  platform_.Respond("POST", "/api/orvel_cli/dashboard/list", FakeResponse::Json(Envelope("[]")));
  platform_.Respond("POST", "/api/orvel_cli/dashboard/chart/list", FakeResponse::Json(Envelope("[]")));
  const std::string config = ReadFile(home_.Join(".orvel-cli/config.json"));
  const size_t projects = config.find(R"("projects":{)") + std::string(R"("projects":{)").size();
  const std::string two_projects =
      config.substr(0, projects) + R"("35":{"id":"35","name":"Game 35"},)" + config.substr(projects);
  const std::string stale =
      R"({"aws:e2e":{"access_token":"A0","refresh_token":"R0","access_token_expiry":"2000-01-01T00:00:00Z"}})";
  for (const bool folded : {false, true}) {
    SCOPED_TRACE(folded ? "folded" : "file by file");
    TempDir dotfiles;
    const std::string package = dotfiles.Join("orvel/.orvel-cli");
    dotfiles.WriteFile("orvel/.orvel-cli/config.json", two_projects);
    dotfiles.WriteFile("orvel/.orvel-cli/auth.json", stale);
    for (const char* name : {"config.json", "auth.json"}) ::chmod((package + "/" + name).c_str(), 0644);
    std::filesystem::remove_all(home_.Join(".orvel-cli"));
    if (!folded) ::mkdir(home_.Join(".orvel-cli").c_str(), 0700);
    ProgramResult stowed = RunProgram("/usr/bin/stow", {"-d", dotfiles.path(), "-t", home_.path(), "orvel"});
    ASSERT_EQ(stowed.exit_code, 0) << stowed.stderr_text;
    // The links stow made, as "path->target".
    auto links = [&] {
      std::set<std::string> out;
      for (const char* rel : {".orvel-cli", ".orvel-cli/config.json", ".orvel-cli/auth.json"}) {
        const std::string at = home_.Join(rel);
        if (std::filesystem::is_symlink(at)) out.insert(rel + ("->" + std::filesystem::read_symlink(at).string()));
      }
      return out;
    };
    const std::set<std::string> made = links();
    ASSERT_EQ(made.size(), folded ? 1u : 2u);

    ProgramResult switched = Run({"auth", "switch", "--project", "35"});
    ASSERT_EQ(switched.exit_code, 0) << switched.stderr_text;
    ProgramResult renewed = Run({"big_data", "update"});
    ASSERT_EQ(renewed.exit_code, 0) << renewed.stderr_text;

    EXPECT_EQ(links(), made);
    EXPECT_NE(ReadFile(package + "/config.json").find(R"("project": "35")"), std::string::npos)
        << ReadFile(package + "/config.json");
    EXPECT_NE(ReadFile(package + "/auth.json").find(R"("access_token": "A1")"), std::string::npos)
        << ReadFile(package + "/auth.json");
    EXPECT_EQ(ModeOf(package + "/config.json"), 0600u);
    EXPECT_EQ(ModeOf(package + "/auth.json"), 0600u);
    std::set<std::string> hidden;
    for (const std::string& name : platform::fs::EntryNames(package)) {
      if (name.starts_with(".")) hidden.insert(name);
    }
    EXPECT_EQ(hidden, std::set<std::string>{});
    struct stat st {};
    ASSERT_EQ(::lstat(home_.Join(".orvel-cli/big_data.json").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));

    ProgramResult restowed = RunProgram("/usr/bin/stow", {"-R", "-d", dotfiles.path(), "-t", home_.path(), "orvel"});
    EXPECT_EQ(restowed.exit_code, 0) << restowed.stderr_text;
    EXPECT_EQ(restowed.stderr_text, "");
  }
}

// What writers killed before their rename left (mode 0600 temporaries of
// auth.json and big_data.json in ~/.orvel-cli, hidden copies in the bin
// folder) goes with the next write of the same file, however young; a copy
// of an older build once an hour old goes too. Anything else stays.
TEST_F(FilesE2E, KilledWritersTemporariesGoWithTheNextWrite) {
  home_.WriteFile(
      ".orvel-cli/auth.json",
      R"({"aws:e2e":{"access_token":"A0","refresh_token":"R0","access_token_expiry":"2000-01-01T00:00:00Z"}})");
  platform_.Respond("POST", "/api/orvel_cli/auth/refresh",
                    FakeResponse::Json(Envelope(R"({"access_token":"A1","refresh_token":"R1","expires_in":7200})")));
  platform_.Respond("POST", "/api/orvel_cli/dashboard/list", FakeResponse::Json(Envelope("[]")));
  platform_.Respond("POST", "/api/orvel_cli/dashboard/chart/list", FakeResponse::Json(Envelope("[]")));
  const std::string state = home_.Join(".orvel-cli");
  for (const char* name : {".auth.json.tmp-Ab12Cd", ".auth.json.tmp-Zz9Yy8", ".big_data.json.tmp-Ab12Cd"}) {
    ::chmod(home_.WriteFile(std::string(".orvel-cli/") + name, "{\"access_token\":\"A-old\"}").c_str(), 0600);
  }
  home_.WriteFile(".orvel-cli/.notes.tmp-Ab12Cd", "not ours to judge");

  TempDir bin;
  bin.WriteFile(".orvel-cli.tmp-Ab12Cd", "half a copy");
  const std::string legacy = bin.WriteFile(".orvel-cli-Ab12Cd", "half a copy of an older build");
  const struct timespec two_hours_ago[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, legacy.c_str(), two_hours_ago, 0), 0);
  bin.WriteFile(".orvel-cli-Xy34Zw", "perhaps an older build at work");

  ProgramResult update = Run({"big_data", "update"});
  ASSERT_EQ(update.exit_code, 0) << update.stderr_text;
  EXPECT_NE(ReadFile(home_.Join(".orvel-cli/auth.json")).find("\"A1\""), std::string::npos);
  std::set<std::string> hidden;
  for (const std::string& name : platform::fs::EntryNames(state)) {
    if (name.starts_with(".")) hidden.insert(name);
  }
  EXPECT_EQ(hidden, std::set<std::string>{".notes.tmp-Ab12Cd"});

  ProgramResult path = Run({"path", "install", "--bin-dir", bin.path(), "--no-modify-path"});
  ASSERT_EQ(path.exit_code, 0) << path.stderr_text;
  EXPECT_EQ(Leftovers(bin.path()), std::set<std::string>{".orvel-cli-Xy34Zw"});
}

}  // namespace
