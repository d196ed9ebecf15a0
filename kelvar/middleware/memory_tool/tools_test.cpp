/*
 * Tests the memory tools as a step sees them: each test configures the middleware over a scratch
 * workspace, writes MEMORY.md or archive files there, calls a tool by name with raw JSON arguments
 * and compares the result and error texts exactly. The fixture fixes the session to s1, so archive
 * files live under session/s1/archive/. The groups cover registration and schemas, argument
 * refusal, search scoring and snippets, the byte cut of get with its read-on note, and secret
 * masking ahead of that cut. They also cover reading in pieces through a provider that refuses
 * whole reads, and the path rules of get.
 */
#include "kelvar/middleware/memory_tool/tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fennix/fileprovider/testing/forwarding_provider.h"
#include "kelvar/middleware/memory_tool/middleware.h"
#include "kelvar/testing/tool_fixture.h"
#include "kelvar/tool/registry.h"
#include "platform/fs/files.h"
#include "platform/testing/program.h"
#include "platform/text/known_secrets.h"

namespace kelvar::middleware::memory_tool {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr std::string_view kArchiveLine1 = R"({"role":"user","parts":[{"type":"text","data":{"text":"first"}}]})";
constexpr std::string_view kArchiveLine3 =
    R"({"role":"assistant","parts":[{"type":"text","data":{"text":"third kiwi"}}]})";

// A workspace, a run in it and the step's registry after ConfigureTools.
class MemoryToolTest : public kelvar::testing::WorkspaceToolTest {
 protected:
  // Session s1 is the one whose archive, session/s1/archive/, get accepts; a path under s2 is
  // refused (ArchiveOtherSession).
  MemoryToolTest() {
    run_.agent.id = "kelvar";
    run_.state.session.user_id = "u1";
    run_.state.session.id = "s1";
  }

  // The provider is always overwritten with the fixture's files_, so a test passes only the other
  // fields; a failed Create is returned before the registry is configured.
  platform::Status Configure(Config cfg = {}) {
    cfg.provider = files_;
    auto mw = Middleware::Create(std::move(cfg));
    if (!mw.ok()) return mw.error();
    return WorkspaceToolTest::Configure(**mw);
  }

  // "<missing>" keeps an absent file apart from an empty one, which a write of "" leaves behind.
  std::string Memory() {
    auto text = platform::fs::ReadFile(dir_.Join("MEMORY.md"));
    return text.ok() ? *text : "<missing>";
  }
};

// Create checks the provider itself, so no step is needed to see this error.
TEST_F(MemoryToolTest, NewNeedsAProvider) {
  auto mw = Middleware::Create({});
  ASSERT_FALSE(mw.ok());
  EXPECT_EQ(mw.error().text(), "memorytool: Provider is required");
}

// The default names come back in write, search, get order, and the schemas follow the argument
// records: content and path are required, and maxResults and lines are typed as integers.
TEST_F(MemoryToolTest, RegistersThreeToolsWithDefaultsAndSchemas) {
  ASSERT_TRUE(Configure().ok());
  EXPECT_THAT(registry_->Names(), ElementsAre("memory_write", "memory_search", "memory_get"));
  EXPECT_EQ(registry_->Lookup("memory_search")->Description(), "Search current agent memory in MEMORY.md.");
  EXPECT_EQ(registry_->Lookup("memory_get")->Description(), "Read MEMORY.md.");
  nlohmann::json write = registry_->Lookup("memory_write")->Parameters();
  EXPECT_EQ(write["required"], nlohmann::json::array({"content"}));
  EXPECT_EQ(write["properties"]["content"]["type"], "string");
  nlohmann::json get = registry_->Lookup("memory_get")->Parameters();
  EXPECT_EQ(get["required"], nlohmann::json::array({"path"}));
  EXPECT_EQ(get["properties"]["lines"]["type"], "integer");
  EXPECT_EQ(registry_->Lookup("memory_search")->Parameters()["properties"]["maxResults"]["type"], "integer");
}

// Only the write tool is renamed here; its refusal starts with the new name, and switching the
// archive on changes the get description.
TEST_F(MemoryToolTest, ConfiguredNamesAndArchiveDescriptions) {
  ASSERT_TRUE(Configure({.write_tool_name = "remember", .include_archive_history = true}).ok());
  EXPECT_THAT(registry_->Names(), ElementsAre("remember", "memory_search", "memory_get"));
  EXPECT_THAT(registry_->Lookup("memory_get")->Description(), HasSubstr("archive file"));
  EXPECT_EQ(Call("remember", R"({})").error,
            R"(remember: missing required argument "content"; the arguments are: content (required))");
}

// Each Configure reuses the fixture and changes one input at a time, so the order of these
// assignments decides which error appears: no run context first, then a blank workspace, then a
// missing session id, which matters only once the archive is included.
TEST_F(MemoryToolTest, StepErrors) {
  step_.run_context = nullptr;
  EXPECT_EQ(Configure().error().text(), "memorytool: step context is required");
  step_.run_context = &run_;
  run_.workspace_dir = "  ";
  EXPECT_EQ(Configure().error().text(), "workspace_dir is required");
  run_.workspace_dir = dir_.path();
  run_.state.session.id = "";
  EXPECT_TRUE(Configure().ok());  // the session matters only with the archive
  EXPECT_EQ(Configure({.include_archive_history = true}).error().text(), "session_id is required");
}

// The second, shorter write leaves nothing of the first: the file is replaced, not patched or
// appended to.
TEST_F(MemoryToolTest, WriteReplacesTheWholeFile) {
  ASSERT_TRUE(Configure().ok());
  core::ToolResult result = Call("memory_write", R"({"content":"# Memory\nlikes tea\n"})");
  EXPECT_EQ(result.result, "memory updated");
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.name, "memory_write");
  EXPECT_EQ(Memory(), "# Memory\nlikes tea\n");

  EXPECT_EQ(Call("memory_write", R"({"content":"short"})").result, "memory updated");
  EXPECT_EQ(Memory(), "short");
}

// Empty text, {}, null and a null content all count as a missing content, and an unknown argument
// is refused even when content is present. None of them touches the file, so it still reads "keep
// me" afterwards. An empty string is a real content and does empty the file.
TEST_F(MemoryToolTest, WriteWithoutContentIsRefusedAndKeepsTheMemory) {
  ASSERT_TRUE(Configure().ok());
  dir_.WriteFile("MEMORY.md", "keep me");
  const std::string arguments = "; the arguments are: content (required)";
  struct Case {
    std::string args, error;
  } cases[] = {
      {"", R"(memory_write: missing required argument "content")" + arguments},
      {"{}", R"(memory_write: missing required argument "content")" + arguments},
      {"null", R"(memory_write: missing required argument "content")" + arguments},
      {R"({"content":null})", R"(memory_write: missing required argument "content")" + arguments},
      {R"({"other":"x"})",
       R"(memory_write: unknown argument "other"; missing required argument "content")" + arguments},
      {R"({"content":"x","append":true})", R"(memory_write: unknown argument "append")" + arguments},
  };
  for (const Case& c : cases) {
    core::ToolResult result = Call("memory_write", c.args);
    EXPECT_EQ(result.error, c.error) << c.args;
    EXPECT_EQ(result.result, "") << c.args;
  }
  EXPECT_EQ(Memory(), "keep me");
  // A wrong type gets its own message, without the argument list that the missing-argument errors
  // end with.
  EXPECT_EQ(Call("memory_write", R"({"content":5})").error,
            R"(memory_write: argument "content" takes a string, not the number 5)");

  EXPECT_EQ(Call("memory_write", R"({"content":""})").result, "memory updated");
  EXPECT_EQ(Memory(), "");
}

// A directory named MEMORY.md makes the write fail in the provider; such failures carry
// "memory_write error: ", while argument refusals carry "memory_write: ".
TEST_F(MemoryToolTest, WriteFailureNamesTheTool) {
  ASSERT_TRUE(Configure().ok());
  dir_.WriteFile("MEMORY.md/inner", "a folder where the file should be");
  EXPECT_THAT(Call("memory_write", R"({"content":"x"})").error, HasSubstr("memory_write error: "));
}

TEST_F(MemoryToolTest, SearchAnswers) {
  ASSERT_TRUE(Configure().ok());
  // A query of only blanks is refused; a search over a missing MEMORY.md is no error and gives the
  // no-match answer.
  EXPECT_EQ(Call("memory_search", R"({"query":" \t"})").error, "memory_search: query is required");
  EXPECT_EQ(Call("memory_search", R"({"query":"beta"})").result, "No memory matches found.");

  dir_.WriteFile("MEMORY.md", "alpha\nbeta gamma\nbeta");
  core::ToolResult result = Call("memory_search", R"({"query":"GAMMA Beta","maxResults":0})");
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.result, "Source: MEMORY.md#2 (score=1.00)\nalpha\nbeta gamma\nbeta");
}

TEST_F(MemoryToolTest, SearchFailureNamesTheTool) {
  ASSERT_TRUE(Configure({.include_archive_history = true}).ok());
  dir_.WriteFile("session/s1/archive/20240101.jsonl", "oops\n");
  // One bad archive line fails the whole search, with the file and its line number; the decoder's
  // own text is appended as DecodeJson gives it, so the test does not depend on that wording.
  EXPECT_EQ(Call("memory_search", R"({"query":"kiwi"})").error,
            "memory_search error: session/s1/archive/20240101.jsonl: parse archive line 1: " +
                core::Message::DecodeJson("oops").error().text());
}

// A missing file is a read error, not an empty range, for the archive too, and the error keeps the
// provider's "no such file or directory".
TEST_F(MemoryToolTest, GetOfAMissingFileIsAReadError) {
  ASSERT_TRUE(Configure({.include_archive_history = true}).ok());
  for (std::string_view path : {"MEMORY.md", "session/s1/archive/20990101.jsonl"}) {
    std::string error = Call("memory_get", R"({"path":")" + std::string(path) + R"("})").error;
    EXPECT_TRUE(error.starts_with("memory_get: ")) << error;
    EXPECT_THAT(error, HasSubstr("no such file or directory"));
  }
}

// A range holds at most kMaxShownBytes of lines; a cut one says in front
// where to read on, and reading on from there gives the rest.
TEST_F(MemoryToolTest, GetOfAHugeRangeIsCutAndSaysWhereToReadOn) {
  // Each line is 100 bytes plus its line feed, 101 in all, and 3000 of them come before the last
  // line "end".
  ASSERT_TRUE(Configure().ok());
  const std::string line(100, 'm');
  std::string memory;
  for (int i = 0; i < 3000; ++i) memory += line + "\n";
  memory += "end";
  dir_.WriteFile("MEMORY.md", memory);
  // Lines 1 to 2595 take 262,094 bytes with the line feeds between them; a
  // line feed and 49 bytes of line 2596 fill the rest.
  core::ToolResult first = Call("memory_get", R"({"path":"MEMORY.md"})");
  ASSERT_EQ(first.error, "");
  std::string shown;
  for (int i = 0; i < 2595; ++i) shown += line + "\n";
  shown += line.substr(0, 49);
  EXPECT_EQ(first.result,
            "[range cut: only 262144 bytes are shown; line 2596 is cut short, ask with from=2596 for the rest]\n"
            "Source: MEMORY.md#1\n\n" +
                shown);

  // Asking from 2596 shows that line whole again, then 2597 to 3000 and "end": 405 lines of 101
  // bytes plus 3, 40,908 bytes, well under the limit, so there is no cut note.
  std::string rest;
  for (int i = 2596; i <= 3000; ++i) rest += line + "\n";
  EXPECT_EQ(Call("memory_get", R"({"path":"MEMORY.md","from":2596})").result,
            "Source: MEMORY.md#2596\n\n" + rest + "end");

  // A first line longer than an answer cannot be read on by asking for it
  // again, which would give the same answer: the cut says so and points past
  // it.
  const std::string huge(fennix::fileprovider::kMaxShownBytes + 10, 'h');
  dir_.WriteFile("MEMORY.md", "short\n" + huge + "\nafter");
  const std::string from_huge =
      "[range cut: only 262144 bytes are shown; line 2 is cut short and the rest of it cannot be read this way, "
      "ask with from=3 for the lines after it]\n"
      "Source: MEMORY.md#2\n\n" +
      huge.substr(0, fennix::fileprovider::kMaxShownBytes);
  EXPECT_EQ(Call("memory_get", R"({"path":"MEMORY.md","from":2})").result, from_huge);
  EXPECT_EQ(Call("memory_get", R"({"path":"MEMORY.md","from":3})").result, "Source: MEMORY.md#3\n\nafter");
  // From the line before, the huge one is cut after it and can be asked for.
  EXPECT_TRUE(Call("memory_get", R"({"path":"MEMORY.md"})")
                  .result.starts_with("[range cut: only 262144 bytes are shown; line 2 is cut short, ask with from=2 "
                                      "for the rest]\n"));

  // A first line that fills the answer exactly ends it before the next one.
  dir_.WriteFile("MEMORY.md", std::string(fennix::fileprovider::kMaxShownBytes, 'a') + "\nnext");
  EXPECT_EQ(Call("memory_get", R"({"path":"MEMORY.md"})").result,
            "[range cut: only 262144 bytes are shown; they end before line 2, ask with from=2 for the rest]\n"
            "Source: MEMORY.md#1\n\n" +
                std::string(fennix::fileprovider::kMaxShownBytes, 'a'));
}

// A provider that refuses to hand out a file whole.
class NoWholeReads final : public fennix::fileprovider::testing::ForwardingProvider {
 public:
  using ForwardingProvider::ForwardingProvider;
  // Every whole-file read fails with its own error, so a tool that read MEMORY.md or an archive
  // through Read would surface it; the test below passes only if the tools use the other provider
  // calls.
  platform::Result<std::string> Read(std::string_view) const override {
    return platform::Error("the whole file was asked for");
  }
};

// A secret is masked before a range or a snippet line is cut: one the cut
// would split reads "***" in part, never as its first bytes in clear. A line
// the mask leaves unchanged is cut as it would be with no secret known.
TEST_F(MemoryToolTest, GetAndSearchMaskSecretsBeforeTheyCut) {
  // "***" is the mask, and the key is 16 bytes long; the byte counts below rely on that length.
  auto secrets = std::make_shared<platform::text::KnownSecrets>("***", 8);
  const std::string key = "sk-cut/key-97531";
  secrets->Add(key);
  ASSERT_TRUE(Configure({.output_secrets = secrets}).ok());
  const std::string tail(4096, 'b');
  struct Case {
    std::string name;
    size_t before;      // bytes in front of the key
    std::string shown;  // the end of what is shown, after the bytes in front
    bool cut;
  };

  // memory_get cuts the one line at 262144 bytes.
  const size_t limit = size_t{256} << 10;
  const std::string get_note =
      "[range cut: only 262144 bytes are shown; line 1 is cut short and the rest of it cannot be read this way, ask "
      "with from=2 for the lines after it]\n";
  // With before = limit - 16 the key ends at the cut; masked, it shrinks to 3 bytes, so 13 bytes
  // of the tail fill the rest. With limit - 8 the key straddles the cut and "***bbbbb" fills the
  // last 8 bytes. With limit - 1 only one "*" fits, and with limit none of the key is shown.
  const std::vector<Case> get_cases = {
      {"ends at the cut", limit - key.size(), "***" + tail.substr(0, key.size() - 3), true},
      {"across the cut", limit - 8, "***bbbbb", true},
      {"one byte before the cut", limit - 1, "*", true},
      {"at the cut", limit, "", true},
  };
  for (const Case& c : get_cases) {
    dir_.WriteFile("MEMORY.md", std::string(c.before, 'a') + key + tail);
    std::string got = Call("memory_get", R"({"path":"MEMORY.md"})").result;
    EXPECT_TRUE(got == get_note + "Source: MEMORY.md#1\n\n" + std::string(c.before, 'a') + c.shown)
        << c.name << ": " << got.substr(0, 200) << " ... " << got.substr(got.size() - 40);
    // No "sk-" anywhere means no prefix of the key leaked, wherever the cut fell.
    EXPECT_EQ(got.find("sk-"), std::string::npos) << c.name;
  }
  // Unmasked, this line is limit + 2 bytes and would be cut; masked, it is limit - 11, so it is
  // shown whole with no note.
  dir_.WriteFile("MEMORY.md", std::string(limit - key.size(), 'a') + key + "bb");
  EXPECT_TRUE(Call("memory_get", R"({"path":"MEMORY.md"})").result ==
              "Source: MEMORY.md#1\n\n" + std::string(limit - key.size(), 'a') + "***bb")
      << "masked to fit";

  // memory_search shows each of its three lines up to a third of that.
  const size_t share = limit / 3;
  // share is 262144 / 3 = 87,381 bytes. Each line starts with "kiwi" and is padded so that the key
  // begins at byte `before`, and a line cut at share ends in " ...[line cut]". In "masked to fit"
  // the line would be share + 2 bytes unmasked but is share - 11 masked, so it is not cut.
  const std::vector<Case> search_cases = {
      {"across the line's cut", share - 8, "***bbbbb ...[line cut]", true},
      {"one byte before the line's cut", share - 1, "* ...[line cut]", true},
      {"at the line's cut", share, " ...[line cut]", true},
      {"masked to fit", share - key.size(), "***bb", false},
  };
  for (const Case& c : search_cases) {
    // Only the cut cases need a tail long enough to pass the cut; the others end in "bb".
    const std::string after = c.cut ? tail : "bb";
    dir_.WriteFile("MEMORY.md", "kiwi" + std::string(c.before - 4, 'a') + key + after + "\nnext");
    std::string got = Call("memory_search", R"({"query":"kiwi"})").result;
    EXPECT_TRUE(got == "Source: MEMORY.md#1 (score=1.00)\nkiwi" + std::string(c.before - 4, 'a') + c.shown + "\nnext")
        << c.name << ": " << got.substr(0, 200) << " ... " << got.substr(got.size() - 40);
    EXPECT_EQ(got.find("sk-"), std::string::npos) << c.name;
  }
}

// Neither search nor get ever holds the memory or an archive whole: they read
// them in pieces as they go.
TEST_F(MemoryToolTest, SearchAndGetReadFilesInPieces) {
  // Built by hand because Configure would replace this provider with files_.
  Config cfg{.include_archive_history = true};
  cfg.provider = std::make_shared<NoWholeReads>(dir_.path());
  auto mw = Middleware::Create(std::move(cfg));
  ASSERT_TRUE(mw.ok());
  ASSERT_TRUE(WorkspaceToolTest::Configure(**mw).ok());
  std::string memory;
  for (int i = 0; i < 20000; ++i) memory += "filler line " + std::to_string(i) + "\n";
  // The 20000 filler lines put the kiwi line at 20001, so both tools have to get through nearly
  // the whole file.
  dir_.WriteFile("MEMORY.md", memory + "the kiwi line\nlast");
  dir_.WriteFile("session/s1/archive/20240101.jsonl",
                 std::string(kArchiveLine1) + "\n\n" + std::string(kArchiveLine3) + "\n");

  EXPECT_EQ(Call("memory_search", R"({"query":"kiwi"})").result,
            "Source: MEMORY.md#20001 (score=1.00)\nfiller line 19999\nthe kiwi line\nlast\n\n"
            "Source: session/s1/archive/20240101.jsonl#3 (score=1.00)\n1 | user | first\n3 | assistant | third kiwi");
  EXPECT_EQ(Call("memory_get", R"({"path":"MEMORY.md","from":20001})").result,
            "Source: MEMORY.md#20001\n\nthe kiwi line\nlast");
  // lines=1 on the archive gives one message.
  EXPECT_EQ(Call("memory_get", R"({"path":"session/s1/archive/20240101.jsonl","lines":1})").result,
            "Source: session/s1/archive/20240101.jsonl#1\n\n1 | user | first");
}

// One memory_get call: the arguments, whether archive history is on, and the exact result or error
// expected.
struct GetCase {
  std::string name;
  bool archive;  // archive history included
  std::string args;
  std::string result;
  std::string error;
};

// Makes gtest failure messages show only the arguments of a case.
void PrintTo(const GetCase& c, std::ostream* os) { *os << c.args; }

class MemoryGetTest : public MemoryToolTest, public ::testing::WithParamInterface<GetCase> {};

// Every case reads the same five-line MEMORY.md and the same two-message archive.
TEST_P(MemoryGetTest, ReadsRanges) {
  ASSERT_TRUE(Configure({.include_archive_history = GetParam().archive}).ok());
  dir_.WriteFile("MEMORY.md", "one\ntwo\nthree\nfour\nfive");
  dir_.WriteFile("session/s1/archive/20240101.jsonl",
                 std::string(kArchiveLine1) + "\n\n" + std::string(kArchiveLine3) + "\n");
  core::ToolResult result = Call("memory_get", GetParam().args);
  EXPECT_EQ(result.result, GetParam().result);
  EXPECT_EQ(result.error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryGetTest,
    ::testing::Values(
        GetCase{"Whole", false, R"({"path":"MEMORY.md"})", "Source: MEMORY.md#1\n\none\ntwo\nthree\nfour\nfive", ""},
        GetCase{"Range", false, R"({"path":"MEMORY.md","from":3,"lines":2})", "Source: MEMORY.md#3\n\nthree\nfour", ""},
        GetCase{"TooManyLines", false, R"({"path":"MEMORY.md","from":4,"lines":9})",
                "Source: MEMORY.md#4\n\nfour\nfive", ""},
        GetCase{"BeyondTheEnd", false, R"({"path":"MEMORY.md","from":6})", "(empty range)", ""},
        GetCase{"DotSlash", false, R"({"path":" ./MEMORY.md ","from":-2,"lines":1})", "Source: MEMORY.md#1\n\none", ""},
        GetCase{"OtherCase", false, R"({"path":"memory.md"})", "", "memory_get: path must be MEMORY.md"},
        GetCase{"Blank", false, R"({"path":" . "})", "", "memory_get: path is required"},
        GetCase{"Absolute", false, R"({"path":"/etc/passwd"})", "",
                "memory_get: memory_get.path must be relative: /etc/passwd"},
        GetCase{"Escapes", false, R"({"path":"a/../../x"})", "",
                "memory_get: memory_get.path escapes workspace: a/../../x"},
        GetCase{"ArchiveWhileOff", false, R"({"path":"session/s1/archive/20240101.jsonl"})", "",
                "memory_get: path must be MEMORY.md"},
        GetCase{"ArchiveFromBlankLine", true, R"({"path":"session/s1/archive/20240101.jsonl","from":2})",
                "Source: session/s1/archive/20240101.jsonl#3\n\n3 | assistant | third kiwi", ""},
        GetCase{"ArchiveWhole", true, R"({"path":"session/s1/archive/./20240101.jsonl"})",
                "Source: session/s1/archive/20240101.jsonl#1\n\n1 | user | first\n3 | assistant | third kiwi", ""},
        GetCase{"ArchiveOtherSession", true, R"({"path":"session/s2/archive/20240101.jsonl"})", "",
                "memory_get: path must be MEMORY.md or under session/s1/archive/"}),
    [](const ::testing::TestParamInfo<GetCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kelvar::middleware::memory_tool
