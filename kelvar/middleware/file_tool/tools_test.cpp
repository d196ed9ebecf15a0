/*
 * Tests the file tools end to end through the middleware. Each test writes files into a temporary
 * workspace, configures the middleware over the fixture's provider (or one with a canned grep
 * answer), and calls tools by name. It compares result and error text exactly. The cases cover
 * registration and schemas, argument errors that leave files untouched, how written paths are
 * shown, and the read and edit size bounds on sparse files. They also cover secret masking before
 * read and grep cut anything, and the notes grep puts before its lines.
 */
#include "kelvar/middleware/file_tool/tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fennix/fileprovider/local_file_provider.h"
#include "fennix/fileprovider/testing/forwarding_provider.h"
#include "kelvar/middleware/file_tool/middleware.h"
#include "kelvar/testing/tool_fixture.h"
#include "kelvar/tool/registry.h"
#include "platform/fs/files.h"
#include "platform/testing/program.h"
#include "platform/text/known_secrets.h"

namespace kelvar::middleware::file_tool {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The shared workspace fixture with a few files in it.
class FileToolTest : public kelvar::testing::WorkspaceToolTest {
 protected:
  FileToolTest() {
    dir_.WriteFile("notes/a.txt", "alpha\n has x\nnox\n");
    dir_.WriteFile("notes/b.txt", "beta\n");
    ::mkdir(dir_.Join("empty").c_str(), 0755);
  }

  // Always sets the fixture's files_ as provider, so a test passes only names, descriptions or
  // secrets. An error from Create is returned instead of configuring.
  platform::Status Configure(Config cfg = {}) {
    cfg.provider = files_;
    auto mw = Middleware::Create(std::move(cfg));
    if (!mw.ok()) return mw.error();
    return WorkspaceToolTest::Configure(**mw);
  }

  // Every call also checks that no tool sets metadata on its result.
  core::ToolResult Call(std::string_view name, std::string_view args_json) {
    core::ToolResult result = WorkspaceToolTest::Call(name, args_json);
    EXPECT_EQ(result.metadata, nullptr);
    return result;
  }

  // Reads straight from disk, not through the tools. "<missing>" marks an absent or unreadable
  // file, so a refused write can be told apart from an empty one.
  std::string FileText(std::string_view relative) {
    auto text = platform::fs::ReadFile(dir_.Join(relative));
    return text.ok() ? *text : "<missing>";
  }
};

// The three failures come from three places: Create without a provider, ConfigureTools with a null
// run context, and the workspace lookup for a blank workspace_dir.
TEST_F(FileToolTest, CreateAndStepErrors) {
  EXPECT_EQ(Middleware::Create({}).error().text(), "filetool: Provider is required");
  step_.run_context = nullptr;
  EXPECT_EQ(Configure().error().text(), "filetool: step context is required");
  step_.run_context = &run_;
  run_.workspace_dir = " ";
  EXPECT_EQ(Configure().error().text(), "workspace_dir is required");
}

TEST_F(FileToolTest, RegistersFiveToolsWithTheirSchemas) {
  ASSERT_TRUE(Configure().ok());
  EXPECT_THAT(registry_->Names(), ElementsAre("file_read", "file_write", "file_edit", "file_list", "file_grep"));
  EXPECT_EQ(registry_->Lookup("file_list")->Description(), "List files in a directory inside the current workspace.");
  const json path = {{"type", "string"}, {"description", std::string(kPathDescription)}};
  EXPECT_EQ(registry_->Lookup("file_edit")->Parameters(),
            json({{"type", "object"},
                  {"properties",
                   {{"path", path},
                    {"old_str", {{"type", "string"}, {"description", "The first matching string to replace."}}},
                    {"new_str", {{"type", "string"}, {"description", "Replacement string."}}}}},
                  {"required", {"path", "old_str", "new_str"}}}));
  // file_list has no required argument, so its schema has no "required" key at all rather than an
  // empty list.
  json list = registry_->Lookup("file_list")->Parameters();
  EXPECT_FALSE(list.contains("required")) << list.dump();
  EXPECT_EQ(registry_->Lookup("file_grep")->Parameters()["required"], json::array({"pattern"}));

  // Configured names replace the defaults; blank ones do not.
  ASSERT_TRUE(Configure({.read_tool_name = "cat", .grep_tool_name = "  "}).ok());
  // Only the read name changed; the blank grep name fell back to file_grep, and the order of
  // registration is kept.
  EXPECT_THAT(registry_->Names(), ElementsAre("cat", "file_write", "file_edit", "file_list", "file_grep"));
  // A blank path passes argument parsing and is refused by the handler. A missing path is refused
  // earlier, by the parser. Both messages carry the configured name "cat".
  EXPECT_EQ(Call("cat", R"({"path":" "})").error, "cat: path is required");
  EXPECT_EQ(Call("cat", "{}").error, R"(cat: missing required argument "path"; the arguments are: path (required))");
}

TEST_F(FileToolTest, AnswersAndErrors) {
  ASSERT_TRUE(Configure().ok());
  const std::string abs = dir_.path();
  // Each case gives the tool, its JSON arguments, and the exact result and error. abs is the
  // workspace's absolute path, which the edit error names in full.
  struct Case {
    std::string name, tool, args, result, error;
  } cases[] = {
      {"read relative", "file_read", R"({"path":"notes/a.txt"})", "alpha\n has x\nnox\n", ""},
      {"read absolute", "file_read", R"({"path":"/etc/hosts"})", "",
       "file_read error: absolute paths are not allowed inside workspace: /etc/hosts"},
      {"read escaping", "file_read", R"({"path":"../x"})", "", "file_read error: path escapes workspace: ../x"},
      {"read no path", "file_read", "{}", "",
       R"(file_read: missing required argument "path"; the arguments are: path (required))"},
      {"read blank path", "file_read", R"({"path":"  "})", "", "file_read: path is required"},
      {"read bad args", "file_read", R"({"path":5})", "",
       R"(file_read: argument "path" takes a string, not the number 5)"},
      {"edit blank path", "file_edit", R"({"path":"","old_str":"a","new_str":"b"})", "", "file_edit: path is required"},
      {"edit absent text", "file_edit", R"({"path":"notes/b.txt","old_str":"zzz","new_str":"y"})", "",
       "file_edit error: string not found in file: " + abs + "/notes/b.txt"},
      {"list root", "file_list", "{}", "empty\nnotes", ""},
      {"list dir", "file_list", R"({"dir":" notes "})", "a.txt\nb.txt", ""},
      {"list empty", "file_list", R"({"dir":"empty"})", "(empty directory)", ""},
      {"grep blank pattern", "file_grep", R"({"pattern":"  "})", "", "file_grep: pattern is required"},
      {"grep keeps blanks", "file_grep", R"({"pattern":" x"})", "notes/a.txt:2: has x", ""},
      {"grep dir", "file_grep", R"({"dir":"notes","pattern":"^b"})", "b.txt:1:beta", ""},
      {"grep one file", "file_grep", R"({"dir":"notes/a.txt","pattern":"x$"})", "a.txt:2: has x\na.txt:3:nox", ""},
      {"grep two hits", "file_grep", R"({"pattern":"x$"})", "notes/a.txt:2: has x\nnotes/a.txt:3:nox", ""},
      {"grep no match", "file_grep", R"({"pattern":"omega"})", "(no matches found)", ""},
      {"grep bad pattern", "file_grep", R"({"pattern":"("})", "", "file_grep error: missing ): ("},
  };
  // The result's name must be the tool called, for errors as well as answers.
  for (const Case& c : cases) {
    core::ToolResult got = Call(c.tool, c.args);
    EXPECT_EQ(got.result, c.result) << c.name;
    EXPECT_EQ(got.error, c.error) << c.name;
    EXPECT_EQ(got.name, c.tool) << c.name;
  }
  // The text of a missing directory's error comes from the system, so only its prefix and cause
  // are checked.
  core::ToolResult missing = Call("file_list", R"({"dir":"nowhere"})");
  EXPECT_THAT(missing.error, StartsWith("file_list error: "));
  EXPECT_THAT(missing.error, HasSubstr("no such file or directory"));
}

TEST_F(FileToolTest, CallsTheToolsCannotCarryOutAreRefusedAndChangeNothing) {
  ASSERT_TRUE(Configure().ok());
  // The suffix the argument parser adds to every edit argument error, listing the arguments in
  // their declared order.
  const std::string edit_args = "; the arguments are: path (required), old_str (required), new_str (required)";
  struct Case {
    std::string name, tool, args, error;
  } cases[] = {
      {"names other models use", "file_edit", R"({"path":"notes/a.txt","old_string":"alpha","new_string":"A"})",
       R"(file_edit: unknown arguments "new_string", "old_string"; missing required arguments "old_str", "new_str")" +
           edit_args},
      {"edit with only a path", "file_edit", R"({"path":"notes/a.txt"})",
       R"(file_edit: missing required arguments "old_str", "new_str")" + edit_args},
      {"old text without new text", "file_edit", R"({"path":"notes/a.txt","old_str":"alpha"})",
       R"(file_edit: missing required argument "new_str")" + edit_args},
      {"new text null", "file_edit", R"({"path":"notes/a.txt","old_str":"alpha","new_str":null})",
       R"(file_edit: missing required argument "new_str")" + edit_args},
      {"write without content", "file_write", R"({"path":"notes/new.txt"})",
       R"(file_write: missing required argument "content"; the arguments are: path (required), content (required))"},
      {"write with text for content", "file_write", R"({"path":"notes/new.txt","text":"x"})",
       R"(file_write: unknown argument "text"; missing required argument "content"; the arguments are: )"
       R"(path (required), content (required))"},
      {"read with a line range", "file_read", R"({"path":"notes/a.txt","limit":1})",
       R"(file_read: unknown argument "limit"; the arguments are: path (required))"},
      {"list with path for dir", "file_list", R"({"path":"notes"})",
       R"(file_list: unknown argument "path"; the arguments are: dir)"},
      {"grep with path for dir", "file_grep", R"({"path":"notes","pattern":"x"})",
       R"(file_grep: unknown argument "path"; the arguments are: pattern (required), dir)"},
      {"grep without pattern", "file_grep", R"({"dir":"notes"})",
       R"(file_grep: missing required argument "pattern"; the arguments are: pattern (required), dir)"},
  };
  // None of these calls reaches a handler: each result is empty, and the files are checked to be
  // unchanged after the loop.
  for (const Case& c : cases) {
    core::ToolResult got = Call(c.tool, c.args);
    EXPECT_EQ(got.result, "") << c.name;
    EXPECT_EQ(got.error, c.error) << c.name;
  }
  EXPECT_EQ(FileText("notes/a.txt"), "alpha\n has x\nnox\n");
  EXPECT_EQ(FileText("notes/new.txt"), "<missing>");

  // Optional arguments left out or null, and names in another letter case,
  // are ordinary calls.
  EXPECT_EQ(Call("file_list", R"({"dir":null})").result, "empty\nnotes");
  // An empty argument string is taken as a call with no arguments.
  EXPECT_EQ(Call("file_list", "").result, "empty\nnotes");
  EXPECT_EQ(Call("file_grep", R"({"dir":null,"pattern":"^b"})").result, "notes/b.txt:1:beta");
  // "Path" is accepted for the "path" field despite its letter case.
  EXPECT_EQ(Call("file_read", R"({"Path":"notes/b.txt"})").result, "beta\n");
  // An explicit empty new text deletes the old one.
  EXPECT_EQ(Call("file_edit", R"({"path":"notes/a.txt","old_str":"alpha\n","new_str":""})").result,
            "Updated file: notes/a.txt");
  // Removing "alpha\n" with an empty new_str leaves the other two lines as they were.
  EXPECT_EQ(FileText("notes/a.txt"), " has x\nnox\n");
}

TEST_F(FileToolTest, WriteAndEditReportTheWorkspacePath) {
  ASSERT_TRUE(Configure().ok());
  // The path shown is trimmed and cleaned: " a/b/c.txt " shows as a/b/c.txt, and "notes//d.txt"
  // shows as notes/d.txt.
  EXPECT_EQ(Call("file_write", R"({"path":" a/b/c.txt ","content":"one"})").result, "Saved file: a/b/c.txt");
  EXPECT_EQ(FileText("a/b/c.txt"), "one");
  EXPECT_EQ(Call("file_write", R"({"path":"notes//d.txt","content":""})").result, "Saved file: notes/d.txt");
  EXPECT_EQ(FileText("notes/d.txt"), "");
  // "..notes" lies inside the workspace, but its relative form starts with "..", so DisplayPath
  // shows the absolute path instead.
  EXPECT_EQ(Call("file_write", R"({"path":"..notes","content":"x"})").result, "Saved file: " + dir_.Join("..notes"));
  EXPECT_EQ(FileText("..notes"), "x");

  EXPECT_EQ(Call("file_edit", R"({"path":"a/b/c.txt","old_str":"one","new_str":"two"})").result,
            "Updated file: a/b/c.txt");
  EXPECT_EQ(FileText("a/b/c.txt"), "two");
  // An empty old text puts the new one in front.
  EXPECT_EQ(Call("file_edit", R"({"path":"a/b/c.txt","old_str":"","new_str":"> "})").result, "Updated file: a/b/c.txt");
  EXPECT_EQ(FileText("a/b/c.txt"), "> two");
  // The provider refuses "../out.txt"; its message follows "file_write error: ".
  EXPECT_EQ(Call("file_write", R"({"path":"../out.txt","content":"x"})").error,
            "file_write error: path escapes workspace: ../out.txt");
}

TEST_F(FileToolTest, HugeFilesAreReadInPartAndRefusedForEdits) {
  ASSERT_TRUE(Configure().ok());
  // The expected notes below take kMaxReadBytes to be 262144 and kMaxEditBytes to be 16777216.
  const std::string a(kMaxReadBytes, 'a');
  dir_.WriteFile("fits.txt", a);
  // over.txt is one byte past the limit, so the read is cut and the note counts 262144 of 262145
  // bytes.
  dir_.WriteFile("over.txt", a + "b");
  // A three-byte character that would be split by the cut is left out whole.
  dir_.WriteFile("split.txt", a.substr(1) + "\u20ac" + "b");
  // Sparse files: far larger than memory would hold, costing no disk.
  auto sparse = [&](const std::string& name, uint64_t size) {
    dir_.WriteFile(name, "");
    ASSERT_EQ(::truncate(dir_.Join(name).c_str(), static_cast<off_t>(size)), 0);
  };
  // 8 << 30 is 8589934592 bytes, the size the notes and the edit error report.
  const uint64_t huge = uint64_t{8} << 30;
  ASSERT_NO_FATAL_FAILURE(sparse("huge.bin", huge));
  // A file of exactly kMaxEditBytes can be edited and one byte more is refused, so the edit bound
  // is inclusive.
  ASSERT_NO_FATAL_FAILURE(sparse("edit-limit.bin", fennix::fileprovider::kMaxEditBytes));
  ASSERT_NO_FATAL_FAILURE(sparse("edit-over.bin", fennix::fileprovider::kMaxEditBytes + 1));

  EXPECT_EQ(Call("file_read", R"({"path":"fits.txt"})").result, a);
  EXPECT_EQ(Call("file_read", R"({"path":"over.txt"})").result,
            "[file cut: only the first 262144 of its 262145 bytes are shown]\n" + a);
  // split.txt holds 262143 "a", a three-byte euro sign and "b": 262147 bytes. A cut at 262144
  // would keep one byte of the euro sign, so TruncateBytes drops the whole character and 262143
  // bytes are shown.
  EXPECT_EQ(Call("file_read", R"({"path":"split.txt"})").result,
            "[file cut: only the first 262143 of its 262147 bytes are shown]\n" + a.substr(1));
  // Only the head of the 8 GiB sparse file is read. The answer is 262144 zero bytes behind a note
  // with the full size.
  core::ToolResult big = Call("file_read", R"({"path":"huge.bin"})");
  EXPECT_EQ(big.error, "");
  EXPECT_EQ(big.result,
            "[file cut: only the first 262144 of its 8589934592 bytes are shown]\n" + std::string(kMaxReadBytes, '\0'));

  EXPECT_EQ(Call("file_edit", R"({"path":"huge.bin","old_str":"","new_str":"x"})").error,
            "file_edit error: file is too large to edit: " + dir_.Join("huge.bin") +
                " (8589934592 bytes; the limit is 16777216)");
  EXPECT_EQ(Call("file_edit", R"({"path":"edit-over.bin","old_str":"","new_str":"x"})").error,
            "file_edit error: file is too large to edit: " + dir_.Join("edit-over.bin") +
                " (16777217 bytes; the limit is 16777216)");
  // The refused edit of huge.bin left its size as it was.
  struct stat st {};
  ASSERT_EQ(::stat(dir_.Join("huge.bin").c_str(), &st), 0);
  EXPECT_EQ(static_cast<uint64_t>(st.st_size), huge);
  // Inserting "x" at the start of the file at the limit succeeds, and the rest of the file stays
  // as zero bytes.
  EXPECT_EQ(Call("file_edit", R"({"path":"edit-limit.bin","old_str":"","new_str":"x"})").result,
            "Updated file: edit-limit.bin");
  EXPECT_EQ(FileText("edit-limit.bin").substr(0, 2), std::string("x\0", 2));
}

// A secret is masked before the read cuts the file: one the cut would split
// reads "***" in part, never as its first bytes in clear, and the note says
// its count is of the masked text. A file the mask leaves unchanged reads as
// it would with no secret known.
TEST_F(FileToolTest, ReadMasksSecretsBeforeItCuts) {
  auto secrets = std::make_shared<platform::text::KnownSecrets>("***", 8);
  // The key is 16 bytes, and "***" replaces it, so each masked key shortens the text by 13 bytes.
  const std::string key = "sk-cut/key-97531";
  secrets->Add(key);
  ASSERT_TRUE(Configure({.output_secrets = secrets}).ok());
  // The 1 MiB tail makes every case but the last longer than what the read fetches, so those reads
  // are cut.
  const size_t limit = kMaxReadBytes;
  const std::string tail(size_t{1} << 20, 'b');
  // This note is used whenever the shown text differs from the same bytes in clear, so its count
  // is of masked text.
  auto masked_note = [](size_t size) {
    return "[file cut: only the first 262144 bytes of its text, with secrets masked, are shown; the file holds " +
           std::to_string(size) + " bytes]\n";
  };
  struct Case {
    std::string name;
    std::string content;
    std::string shown;
  };
  // "ends at the cut": masking leaves limit−16 "a", "***" and tail, so the cut keeps 13 "b".
  // "across the cut": the key starts 8 bytes before the limit, so after "***" the cut keeps 5 "b".
  // "one byte before": only one byte of room is left, so a single "*" is shown. "escaped": the key
  // with an escaped slash is also masked, and after limit−4 "a" and "***" one "b" fits.
  const std::vector<Case> cases = {
      {"ends at the cut", std::string(limit - key.size(), 'a') + key + tail,
       masked_note(limit + tail.size()) + std::string(limit - key.size(), 'a') + "***" +
           tail.substr(0, key.size() - 3)},
      {"across the cut", std::string(limit - 8, 'a') + key + tail,
       masked_note(limit + 8 + tail.size()) + std::string(limit - 8, 'a') + "***" + "bbbbb"},
      {"one byte before the cut", std::string(limit - 1, 'a') + key + tail,
       masked_note(limit + 15 + tail.size()) + std::string(limit - 1, 'a') + "*"},
      {"escaped across the cut", std::string(limit - 4, 'a') + "sk-cut\\/key-97531" + tail,
       masked_note(limit + 13 + tail.size()) + std::string(limit - 4, 'a') + "***b"},
      {"at the cut", std::string(limit, 'a') + key + tail,
       "[file cut: only the first 262144 of its " + std::to_string(limit + key.size() + tail.size()) +
           " bytes are shown]\n" + std::string(limit, 'a')},
      {"masked to fit", std::string(limit - key.size(), 'a') + key + "bbb",
       std::string(limit - key.size(), 'a') + "***bbb"},
  };
  // "at the cut": the key starts at the limit, so the shown text matches the clear text and the
  // plain note is used. "masked to fit": the file is limit+3 bytes, read whole, and shrinks to
  // limit−10 bytes when masked, so no note appears.
  for (const Case& c : cases) {
    dir_.WriteFile("secret.txt", c.content);
    std::string got = Call("file_read", R"({"path":"secret.txt"})").result;
    // Compared whole, shown in part: a quarter megabyte of "a" helps nobody.
    EXPECT_TRUE(got == c.shown) << c.name << ": " << got.substr(0, 160) << " ... " << got.substr(got.size() - 40);
    // Whatever the case, the key's prefix "sk-" never appears in the answer.
    EXPECT_EQ(got.find("sk-"), std::string::npos) << c.name;
  }
}

// Grep reads each file with the secrets masked before it splits, matches
// and keeps lines: a key split across lines, or between two reads, shows no
// piece; a pattern cannot probe a key's characters; a line the mask shortens
// is measured against the limit as shown.
TEST_F(FileToolTest, GrepMatchesAndKeepsMaskedLines) {
  auto secrets = std::make_shared<platform::text::KnownSecrets>("***", 8);
  const std::string key = "sk-cut/key-97531";
  secrets->Add(key);
  ASSERT_TRUE(Configure({.output_secrets = secrets}).ok());
  auto grep = [&](std::string_view dir, std::string_view pattern) {
    return Call("file_grep", json({{"dir", dir}, {"pattern", pattern}}).dump()).result;
  };
  dir_.WriteFile("s/split.txt", "token = sk-cut/\n  key-97531\nafter\n");
  // In clear, this line is 65545 bytes. Masked, it is 65528 + 3 + 1 = 65532 bytes, under 64 KiB,
  // so it is shown whole rather than as a cut piece.
  const std::string wide = std::string(64 * 1024 - 8, 'a') + key + "z";
  dir_.WriteFile("w/wide.txt", wide + "\n");
  struct Case {
    std::string name;
    std::string dir;
    std::string pattern;
    std::string want;
  };
  // "a pattern probes no key": lines are matched after masking, so "sk-cut" finds nothing.
  const std::vector<Case> cases = {
      {"split across lines", "s", "token", "split.txt:1:token = ***"},
      {"line numbers hold", "s", "after", "split.txt:3:after"},
      {"a pattern probes no key", "s", "sk-cut", "(no matches found)"},
      {"split between reads", "w", "z$", "wide.txt:1:" + std::string(64 * 1024 - 8, 'a') + "***z"},
  };
  for (const Case& c : cases) {
    std::string got = grep(c.dir, c.pattern);
    EXPECT_TRUE(got == c.want) << c.name << ": " << got.substr(0, 200);
    EXPECT_EQ(got.find("sk-"), std::string::npos) << c.name;
  }

  // A long line is masked before a piece of it is cut out: the piece would
  // start inside the key, as counted in clear, and shows none of it.
  const std::string before_key(100'000, 'a');
  // In clear, the line is 200270 bytes; masked, it is 200257, the length the note gives. The piece
  // opens 256 bytes before "needle" in the masked line: 5 "a", "***", then the 248 "b".
  dir_.WriteFile("l/long.txt", before_key + key + std::string(248, 'b') + "needle" + std::string(100'000, 'c') + "\n");
  const std::string piece = grep("l", "needle");
  EXPECT_TRUE(piece.starts_with("long.txt:1:[line cut: only bytes 99996 to 102043 of its 200257 are shown] " +
                                std::string(256 - 248 - 3, 'a') + "***" + std::string(248, 'b') + "needle"))
      << piece.substr(0, 200);
  // Every 4-byte slice of the key is checked to be absent from the piece.
  for (size_t i = 0; i + 4 <= key.size(); ++i) EXPECT_EQ(piece.find(key.substr(i, 4)), std::string::npos) << i;

  // The last line fits the limit only as masked: four lines of 65,014
  // bytes each leave 2,088, and it takes 2,091 in clear, 2,078 masked.
  const std::string line = "x" + std::string(64999, 'c');
  const std::string last = "x" + std::string(2060, 'c') + key;
  std::string kept;
  for (int i = 1; i <= 4; ++i) kept += "budget.txt:" + std::to_string(i) + ":" + line + "\n";
  dir_.WriteFile("b/budget.txt", line + "\n" + line + "\n" + line + "\n" + line + "\n" + last + "\n");
  std::string got = grep("b", "x");
  EXPECT_TRUE(got == kept + "budget.txt:5:x" + std::string(2060, 'c') + "***") << got.substr(0, 120);
  // Without secrets, the last line takes its 2091 bytes in clear and no longer fits the 2088 left,
  // so it is counted as one more match.
  ASSERT_TRUE(Configure().ok());
  EXPECT_TRUE(grep("b", "x").starts_with("[matches cut: the first 4 matching lines are shown, 1 more are not]\n"));
}

// The answer's notes go in front of the lines: how many more matches there
// were, and each file the search could not judge; with such files and no
// match it never answers "(no matches found)".
TEST_F(FileToolTest, GrepNotesWhatItCutAndWhatItCouldNotSearch) {
  // Overrides only Grep, returning the canned matches whatever its arguments, so the handler's
  // formatting is checked by itself.
  class CannedGrep final : public fennix::fileprovider::testing::ForwardingProvider {
   public:
    CannedGrep(const std::string& root, fennix::fileprovider::GrepMatches canned)
        : ForwardingProvider(root), canned_(std::move(canned)) {}
    platform::Result<fennix::fileprovider::GrepMatches> Grep(std::string_view, std::string_view, size_t,
                                                             const platform::text::KnownSecrets*) const override {
      return canned_;
    }

   private:
    fennix::fileprovider::GrepMatches canned_;
  };
  // A realistic reason text for a file that was searched in pieces rather than whole.
  const std::string long_line = "big.json: line 1 is 5242880 bytes long and was searched in overlapping pieces";
  struct Case {
    std::string name;
    fennix::fileprovider::GrepMatches found;
    std::string want;
  };
  // "all notes" fixes the order: the matches-cut note, each unsearched file, the count of more
  // unsearched files, then the lines. A binary match line passes through as given.
  const std::vector<Case> cases = {
      {"nothing", {}, "(no matches found)"},
      {"lines", {.lines = {"a.txt:1:x", "Binary file b.pack matches"}}, "a.txt:1:x\nBinary file b.pack matches"},
      {"nothing in what was searched",
       {.unsearched = {long_line}},
       "[not searched whole: " + long_line + "]\n(no matches found in what was searched)"},
      {"all notes",
       {.lines = {"a.txt:1:x"}, .more = 2, .unsearched = {"b: open: permission denied"}, .more_unsearched = 3},
       "[matches cut: the first 1 matching lines are shown, 2 more are not]\n"
       "[not searched whole: b: open: permission denied]\n[not searched whole: 3 more files]\na.txt:1:x"},
  };
  for (const Case& c : cases) {
    // A fresh middleware for each case, since the canned answer is fixed when the provider is
    // built.
    auto mw = Middleware::Create({.provider = std::make_shared<CannedGrep>(dir_.path(), c.found)});
    ASSERT_TRUE(mw.ok());
    ASSERT_TRUE(WorkspaceToolTest::Configure(**mw).ok());
    EXPECT_EQ(Call("file_grep", R"({"pattern":"x"})").result, c.want) << c.name;
  }
}

// Matching lines are kept up to kMaxReadBytes, and the answer says how many
// more there were, in front, where a preview keeps it.
TEST_F(FileToolTest, GrepKeepsTheFirstMatchesAndCountsTheRest) {
  ASSERT_TRUE(Configure().ok());
  const std::string text(100, 'x');
  std::string content;
  // 4000 lines of 100 "x", each matching "xx".
  for (int i = 0; i < 4000; ++i) content += text + "\n";
  dir_.WriteFile("m.txt", content);
  // Hits "m.txt:<n>:" + text take 109 to 112 bytes with their line feeds:
  // lines 1 to 2350 fill 262,101 of the 262,144 bytes.
  core::ToolResult got = Call("file_grep", R"({"pattern":"xx"})");
  ASSERT_EQ(got.error, "");
  // 1650 = 4000 − 2350 matching lines not shown.
  const std::string note = "[matches cut: the first 2350 matching lines are shown, 1650 more are not]\n";
  ASSERT_THAT(got.result, StartsWith(note + "m.txt:1:" + text + "\nm.txt:2:"));
  EXPECT_THAT(got.result, EndsWith("\nm.txt:2350:" + text));
  // The lines alone stay within kMaxReadBytes; only the note comes on top.
  EXPECT_LE(got.result.size(), note.size() + kMaxReadBytes);

  // Exactly at the limit nothing is cut.
  dir_.WriteFile("m.txt", content.substr(0, 2350 * 101));
  // With only the 2350 lines that fit, no match is left over, so the answer starts with the first
  // hit and has no note.
  got = Call("file_grep", R"({"pattern":"xx"})");
  EXPECT_THAT(got.result, StartsWith("m.txt:1:"));
  EXPECT_THAT(got.result, EndsWith("\nm.txt:2350:" + text));
}

}  // namespace
}  // namespace kelvar::middleware::file_tool
