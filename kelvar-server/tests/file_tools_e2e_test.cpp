// Drives the built kelvar-server through turns in which the fake model uses
// the file tools on names in several scripts and on a workspace whose files
// grep must read whole (a one-line JSON file of megabytes, a minified
// bundle, a pack file), and checks what the model is sent back, what another
// program finds on disk, and that ordinary answers stay as they were.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kelvar-server/testing/e2e_support.h"

namespace kelvar_server {
namespace {

using namespace e2e;  // NOLINT: the shared host helpers
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

class FileToolsE2E : public HostTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Launch());
    ASSERT_NO_FATAL_FAILURE(Initialize(InitializeParams()));
  }

  // Runs one turn in which the model asks for the calls of each step in
  // turn, then ends; returns the tool answers the model was sent, by call id.
  std::map<std::string, std::string> RunCalls(const std::vector<std::vector<ChatToolCall>>& steps) {
    const size_t first = model_.request_count();
    for (const auto& step : steps) model_.Enqueue("POST", kChatPath, ChatToolCallsAnswer(step));
    model_.Enqueue("POST", kChatPath, ChatTextAnswer("done"));
    Turn turn = OpenAndRun("resumeSession", "files", "go");
    EXPECT_EQ(turn.status, "completed");
    std::map<std::string, std::string> answers;
    const size_t last = first + steps.size();
    if (model_.request_count() <= last) {
      ADD_FAILURE() << "the model was not asked again: " << json(turn.events).dump();
      return answers;
    }
    for (const json& message : SentMessages(last)) {
      if (message.value("role", "") == "tool") answers[message["tool_call_id"]] = message["content"];
    }
    return answers;
  }

  std::vector<std::string> Names(const std::string& relative) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(workspace_.Join(relative))) {
      names.push_back(entry.path().filename());
    }
    return names;
  }
};

ChatToolCall Write(const std::string& id, const std::string& path, const std::string& content) {
  return {id, "file_write", json({{"path", path}, {"content", content}}).dump()};
}

// Names as a model writes them (composed), and the same in decomposed form.
const std::string kCafe = "caf\u00E9.py";
const std::string kCafeNfd = "cafe\u0301.py";
const std::string kDonnees = "donn\u00E9es/\u00E9t\u00E9.csv";
const std::string kDonneesNfd = "donne\u0301es/e\u0301te\u0301.csv";
const std::string kHangul = "\uD55C\uAE00.txt";
const std::string kKana = "\u30C0\u30A6\u30F3\u30ED\u30FC\u30C9/\u30E1\u30E2.txt";

// A file the model creates is on disk under the very bytes it sent, so the
// shell finds it in the same turn; every file tool finds it again in either
// form, and finds a file stored decomposed (unpacked from a Mac archive, say)
// under its composed name.
TEST_F(FileToolsE2E, NewFilesGetTheNameTheModelWroteAndAreFoundByEveryTool) {
  workspace_.WriteFile("re\u0301sume\u0301.md", "stored decomposed\n");
  auto answers = RunCalls({
      {Write("w1", kCafe, "print('ok')\n"), Write("w2", kDonnees, "a,b\n"), Write("w3", kHangul, "hangul\n"),
       Write("w4", kKana, "kana\n")},
      {{"sh", "shell_exec",
        json({{"action", "run"},
              {"command", "cat '" + kCafe + "' '" + kDonnees + "' '" + kHangul + "' '" + kKana + "'"}})
            .dump()},
       // A folder asked for in the other form is the one the shell runs in.
       {"sh2", "shell_exec",
        json({{"action", "run"}, {"command", "cat \u00E9t\u00E9.csv"}, {"cwd", "donne\u0301es"}}).dump()}},
      {{"r1", "file_read", json({{"path", kCafeNfd}}).dump()},
       {"e1", "file_edit", json({{"path", kDonneesNfd}, {"old_str", "a"}, {"new_str", "A"}}).dump()},
       {"g1", "file_grep", json({{"pattern", "^(print|hangul|kana|stored)"}}).dump()},
       {"r2", "file_read", json({{"path", "r\u00E9sum\u00E9.md"}}).dump()}},
      // After the edit, whose temporary file a listing beside it could see.
      {{"l1", "file_list", json({{"dir", "donne\u0301es"}}).dump()}},
  });
  EXPECT_EQ(answers["w1"], "Saved file: " + kCafe);
  EXPECT_EQ(answers["w2"], "Saved file: " + kDonnees);
  EXPECT_THAT(answers["sh"], HasSubstr("print('ok')\na,b\nhangul\nkana\n"));
  EXPECT_EQ(answers["sh2"], "a,b\n");
  EXPECT_EQ(answers["r1"], "print('ok')\n");
  EXPECT_EQ(answers["e1"], "Updated file: " + kDonnees);
  EXPECT_EQ(answers["l1"], "\u00E9t\u00E9.csv");
  // grep names a file as it is stored, so the shell finds it by that name.
  EXPECT_EQ(answers["g1"], kCafe + ":1:print('ok')\nre\u0301sume\u0301.md:1:stored decomposed\n" + kKana + ":1:kana\n" +
                               kHangul + ":1:hangul");
  EXPECT_EQ(answers["r2"], "stored decomposed\n");

  EXPECT_EQ(ReadFile(workspace_.Join(kDonnees)), "A,b\n");
  EXPECT_THAT(Names(""), UnorderedElementsAre(kCafe, "donn\u00E9es", kHangul, "\u30C0\u30A6\u30F3\u30ED\u30FC\u30C9",
                                              "re\u0301sume\u0301.md"));
  EXPECT_THAT(Names("donn\u00E9es"), UnorderedElementsAre("\u00E9t\u00E9.csv"));
}

// Every line is searched whatever its length, and a pack file that matches
// is one line, as grep says it; the answers of an ordinary tree are as they
// were.
TEST_F(FileToolsE2E, GrepSearchesEveryLineAndReportsBinaryFiles) {
  workspace_.WriteFile("src/main.c", "#include <stdio.h>\nint main(void) {\n  puts(\"needle\");\n}\n");
  workspace_.WriteFile("README.md", "Find the needle.\n");
  std::string big = R"({"items":[)";
  while (big.size() < (size_t{5} << 20)) big += R"({"id":1,"name":"item"},)";
  big += "{}]}";
  const size_t at = 3'000'000;
  big.insert(at, R"("needle":true,)");
  workspace_.WriteFile("data/big.json", big);
  workspace_.WriteFile("dist/app.min.js", "var a=" + std::string(100'000, '1') + ";\nneedle();\n");
  workspace_.WriteFile(".git/objects/pack/pack-1.pack", std::string("PACK\0\0\0\x02", 8) + "\x01needle\x7f\n");

  auto answers = RunCalls({{
      {"g1", "file_grep", json({{"pattern", "needle"}}).dump()},
      {"g2", "file_grep", json({{"pattern", "zzz"}}).dump()},
      {"g3", "file_grep", json({{"dir", "src"}, {"pattern", "main|puts"}}).dump()},
      {"g4", "file_grep", json({{"pattern", "\"id\":1.*zzz"}}).dump()},
  }});
  // The piece starts 256 bytes before the match (at + 1); the note counts from 1.
  EXPECT_EQ(answers["g1"],
            "Binary file .git/objects/pack/pack-1.pack matches\n"
            "README.md:1:Find the needle.\n"
            "data/big.json:1:[line cut: only bytes " +
                std::to_string(at - 254) + " to " + std::to_string(at - 255 + 2048) + " of its " +
                std::to_string(big.size()) + " are shown] " + big.substr(at - 255, 2048) +
                "\n"
                "dist/app.min.js:2:needle();\n"
                "src/main.c:3:  puts(\"needle\");");
  EXPECT_EQ(answers["g2"], "(no matches found)");
  EXPECT_EQ(answers["g3"], "main.c:2:int main(void) {\nmain.c:3:  puts(\"needle\");");
  EXPECT_EQ(answers["g4"], "[not searched whole: data/big.json: line 1 is " + std::to_string(big.size()) +
                               " bytes long and was searched in overlapping pieces of 1048576 bytes: a match longer "
                               "than 262144 bytes in it would not be found]\n"
                               "(no matches found in what was searched)");
}

// A workspace reached through a link (a home moved by a dotfiles manager, a
// project folder linked into place) is searched like any other.
TEST_F(FileToolsE2E, GrepSearchesAWorkspaceGivenThroughALink) {
  workspace_.WriteFile("src/a.py", "needle = 1\n");
  const std::string link = sessions_.Join("workspace-link");
  ASSERT_EQ(::symlink(workspace_.path().c_str(), link.c_str()), 0);
  ASSERT_NO_FATAL_FAILURE(Launch());
  json params = InitializeParams();
  params["workspaceDir"] = link;
  ASSERT_NO_FATAL_FAILURE(Initialize(params));

  auto answers = RunCalls({{
      {"g1", "file_grep", json({{"pattern", "needle"}}).dump()},
      {"g2", "file_grep", json({{"dir", "src"}, {"pattern", "needle"}}).dump()},
      {"g3", "file_grep", json({{"pattern", "zzz"}}).dump()},
  }});
  EXPECT_EQ(answers["g1"], "src/a.py:1:needle = 1");
  EXPECT_EQ(answers["g2"], "a.py:1:needle = 1");
  EXPECT_EQ(answers["g3"], "(no matches found)");
}

}  // namespace
}  // namespace kelvar_server
