#include "lumora-doctor/src/repair/tools/tool_set.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lumora-doctor/src/checks/settings.h"
#include "lumora-doctor/testing/fake_programs.h"
#include "lumora-doctor/testing/scoped_env.h"
#include "platform/testing/fake_http_server.h"
#include "platform/testing/program.h"
#include "platform/text/base64.h"

namespace lumora_doctor::repair::tools {
namespace {

using platform::testing::FakeHttpServer;
using platform::testing::FakeResponse;
using platform::testing::TempDir;
using platform::testing::WriteScript;

using lumora_doctor::testing::ScopedEnv;

// The seven tools over scripted answers; approval blocks are collected.
struct Tools {
  explicit Tools(std::string answers = "") : in(std::move(answers)) {
    context.state = std::make_shared<LoopState>();
    context.in = &in;
    context.out = &out;
    context.limits.spawn = std::chrono::seconds(30);
    list = MakeRepairTools(context);
  }
  platform::Result<nlohmann::json> Call(const std::string& name, const std::string& args) {
    for (auto& tool : list) {
      if (tool->name() != name) continue;
      auto text = tool->Call(args);
      if (!text.ok()) return text.error();
      EXPECT_EQ(text->find('\n'), std::string::npos);  // one compact line
      return nlohmann::json::parse(*text);
    }
    return platform::Error("no tool " + name);
  }
  // From now on the tools mask `token` in what they give.
  void MaskToken(const std::string& token) {
    masks.AddKnownSecret(token);
    context.masks = &masks;
    list = MakeRepairTools(context);
  }
  std::istringstream in;
  std::ostringstream out;
  SecretMasks masks;
  ToolContext context;
  std::vector<std::unique_ptr<llm::Tool>> list;
};

TEST(ToolSetTest, DefinitionsInOrderAndStableWhateverThePrompt) {
  Tools tools;
  std::vector<std::string> names;
  for (auto& tool : tools.list) {
    names.push_back(tool->name());
    EXPECT_EQ(tool->Definition("a").parameters_json, tool->Definition("b").parameters_json);
    EXPECT_TRUE(nlohmann::json::parse(tool->Definition("").parameters_json).is_object());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"check_binary", "check_spawn", "check_http_get", "get_path_env",
                                             "read_file", "run_install_cmd", "summarize_progress"}));
}

TEST(ToolSetTest, ReadFile) {
  TempDir dir;
  std::string big = dir.WriteFile("big", std::string(20000, 'a'));
  Tools tools;
  auto whole = tools.Call("read_file", R"({"path":")" + big + R"("})");
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ((*whole)["size"], 20000);
  EXPECT_EQ((*whole)["truncated"], true);
  EXPECT_EQ((*whole)["content"].get<std::string>().size(), 16384u);
  EXPECT_EQ(tools.Call("read_file", R"({"path":")" + big + R"(","max_bytes":20000})")->at("truncated"), false);
  EXPECT_EQ(tools.Call("read_file", R"({"path":")" + big + R"(","max_bytes":0})")->at("content"), "");
  // A path that leads to no readable file is answered: the model's slip
  // does not end the round.
  EXPECT_EQ(tools.Call("read_file", R"(["/no/such/file"])")->dump(), R"({"error":"not found","path":"/no/such/file"})");
  EXPECT_EQ(tools.Call("read_file", R"({"path":")" + big + R"(/x"})")->dump(),
            R"({"error":"not found","path":")" + big + R"(/x"})");
  EXPECT_EQ(tools.Call("read_file", R"({"path":")" + dir.path() + R"("})")->dump(),
            R"({"error":"is a directory","path":")" + dir.path() + R"("})");
  // A procfs file claims size 0; it is read to its end.
  auto proc = tools.Call("read_file", R"({"path":"/proc/version"})");
  ASSERT_TRUE(proc.ok()) << proc.error().text();
  EXPECT_EQ((*proc)["truncated"], false);
  EXPECT_EQ((*proc)["content"].get<std::string>().rfind("Linux version ", 0), 0u);
  EXPECT_EQ((*proc)["size"], (*proc)["content"].get<std::string>().size());
  auto cut = tools.Call("read_file", R"({"path":"/proc/version","max_bytes":5})");
  ASSERT_TRUE(cut.ok());
  EXPECT_EQ((*cut)["content"], "Linux");
  EXPECT_EQ((*cut)["truncated"], true);
  std::string fifo = dir.Join("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(tools.Call("read_file", R"({"path":")" + fifo + R"("})")->at("error"), "not a regular file");
  ASSERT_EQ(symlink("loop", dir.Join("loop").c_str()), 0);
  EXPECT_EQ(tools.Call("read_file", R"({"path":")" + dir.Join("loop") + R"("})")->at("error"),
            "too many levels of symbolic links");
  EXPECT_TRUE(tools.out.str().empty());  // nothing was asked
}

// However large max_bytes is, no more than 1 MiB is read, and the result
// says the file was cut.
TEST(ToolSetTest, ReadFileReadsAtMostOneMebibyte) {
  TempDir dir;
  std::string big = dir.WriteFile("big", std::string(3 << 20, 'a'));
  Tools tools;
  for (const char* max : {"4611686018427387904", "18446744073709551615", "2097152"}) {
    auto read = tools.Call("read_file", R"({"path":")" + big + R"(","max_bytes":)" + max + "}");
    ASSERT_TRUE(read.ok()) << read.error().text();
    EXPECT_EQ((*read)["content"].get<std::string>().size(), size_t{1} << 20) << max;
    EXPECT_EQ((*read)["truncated"], true) << max;
    EXPECT_EQ((*read)["size"], 3 << 20) << max;
  }
}

// A cut that falls inside the token cuts the masked text: no piece of the
// token is given, however the cut and the token meet.
TEST(ToolSetTest, ReadFileMasksBeforeItCuts) {
  const std::string token = "lm-0123456789abcdef0123456789abcdef01234";
  TempDir dir;
  const std::string file = dir.WriteFile("notes.txt", "k=" + token + "\n" + std::string(20000, 'x'));
  Tools tools;
  tools.MaskToken(token);
  struct Case {
    uint64_t max_bytes;
    std::string content;
  } cases[] = {{20, "k=(redacted)\nxxxxxxx"}, {6, "k=(red"}, {2, "k="}, {60, "k=(redacted)\n" + std::string(47, 'x')}};
  for (const Case& c : cases) {
    auto read = tools.Call("read_file", nlohmann::json{{"path", file}, {"max_bytes", c.max_bytes}}.dump());
    ASSERT_TRUE(read.ok()) << read.error().text();
    EXPECT_EQ((*read)["content"], c.content) << c.max_bytes;
    EXPECT_EQ((*read)["truncated"], true);
    EXPECT_EQ((*read)["size"], 2 + token.size() + 1 + 20000);
  }
}

// A URL that carries the token, or a piece of it, in any form is fetched
// only once the person approved it; other URLs are fetched unasked.
TEST(ToolSetTest, CheckHttpGetAsksBeforeItSendsTheToken) {
  const std::string token = "lm/Tok+9~abcdef1234567890";
  FakeHttpServer server;
  server.Respond("GET", "/x", FakeResponse::Text("ok"));
  std::vector<std::pair<std::string, bool>> cases = {
      {"?t=" + token, true},
      {"?t=lm%2FTok%2B9~abcdef1234567890", true},
      {"?t=lm%252FTok%252B9~abcdef1234567890", true},
      {"?t=" + platform::text::Base64Encode("key=" + token), true},
      {"?t=" + platform::text::Base64UrlEncode(token), true},
      {"?t=" + std::string("6C6D2F546F6B2B397E616263646566"), true},  // hex of its first bytes
      {"?piece=abcdef12", true},                                      // 8 of its characters
      {"?piece=abcdef1", false},
      {"?q=version", false},
  };
  for (const auto& [query, asked] : cases) {
    Tools tools("n\n");
    tools.MaskToken(token);
    auto got = tools.Call("check_http_get", nlohmann::json{{"url", server.Url("/x") + query}}.dump());
    if (asked) {
      EXPECT_EQ(got.error().text(), "user skipped") << query;
      EXPECT_NE(tools.out.str().find("  type: check_http_get\n"), std::string::npos) << query;
    } else {
      ASSERT_TRUE(got.ok()) << query << ": " << got.error().text();
      EXPECT_EQ((*got)["status"], 200);
    }
  }
  EXPECT_EQ(server.request_count(), 2u) << "a URL with the token was fetched unasked";

  // A page that quotes the token where the preview's cut falls.
  server.Respond("GET", "/echo", FakeResponse::Text(std::string(490, 'e') + token + std::string(5000, 'f')));
  Tools tools;
  tools.MaskToken(token);
  auto echo = tools.Call("check_http_get", nlohmann::json{{"url", server.Url("/echo")}}.dump());
  ASSERT_TRUE(echo.ok()) << echo.error().text();
  EXPECT_EQ((*echo)["body_preview"], std::string(490, 'e') + "(redacted)");
}

// A file of a running process is read only once the person approved it;
// a decline is the model's answer.
TEST(ToolSetTest, ReadFileAsksBeforeAProcessFile) {
  TempDir dir;
  ASSERT_EQ(symlink("/proc/self/environ", dir.Join("link").c_str()), 0);
  Tools tools("n\ny\n");
  EXPECT_EQ(tools.Call("read_file", R"({"path":")" + dir.Join("link") + R"("})")->dump(),
            R"({"error":"the person declined to share this file","path":")" + dir.Join("link") + R"("})");
  const std::string asked = tools.out.str();
  EXPECT_NE(asked.find("  type: read_file\n  detail: " + dir.Join("link") + " \xe2\x86\x92 /proc/" +
                       std::to_string(getpid()) + "/environ\n"),
            std::string::npos)
      << asked;
  EXPECT_NE(asked.find("Non-standard action"), std::string::npos);
  auto approved = tools.Call("read_file", R"({"path":"/proc/self/cmdline"})");
  ASSERT_TRUE(approved.ok()) << approved.error().text();
  EXPECT_EQ((*approved)["path"], "/proc/self/cmdline");
  EXPECT_FALSE((*approved)["content"].get<std::string>().empty());
  EXPECT_NE(tools.out.str().find("  detail: /proc/self/cmdline \xe2\x86\x92 /proc/"), std::string::npos);
}

// The model writes home paths as the doctor's own texts do, with "~":
// every tool that takes a path reads a leading "~" as the home, and leaves
// every other path as it is.
TEST(ToolSetTest, ToolsThatTakeAPathReadALeadingTildeAsTheHome) {
  TempDir home;
  home.WriteFile(".bashrc", "export PATH=\"$HOME/.bun/bin:$PATH\"\n");
  home.WriteFile("user/x", "not this one");  // where "~user/x" would lead if it were expanded
  const std::string odd = home.WriteFile("~/odd.txt", "odd");
  std::string up;
  for (int i = 0; i < 40; ++i) up += "../";
  home.WriteFile("bin/README", "");
  const std::string probe = WriteScript(home.Join("bin"), "probe", "echo probed \"$@\"\n");
  ScopedEnv env("HOME", home.path());
  Tools tools("y\n");
  struct Case {
    std::string path;
    std::string answer;  // the result's "content", else its "error"
    bool read;
  } cases[] = {
      {"~/.bashrc", "export PATH=\"$HOME/.bun/bin:$PATH\"\n", true},
      {"~", "is a directory", false},
      {"~/", "is a directory", false},
      {"~user/x", "not found", false},
      {"~/.bashrc.d/missing", "not found", false},
      {odd, "odd", true},                 // a "~" further on is a folder's name
      {up + odd.substr(1), "odd", true},  // a relative path, from the working folder
  };
  for (const Case& c : cases) {
    auto read = tools.Call("read_file", nlohmann::json{{"path", c.path}}.dump());
    ASSERT_TRUE(read.ok()) << c.path << ": " << read.error().text();
    EXPECT_EQ((*read)["path"], c.path);
    EXPECT_EQ((*read)[c.read ? "content" : "error"], c.answer) << c.path;
  }

  auto found = tools.Call("check_binary", R"({"name":"~/bin/probe"})");
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found->dump(), R"({"found":true,"name":"~/bin/probe","path":")" + probe + R"("})");
  // The person is shown, and approves, the program that runs.
  auto spawned = tools.Call("check_spawn", R"({"command":"~/bin/probe","args":["~/x"]})");
  ASSERT_TRUE(spawned.ok()) << spawned.error().text();
  EXPECT_EQ((*spawned)["stdout_tail"], "probed ~/x\n");  // arguments are passed as they are
  EXPECT_NE(tools.out.str().find("  detail: " + probe + " '~/x'\n"), std::string::npos) << tools.out.str();
}

// "~/.ssh/id_rsa" is asked about exactly as the path it stands for; a
// decline answers the model and is kept for the next rounds, an approval
// reads the file.
TEST(ToolSetTest, ReadFileAsksBeforeACredentialFileReachedThroughTheHome) {
  TempDir home;
  const std::string key = home.WriteFile(".ssh/id_rsa", "key text\n");
  ScopedEnv env("HOME", home.path());
  Tools tools("n\nn\ny\n");
  for (const std::string& path : {std::string("~/.ssh/id_rsa"), std::string("~/.ssh/../.ssh/id_rsa")}) {
    auto declined = tools.Call("read_file", nlohmann::json{{"path", path}}.dump());
    ASSERT_TRUE(declined.ok()) << declined.error().text();
    EXPECT_EQ(*declined, (nlohmann::json{{"error", "the person declined to share this file"}, {"path", path}}));
    EXPECT_NE(tools.out.str().find("  detail: " + path + " \xe2\x86\x92 " + key + "\n"), std::string::npos)
        << tools.out.str();
  }
  EXPECT_EQ(tools.context.state->declined_reads(),
            (std::vector<std::string>{"~/.ssh/id_rsa", "~/.ssh/../.ssh/id_rsa"}));
  auto approved = tools.Call("read_file", R"({"path":"~/.ssh/id_rsa"})");
  ASSERT_TRUE(approved.ok()) << approved.error().text();
  EXPECT_EQ((*approved)["content"], "key text\n");
  EXPECT_EQ(tools.context.state->declined_reads().size(), 2u);
}

TEST(ToolSetTest, CheckSpawnRunsPlainProbesAndAsksForTheRest) {
  TempDir bin;
  std::string bun = WriteScript(bin.path(), "bun", "head -c 5000 /dev/zero | tr '\\0' b\necho err >&2\n");
  WriteScript(bin.path(), "node", "kill -9 $$\n");
  std::string rm = WriteScript(bin.path(), "rm", "printf '%s|' \"$@\" > " + bin.Join("rm.args") + "\n");
  std::optional<ScopedEnv> path(std::in_place, "PATH", bin.path() + ":/usr/bin:/bin");
  Tools tools("s\ny\ny\n");
  auto run = tools.Call("check_spawn", R"({"command":"bun","args":["--version"]})");
  ASSERT_TRUE(run.ok()) << run.error().text();
  EXPECT_EQ((*run)["exit_code"], 0);
  EXPECT_EQ((*run)["stdout_tail"], "\xe2\x80\xa6(truncated)\xe2\x80\xa6\n" + std::string(2000, 'b'));
  EXPECT_EQ((*run)["stderr_tail"], "err\n");
  EXPECT_TRUE((*tools.Call("check_spawn", R"({"command":"node","args":["-v"]})"))["exit_code"].is_null());
  EXPECT_TRUE(tools.out.str().empty());  // nothing was asked

  // Anything but a plain probe is asked first, shown as a shell would need
  // it; here the user skips, then approves.
  EXPECT_EQ(tools.Call("check_spawn", R"({"command":"bun","args":["install"]})").error().text(), "user skipped");
  EXPECT_NE(tools.out.str().find("  type: check_spawn\n  detail: bun install\n"), std::string::npos);
  ASSERT_TRUE(tools.Call("check_spawn", R"({"command":"rm","args":["a b","","it's"]})").ok());
  EXPECT_NE(tools.out.str().find("  detail: rm 'a b' '' 'it'\"'\"'s'\n"), std::string::npos) << tools.out.str();
  EXPECT_EQ(platform::testing::ReadFile(bin.Join("rm.args")), "a b||it's|");
  // Refused before anyone is asked: the name would be cut where it runs.
  const size_t shown = tools.out.str().size();
  EXPECT_EQ(tools.Call("check_spawn", R"({"command":"bun\u0000 version"})").error().text(),
            "io: the program name holds a control character");
  EXPECT_EQ(tools.out.str().size(), shown);
  path.reset();
  // A command is one program name, never split into words.
  EXPECT_EQ(tools.Call("check_spawn", R"({"command":"no such program","args":["--version"]})")
                .error()
                .text()
                .rfind("io: ", 0),
            0u);
}

// The limit is a span of time, and the probe must have started its
// grandchild before it passes: the limit grows until it has (a starved
// machine may need more than the first), and what is checked is that the
// grandchild is gone afterwards.
TEST(ToolSetTest, CheckSpawnKillsTheProbeAndWhatItStartedAtItsLimit) {
  TempDir dir;
  std::string pidfile = dir.Join("grandchild.pid");
  std::string hang = WriteScript(
      dir.path(), "hang", "sleep 300 &\necho $! > " + pidfile + ".tmp\nmv " + pidfile + ".tmp " + pidfile + "\nwait\n");
  pid_t grandchild = 0;
  for (auto limit = std::chrono::milliseconds(300); grandchild == 0 && limit <= std::chrono::seconds(40); limit *= 4) {
    Tools tools("y\n");
    tools.context.limits.spawn = limit;
    tools.list = MakeRepairTools(tools.context);
    auto run = tools.Call("check_spawn", R"({"command":")" + hang + R"(","args":["--help"]})");
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error().text(), "timeout after " + checks::LimitText(limit));
    std::ifstream(pidfile) >> grandchild;
  }
  ASSERT_GT(grandchild, 0) << "the probe never started its grandchild before its limit";
  EXPECT_TRUE(lumora_doctor::testing::ProcessEnds(grandchild)) << "the grandchild outlived the probe's limit";
}

TEST(ToolSetTest, PathBinaryHttpAndProgress) {
  EXPECT_EQ(SplitPathKeepingEmpty(""), std::vector<std::string>{""});
  EXPECT_EQ(SplitPathKeepingEmpty(":/a::/b:"), (std::vector<std::string>{"", "/a", "", "/b", ""}));

  Tools tools;
  auto missing = tools.Call("check_binary", R"({"name":"surely-not-installed-xyz","extra":true})");
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing->dump(), R"({"found":false,"name":"surely-not-installed-xyz","path":null})");
  EXPECT_EQ(tools.Call("check_binary", "{}").error().text(), "missing field `name`");

  FakeHttpServer server;
  server.Respond("GET", "/missing", FakeResponse::Text("<h1>not here</h1>", 404));
  server.Respond("GET", "/big", FakeResponse::Text(std::string(2 << 20, 'x')));
  server.Respond("GET", "/latin1",
                 FakeResponse{200, {}, "caf\xe9"}.WithHeader("Content-Type", "text/plain; charset=ISO-8859-1"));
  auto page = tools.Call("check_http_get", R"({"url":")" + server.Url("/missing") + R"("})");
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(page->dump(), R"({"body_preview":"<h1>not here</h1>","ok":false,"status":404})");
  EXPECT_EQ((*tools.Call("check_http_get", R"({"url":")" + server.Url("/big") + R"("})"))["body_preview"],
            std::string(500, 'x'));
  EXPECT_EQ(tools.Call("check_http_get", R"({"url":"ftp://x"})").error().text().rfind("http: ", 0), 0u);
  EXPECT_EQ((*tools.Call("check_http_get", R"({"url":")" + server.Url("/latin1") + R"("})"))["body_preview"],
            "caf\xc3\xa9");

  ASSERT_TRUE(tools.Call("summarize_progress", R"({"done":false,"status":"one"})").ok());
  ASSERT_TRUE(tools.Call("summarize_progress", R"([true,"two","reboot"])").ok());
  auto progress = tools.context.state->progress();
  ASSERT_TRUE(progress.has_value());
  EXPECT_TRUE(progress->done);
  EXPECT_EQ(progress->status, "two");
  EXPECT_EQ(progress->next_steps, "reboot");
}

TEST(ToolSetTest, RunInstallCmdBlocksAsksCountsAndRuns) {
  Tools tools("\ny\nq\n");
  auto blocked = tools.Call("run_install_cmd", R"({"command_line":"rm -rf / ","reason":"r"})");
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().text(), "command blocked: hard-blocked pattern (`rm -rf /` variant)");
  EXPECT_TRUE(blocked.error().Is(kCommandBlockedCode));
  EXPECT_TRUE(tools.out.str().empty());

  auto run = tools.Call("run_install_cmd",
                        R"({"command_line":"echo x; head -c 10000 /dev/zero | tr '\\0' c","reason":"r","shell":"sh"})");
  // Shell control characters make it non-standard: Enter does not approve it.
  EXPECT_EQ(run.error().text(), "user skipped");
  EXPECT_EQ(tools.context.state->side_effects(), 0u);

  run = tools.Call("run_install_cmd",
                   R"({"command_line":"echo x; head -c 10000 /dev/zero | tr '\\0' c","reason":"r","shell":null})");
  ASSERT_TRUE(run.ok()) << run.error().text();
  EXPECT_EQ(tools.context.state->side_effects(), 1u);
  EXPECT_EQ((*run)["stdout_tail"], "\xe2\x80\xa6(truncated)\xe2\x80\xa6\n" + std::string(4000, 'c'));
  EXPECT_EQ((*run)["exit_code"], 0);

  EXPECT_EQ(tools.Call("run_install_cmd", R"({"command_line":"brew install x","reason":"r"})").error().text(),
            "user quit");
  EXPECT_TRUE(tools.context.state->quit_requested());
  EXPECT_EQ(tools.context.state->side_effects(), 1u);
}

// A command that names a credential file is asked about as a read of it:
// an explicit "y", a note naming the file; its output is masked by that
// file's rules. Ordinary commands are asked and answered as before.
TEST(ToolSetTest, CommandsThatNameACredentialFileAreAskedAndMaskedLikeAReadOfIt) {
  TempDir home;
  const std::string pgpass = home.WriteFile(".pgpass", "db.example:5432:*:app:pg-s3cret\n");
  home.WriteFile("package.json", "{\"name\": \"app\", \"time\": \"10:00:02:a:b\"}\n");
  ScopedEnv env("HOME", home.path());
  const std::string note =
      "  note: names a credential file, which can hold keys, tokens and passwords: ~/.pgpass; its output is masked\n";
  struct Case {
    std::string tool;
    std::string args;
    std::string answer;
    std::string asked;  // the start of the block after the blank line
    std::string stdout_tail;
  } cases[] = {
      {"run_install_cmd", R"({"command_line":"cat ~/.pgpass","reason":"look"})", "y\n",
       "\xe2\x9a\xa0  Non-standard action \xe2\x80\x94 extra confirmation required  \xe2\x9a\xa0\n  type: "
       "run_install_cmd\n  detail: cat ~/.pgpass\n" +
           note + "  reason: look\n",
       "db.example:5432:*:app:<redacted>\n"},
      // Whitelisted, but naming the file: Enter does not approve it.
      {"run_install_cmd", R"({"command_line":"echo ~/.pgpass","reason":"look"})", "\n",
       "\xe2\x9a\xa0  Non-standard action", ""},
      {"check_spawn", nlohmann::json{{"command", "cat"}, {"args", {pgpass}}}.dump(), "y\n",
       "\xe2\x9a\xa0  Non-standard action \xe2\x80\x94 extra confirmation required  \xe2\x9a\xa0\n  type: "
       "check_spawn\n  detail: cat " +
           pgpass + "\n  note: names a credential file, which can hold keys, tokens and passwords: " + pgpass +
           "; its output is masked\n",
       "db.example:5432:*:app:<redacted>\n"},
      // Ordinary commands: the same questions as ever, their output whole.
      {"run_install_cmd", R"({"command_line":"cat ~/package.json","reason":"look"})", "y\n",
       "\xe2\x9a\xa0  Non-standard action \xe2\x80\x94 extra confirmation required  \xe2\x9a\xa0\n  type: "
       "run_install_cmd\n  detail: cat ~/package.json\n  reason: look\n",
       "{\"name\": \"app\", \"time\": \"10:00:02:a:b\"}\n"},
      {"run_install_cmd", R"({"command_line":"echo db:5432:x:y:z","reason":"say"})", "\n",
       "Action requested\n  type: run_install_cmd\n  detail: echo db:5432:x:y:z\n  reason: say\n", "db:5432:x:y:z\n"},
  };
  for (const Case& c : cases) {
    Tools tools(c.answer);
    tools.MaskToken("lm-0123456789abcdef0123");
    auto run = tools.Call(c.tool, c.args);
    const std::string asked = tools.out.str();
    EXPECT_EQ(asked.rfind("\n" + c.asked, 0), 0u) << asked;
    if (c.stdout_tail.empty()) {
      EXPECT_FALSE(run.ok()) << c.args;
      continue;
    }
    ASSERT_TRUE(run.ok()) << c.args << ": " << run.error().text();
    EXPECT_EQ((*run)["stdout_tail"], c.stdout_tail) << c.args;
  }
}

// The question promises masking for what the doctor could read of the
// files a command names, and says which ones it could not read.
TEST(ToolSetTest, TheQuestionNamesTheCredentialFilesTheDoctorCannotRead) {
  TempDir home;
  home.WriteFile(".pgpass", "db.example:5432:*:app:pg-s3cret\n");
  ScopedEnv env("HOME", home.path());
  const std::string lead = "  note: names ";
  struct Case {
    std::string command_line;
    std::string note;
  } cases[] = {
      {"cat ~/.pgpass",
       "a credential file, which can hold keys, tokens and passwords: ~/.pgpass; its output is masked"},
      {"cat /nonexistent/.pgpass",
       "a credential file, which can hold keys, tokens and passwords: /nonexistent/.pgpass; the doctor cannot read it, "
       "so the "
       "output may show what it holds"},
      {"cat ~/.pgpass ~/.netrc",
       "credential files, which can hold keys, tokens and passwords: ~/.pgpass, ~/.netrc; its output is masked, but "
       "the doctor cannot read ~/.netrc, so the output may show what it holds"},
      {"cat ~/.netrc ~/.ssh/id_rsa",
       "credential files, which can hold keys, tokens and passwords: ~/.netrc, ~/.ssh/id_rsa; the doctor cannot read "
       "them, so the output may show what they hold"},
  };
  for (const Case& c : cases) {
    Tools tools("n\n");
    tools.MaskToken("lm-0123456789abcdef0123");
    auto run =
        tools.Call("run_install_cmd", nlohmann::json{{"command_line", c.command_line}, {"reason", "look"}}.dump());
    EXPECT_FALSE(run.ok());
    EXPECT_NE(tools.out.str().find(lead + c.note + "\n"), std::string::npos) << tools.out.str();
  }
}

// Each call's step names what it reads, fetches or runs, made visible and
// masked; a declined read is noted. Off a terminal, the log has them all.
TEST(ToolSetTest, StepsNameWhatEachCallReadsAndADeclineIsLogged) {
  TempDir home;
  home.WriteFile(".bashrc", "export A=1\n");
  home.WriteFile(".netrc", "machine x login me password pw\n");
  ScopedEnv env("HOME", home.path());
  const std::string log_path = home.Join("session.log");
  std::ostringstream shown;
  {
    console::SessionLog log(open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    console::Console console(shown, log, console::Styler(false));
    ToolLine line(console);
    Tools tools("n\n");
    tools.context.console = &console;
    tools.context.line = &line;
    tools.MaskToken("lm-0123456789abcdef0123");
    for (const auto& [tool, args] : std::vector<std::pair<std::string, std::string>>{
             {"read_file", R"({"path":"~/.bashrc"})"},
             {"read_file", R"({"path":"~/.netrc"})"},
             {"read_file", R"({"path":"~/odd\u001b]0;x\u0007name"})"},
             {"check_binary", R"({"name":"codex"})"},
             {"check_spawn", R"({"command":"git","args":["--version"]})"},
             {"check_http_get", R"({"url":"http://me:pa55w0rd@127.0.0.1:1/x?t=lm-0123456789abcdef0123"})"},
             {"get_path_env", "{}"},
             {"summarize_progress", R"({"done":false,"status":"s"})"},
         }) {
      (void)tools.Call(tool, args);
    }
  }
  EXPECT_EQ(platform::testing::ReadFile(log_path),
            "step: reading ~/.bashrc\n"
            "step: reading ~/.netrc\n"
            "  declined: ~/.netrc was not shared with the model\n"
            "step: reading ~/odd\\x1b]0;x\\x07name\n"
            "step: looking for codex\n"
            "step: running git --version\n"
            "step: fetching http://<redacted>@127.0.0.1:1/x?t=(redacted)\n"
            "step: looking at PATH\n"
            "step: recording progress\n");
}

}  // namespace
}  // namespace lumora_doctor::repair::tools
