// End-to-end test of the embedded skill bundle's guides: every command line
// they quote is run as a coding agent would run it (through /bin/sh, with
// `orvel-cli` on the PATH), signed in to a fake platform on 127.0.0.1, and
// must get past the command-line parser: its commands, flags and arguments
// exist. A line that saves output into a .json or .jsonl file must succeed
// and leave a file that parses. The guides' tables of commands and flags
// must name flags that each command's help lists.
//
// Placeholders such as <chart id> get sample values from a table; a guide
// that uses an unknown placeholder fails the test, so the table grows with
// the guides. Addresses other than loopback go to a proxy on 127.0.0.1 that
// refuses them (the document centre has fixed addresses), so nothing leaves
// the machine.

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "orvel-cli/assets/bundle.h"
#include "orvel-cli/testing/fake_device_sign_in.h"
#include "orvel-cli/testing/token_expiry.h"
#include "platform/testing/fake_http_server.h"
#include "platform/testing/program.h"

namespace {

using orvel::testing::ExpiryIn;
using platform::testing::BuiltProgram;
using platform::testing::FakeHttpServer;
using platform::testing::FakeResponse;
using platform::testing::ProgramOptions;
using platform::testing::ProgramResult;
using platform::testing::RecordedRequest;
using platform::testing::RunProgram;
using platform::testing::TempDir;
using platform::testing::WriteScript;

// Texts of the parser's own refusals; a run function's errors are not these.
constexpr const char* kParserErrors[] = {
    "Error: unknown command",        "Error: unknown flag",    "Error: unknown shorthand flag",
    "Error: flag needs an argument", "Error: bad flag syntax", "Error: invalid argument",
    "Error: accepts at most",
};

// Command groups whose names start a command line quoted without the
// "orvel-cli" in front (`auth list_project`).
constexpr const char* kGroups[] = {"auth ", "big_data ", "doc ", "game_operation ", "path ", "skill ", "support "};

bool StartsWithAny(const std::string& s, std::initializer_list<const char*> prefixes) {
  for (const char* p : prefixes) {
    if (s.rfind(p, 0) == 0) return true;
  }
  return false;
}

std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// The line without a shell comment ("  # ...") outside quotes.
std::string StripComment(const std::string& line) {
  char quote = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '#' && i > 0 && (line[i - 1] == ' ' || line[i - 1] == '\t')) {
      return Trim(line.substr(0, i));
    }
  }
  return Trim(line);
}

// Every command line of a Markdown text: lines of fenced blocks that start
// with "orvel-cli ", and code spans that start with it or with a group name.
std::vector<std::string> CommandLines(const std::string& markdown) {
  std::vector<std::string> out;
  std::istringstream in(markdown);
  std::string line;
  bool fenced = false;
  while (std::getline(in, line)) {
    const std::string trimmed = Trim(line);
    if (trimmed.rfind("```", 0) == 0) {
      fenced = !fenced;
      continue;
    }
    if (fenced) {
      if (trimmed.rfind("orvel-cli ", 0) == 0) out.push_back(StripComment(trimmed));
      continue;
    }
    for (size_t open = line.find('`'); open != std::string::npos; open = line.find('`', open)) {
      const size_t close = line.find('`', open + 1);
      if (close == std::string::npos) break;
      const std::string span = line.substr(open + 1, close - open - 1);
      open = close + 1;
      if (span == "orvel-cli ...") continue;  // the notation itself ("commands are written as ...")
      if (span.rfind("orvel-cli ", 0) == 0) {
        out.push_back(span);
      } else if (StartsWithAny(span,
                               {kGroups[0], kGroups[1], kGroups[2], kGroups[3], kGroups[4], kGroups[5], kGroups[6]})) {
        out.push_back("orvel-cli " + span);
      }
    }
  }
  return out;
}

class GuideCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The browser: it follows the redirect at once, so a sign-in whose
    // device route cannot start (another cloud's fixed address) ends fast.
    WriteScript(bin_.path(), "open", R"(#!/usr/bin/env python3
import sys, urllib.parse, urllib.request
q = urllib.parse.parse_qs(urllib.parse.urlparse(sys.argv[1]).query)
target = q["redirect_uri"][0] + "?" + urllib.parse.urlencode({"code": "B1", "state": q["state"][0]})
urllib.request.urlopen(target).read()
)");
    ASSERT_EQ(::symlink(BuiltProgram("orvel-cli").c_str(), bin_.Join("orvel-cli").c_str()), 0);
    server_.Respond("*", "*", FakeResponse::Json(R"({"code":0,"data":{}})"));
    device_.Serve(server_);
    server_.Respond("POST", "/api/orvel_cli/auth/token",
                    FakeResponse::Json(R"({"code":0,"data":{"access_token":"A1","refresh_token":"R1",)"
                                       R"("expires_in":7200,"merchant_id":"4","project_id":"34"}})"));
    server_.Respond("GET", "/api/orvel_cli/list_merchant",
                    FakeResponse::Json(R"({"code":0,"data":[{"id":"4","name":"Shop"}]})"));
    server_.Respond("GET", "/api/orvel_cli/list_project",
                    FakeResponse::Json(R"({"code":0,"data":[{"id":"34","name":"Game"}]})"));
    server_.Respond("GET", "/api/orvel_cli/list_platform",
                    FakeResponse::Json(R"({"code":0,"data":[{"id":"p1","name":"iOS"}]})"));
    server_.Respond(
        "POST", "/api/orvel_cli/game_operation/custom_library/open_api/list",
        FakeResponse::Json(R"({"code":0,"data":{"items":[{"code":"grant","name":"发放道具","return_type":0,)"
                           R"("params":[{"code":"role_id","name":"角色","data_type":"Long"}]}],"total":1}})"));
    proxy_.Respond("*", "*", FakeResponse::Text("no way out", 502));
  }

  // A HOME signed in to the fake (environment "e2e" of cloud aws, which no
  // preset knows) with merchant 4 and project 34 chosen.
  void SignIn(const TempDir& home) const {
    home.WriteFile(".orvel-cli/config.json", R"({"current":{"cloud":"aws","env":"e2e","merchant":"4","project":"34"},)"
                                             R"("clouds":{"aws":{"envs":{"e2e":{"url":")" +
                                                 server_.base_url() +
                                                 R"(","merchants":{"4":{"id":"4","name":"Shop","current_project":"34",)"
                                                 R"("projects":{"34":{"id":"34","name":"Game"}}}}}}}}})");
    const std::string expiry = ExpiryIn(std::chrono::hours(2));
    home.WriteFile(
        ".orvel-cli/auth.json",
        nlohmann::json{{"aws:e2e", {{"access_token", "A0"}, {"refresh_token", "R0"}, {"access_token_expiry", expiry}}}}
            .dump());
  }

  // `line` with its placeholders filled in; "" (and a failure) for one the
  // table does not know.
  std::string Fill(std::string line, const std::string& scratch) const {
    const std::map<std::string, std::string> values = {
        {"<value>", "10001"},
        {"<keyword>", "grant"},
        {"<code>", "grant"},
        {"<chart id>", "12"},
        {"<dashboard id>", "7"},
        {"<st_user_id>", "u-1"},
        {"<uuid>", "doc-1"},
        {"<content>", "refund"},
        {"<platform>", "Unity"},
        {"<merchant id>", "4"},
        {"<project id>", "34"},
        {"<event name>", "login"},
        {"<webhook URL>", server_.Url("/send?key=k1")},
        {"<dir>", scratch},
        {"<your-ai-type>", "claude"},
    };
    for (size_t open = line.find('<'); open != std::string::npos; open = line.find('<', open)) {
      const size_t close = line.find('>', open);
      if (close == std::string::npos) break;
      auto it = values.find(line.substr(open, close - open + 1));
      if (it == values.end()) {
        ADD_FAILURE() << "unknown placeholder " << line.substr(open, close - open + 1) << " in: " << line;
        return "";
      }
      line.replace(open, close - open + 1, it->second);
      open += it->second.size();
    }
    return line;
  }

  TempDir bin_;
  orvel::testing::FakeDeviceSignIn device_;  // before server_, whose handlers use it
  FakeHttpServer server_, proxy_;
};

TEST_F(GuideCommandsTest, EveryQuotedCommandLineIsAccepted) {
  std::set<std::string> lines;
  for (const char* variant : {"codex", "default"}) {
    auto tree = orvel::assets::SkillVariant(variant);
    ASSERT_TRUE(tree.ok());
    for (const auto& entry : tree->Entries()) {
      if (entry.is_dir || !entry.path.ends_with(".md")) continue;
      for (const std::string& line : CommandLines(entry.data)) lines.insert(line);
    }
  }
  ASSERT_GT(lines.size(), 30u);  // the guides hold dozens; an empty harvest is a broken extractor

  for (const std::string& quoted : lines) {
    TempDir home, cwd, scratch;
    SignIn(home);
    std::string line = Fill(quoted, scratch.path());
    if (line.empty()) continue;
    // PATH installation never touches the system's folders here.
    if (line.rfind("orvel-cli path ", 0) == 0 && line.find("--bin-dir") == std::string::npos) {
      line += " --bin-dir " + scratch.path();
    }
    ProgramOptions opts;
    opts.clear_env = true;
    opts.home = home.path();
    opts.cwd = cwd.path();
    opts.env = {{"PATH", bin_.path() + ":/usr/bin:/bin"},
                {"HTTP_PROXY", proxy_.base_url()},
                {"HTTPS_PROXY", proxy_.base_url()},
                {"NO_PROXY", "127.0.0.1"}};
    opts.timeout = std::chrono::seconds(60);
    ProgramResult r = RunProgram("/bin/sh", {"-c", line}, opts);
    for (const char* refusal : kParserErrors) {
      EXPECT_EQ(r.stderr_text.find(refusal), std::string::npos) << quoted << "\n" << r.stderr_text;
    }

    // A line that saves data into a file must leave one a parser reads.
    const size_t redirect = line.rfind("> ");
    if (redirect == std::string::npos) continue;
    const std::string target = Trim(line.substr(redirect + 2));
    const bool lines_of_json = target.ends_with(".jsonl");
    if (!lines_of_json && !target.ends_with(".json")) continue;
    EXPECT_EQ(r.exit_code, 0) << quoted << "\n" << r.stderr_text;
    std::ifstream in(cwd.Join(target));
    std::stringstream text;
    text << in.rdbuf();
    ASSERT_FALSE(text.str().empty()) << quoted;
    if (!lines_of_json) {
      EXPECT_TRUE(nlohmann::json::accept(text.str())) << quoted << "\n" << text.str();
      continue;
    }
    std::istringstream records(text.str());
    for (std::string record; std::getline(records, record);) {
      if (nlohmann::json::parse(record, nullptr, false).is_object()) continue;
      ADD_FAILURE() << quoted << "\nleaves a line that is no JSON object: " << record;
      break;
    }
  }
}

// The tables of the guides ("| `big_data chart_data` | `--id` (required), ... |")
// name flags the command's help lists.
TEST_F(GuideCommandsTest, TablesNameFlagsTheirCommandsHave) {
  auto tree = orvel::assets::SkillVariant("codex");
  ASSERT_TRUE(tree.ok());
  int rows = 0;
  for (const auto& entry : tree->Entries()) {
    if (entry.is_dir || !entry.path.ends_with(".md")) continue;
    std::istringstream in(entry.data);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("| `", 0) != 0) continue;
      const size_t cell_end = line.find(" | ", 1);
      if (cell_end == std::string::npos) continue;
      // The commands of the first cell: "`auth status` / `auth logout`", "`big_data track_scheme` / `metadata`".
      std::vector<std::string> commands;
      const std::string first = line.substr(0, cell_end);
      for (size_t open = first.find('`'); open != std::string::npos; open = first.find('`', open)) {
        const size_t close = first.find('`', open + 1);
        std::string name = first.substr(open + 1, close - open - 1);
        open = close + 1;
        name = name.substr(0, name.find(" <"));
        if (!StartsWithAny(name + " ",
                           {kGroups[0], kGroups[1], kGroups[2], kGroups[3], kGroups[4], kGroups[5], kGroups[6]})) {
          if (commands.empty()) break;
          name = commands.front().substr(0, commands.front().find(' ') + 1) + name;
        }
        commands.push_back(name);
      }
      if (commands.empty()) continue;
      std::vector<std::string> flags;
      const std::string rest = line.substr(cell_end);
      for (size_t at = rest.find("`--"); at != std::string::npos; at = rest.find("`--", at + 1)) {
        const size_t end = rest.find_first_of(" `", at + 3);
        flags.push_back(rest.substr(at + 1, end - at - 1));
      }
      for (const std::string& command : commands) {
        ++rows;
        std::vector<std::string> args;
        std::istringstream words(command);
        for (std::string w; words >> w;) args.push_back(w);
        args.push_back("--help");
        ProgramResult help = RunProgram(BuiltProgram("orvel-cli"), args);
        ASSERT_EQ(help.exit_code, 0) << command << "\n" << help.stderr_text;
        EXPECT_EQ(help.stdout_text.find("Usage:\n  orvel-cli " + command), help.stdout_text.find("Usage:")) << command;
        for (const std::string& flag : flags) {
          EXPECT_NE(help.stdout_text.find(flag + " "), std::string::npos)
              << entry.path << ": " << command << " " << flag;
        }
      }
    }
  }
  EXPECT_GT(rows, 20);
}

}  // namespace
