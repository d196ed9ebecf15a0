/*
 * Tests the session transcript files against a temporary folder and the local provider. It covers
 * the path rules for a session folder, loading current.jsonl, byte-exact rewrites, torn-tail
 * repair, batches split by local day, and failures. Loading skips blank lines and torn tails but
 * fails on a malformed line. A provider that reads in tiny pieces shows that loading and repair
 * give the same results wherever a read cuts a line. Moments are built from local calendar fields,
 * so the archive file names are known in advance.
 */
#include "kelvar/memory/session_files.h"

#include "platform/fs/path.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fennix/fileprovider/local_file_provider.h"
#include "fennix/fileprovider/testing/forwarding_provider.h"
#include "kelvar/event/builtin.h"
#include "platform/fs/files.h"
#include "platform/testing/program.h"

namespace kelvar::memory {
namespace {

using fennix::fileprovider::LocalFileProvider;
using platform::Status;
using ::testing::HasSubstr;

// Every built-in event type, written as the transcript writer writes it.
constexpr std::string_view kTranscript =
    R"({"role":"user","parts":[{"type":"text","data":{"text":"héllo \u003cb\u003e \u0026 日本"}}],"metadata":{"a":1}})"
    "\n"
    R"({"role":"assistant","parts":[{"type":"session_start","data":{"agent_id":"a1"}},)"
    R"({"type":"session_end","data":{"reason":"completed"}},{"type":"iteration_start","data":{"iteration":1}},)"
    R"({"type":"iteration_end","data":{"iteration":1}},{"type":"llm_request_start","data":{"model":"m"}},)"
    R"({"type":"llm_request_end","data":{"finish_reason":"stop"}},)"
    R"({"type":"llm_usage","data":{"model":"m","prompt_tokens":1,"completion_tokens":2,"total_tokens":3,"cost_usd":0.25}},)"
    R"({"type":"text_start","data":{}},{"type":"text_delta","data":{"delta":"d"}},{"type":"text_end","data":{}},)"
    R"({"type":"tool_start","data":{"tool_call_id":"c1","tool_name":"t"}},)"
    R"({"type":"tool_end","data":{"tool_call_id":"c1","tool_name":"t"}},)"
    R"({"type":"tool_error","data":{"tool_call_id":"c1","error":"e"}},)"
    R"({"type":"tool_cancelled","data":{"tool_call_id":"c1"}},{"type":"error","data":{"code":7,"error":"x"}},)"
    R"({"type":"context-overflow","data":{}},)"
    R"({"type":"context_compacted","data":{"strategy":"summary","trigger":"auto","dropped_messages":4,"remaining_messages":2}},)"
    R"({"type":"media","data":{"kind":"image","url":"https://x/y.png","media_type":"image/png","name":"y"}},)"
    R"({"type":"tool_call","data":{"id":"c1","tool_name":"file_read","args_json":"{\"path\":\"a\"}"}}]})"
    "\n"
    R"({"role":"tool","parts":[{"type":"tool_result","data":{"tool_call_id":"c1","tool_name":"file_read","result":"r"}}]})"
    "\n";

// Builds a message with a single text part; parts are held by shared pointer, so the event is made
// with make_shared.
core::Message Text(std::string role, std::string text) {
  auto part = std::make_shared<event::TextEvent>();
  part->text = std::move(text);
  core::Message message;
  message.role = std::move(role);
  message.parts.push_back(part);
  return message;
}

// Builds a time point from local calendar fields. tm_isdst = -1 lets mktime decide whether
// daylight time applies, so the local day of the result is the one given: LocalTime(2024, 3, 9,
// 12, 0) names the archive 20240309.jsonl.
Moment LocalTime(int year, int month, int day, int hour, int minute) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// The local disk, read in pieces of `piece` bytes whatever size is asked
// for, so that lines are cut between pieces anywhere.
class SmallPiecesProvider final : public fennix::fileprovider::testing::ForwardingProvider {
 public:
  SmallPiecesProvider(const std::string& root, size_t piece) : ForwardingProvider(root), piece_(piece) {}

  // The asked size is ignored and piece_ passed instead. With a piece of 1, every line feed, blank
  // and multi-byte character arrives on its own, split from its neighbours.
  Status ReadChunks(std::string_view p, size_t, const std::function<Status(std::string_view)>& take) const override {
    return base_.ReadChunks(p, piece_, take);
  }

 private:
  // Bytes handed to each call of take, fixed at construction.
  size_t piece_;
};

class SessionFilesTest : public ::testing::Test {
 protected:
  // The temporary folder is the base, the only readable folder and the only writable one, so a
  // session root outside it fails with "path not under".
  SessionFilesTest() : files_(fennix::fileprovider::PermissionModel{root_.path(), {root_.path()}, {root_.path()}}) {
    key_.root = root_.path();
    key_.session_id = "s1";
  }
  // Reads straight from disk, past the provider. A failed read returns the error text in angle
  // brackets, so a missing file shows up as an unequal string rather than stopping the test.
  std::string Slurp(const std::string& relative) {
    auto text = platform::fs::ReadFile(root_.Join(relative));
    return text.ok() ? *text : "<" + text.error().text() + ">";
  }

  platform::testing::TempDir root_;
  LocalFileProvider files_;
  SessionKey key_;
};

// The root is trimmed and its trailing slash cleaned away, and the id is trimmed, but errors quote
// the id as given (" .. " keeps its blanks). The NUL cases need explicit lengths, 3 and 45,
// because a literal alone would end at the NUL.
TEST(SessionDirTest, Table) {
  struct Case {
    std::string root, id, want, error;
  } cases[] = {
      {" /r/ ", " abc ", "/r/session/abc", ""},
      {"/r", "a/b", "", "session_id must be a single path segment: a/b"},
      {"/r", "a\\b", "", "session_id must be a single path segment: a\\b"},
      {"/r", " .. ", "", "session_id must be a single path segment:  .. "},
      {"/r", std::string("a\0b", 3), "", std::string("session_id must be a single path segment: a\0b", 45)},
      {"/r", "", "", "session_id is required"},
      {"  ", "abc", "", "workspace_dir is required"},
  };
  for (const Case& c : cases) {
    SessionKey key{.root = c.root, .session_id = c.id};
    auto dir = SessionDir(key);
    if (c.error.empty()) {
      ASSERT_TRUE(dir.ok()) << dir.error().text();
      EXPECT_EQ(*dir, c.want);
    } else {
      ASSERT_FALSE(dir.ok()) << c.id;
      EXPECT_EQ(dir.error().text(), c.error);
    }
  }
  SessionKey key{.root = "/r", .session_id = "abc"};
  EXPECT_EQ(*SessionCurrentFilePath(key), "/r/session/abc/current.jsonl");
  // Noon on 9 March local time falls on local day 20240309, which names the archive file.
  EXPECT_EQ(*SessionArchiveFilePath(key, LocalTime(2024, 3, 9, 12, 0)), "/r/session/abc/archive/20240309.jsonl");
}

TEST_F(SessionFilesTest, EveryEventTypeSurvivesALoadAndARewrite) {
  // Blank lines before and after the transcript, one of them only a space, are skipped by the
  // load. The rewrite then drops them, leaving exactly kTranscript.
  root_.WriteFile("session/s1/current.jsonl", "\n  \n" + std::string(kTranscript) + "\n \n");
  auto snapshot = LoadSessionSnapshot(&files_, key_);
  ASSERT_TRUE(snapshot.ok()) << snapshot.error().text();
  ASSERT_TRUE(snapshot->found);
  ASSERT_EQ(snapshot->messages.size(), 3u);
  // The assistant line of kTranscript lists 19 parts, one per built-in event type, and each must
  // survive decoding.
  EXPECT_EQ(snapshot->messages[1].parts.size(), 19u);
  // The tool call's args_json string is decoded into a JSON object on load.
  EXPECT_EQ(snapshot->messages[1].ToolCalls().at(0).args, nlohmann::json({{"path", "a"}}));

  ASSERT_TRUE(RewriteSessionCurrent(&files_, key_, snapshot->messages).ok());
  EXPECT_EQ(Slurp("session/s1/current.jsonl"), kTranscript);
}

TEST_F(SessionFilesTest, NoTranscriptIsNotAnError) {
  // On the first pass nothing is written, so the load meets no file; then an empty file, then one
  // of only blanks and a tab.
  for (std::string content : {"<missing>", "", " \n\t\n"}) {
    if (content != "<missing>") root_.WriteFile("session/s1/current.jsonl", content);
    auto snapshot = LoadSessionSnapshot(&files_, key_);
    ASSERT_TRUE(snapshot.ok()) << content;
    EXPECT_FALSE(snapshot->found) << content;
  }
  EXPECT_FALSE(LoadSessionSnapshot(nullptr, key_)->found);
  SessionKey bad = key_;
  bad.session_id = "../x";
  // Unlike a missing file, an id that is not a single path segment is an error, so the load fails.
  EXPECT_FALSE(LoadSessionSnapshot(&files_, bad).ok());
}

TEST_F(SessionFilesTest, OneMalformedLineFailsTheWholeLoad) {
  // Three kinds of bad line: text that is not JSON, an unknown part type, and a role of the wrong
  // JSON type. A whole transcript follows each one, so the bad line is never the tail, and the
  // load must fail.
  for (std::string bad : {"{not json", R"({"parts":[{"type":"no_such_type","data":{}}]})", R"({"role":5})"}) {
    root_.WriteFile("session/s1/current.jsonl", std::string(kTranscript) + bad + "\n" + std::string(kTranscript));
    auto snapshot = LoadSessionSnapshot(&files_, key_);
    ASSERT_FALSE(snapshot.ok()) << bad;
    EXPECT_THAT(snapshot.error().text(), ::testing::StartsWith("memory: unmarshal current.jsonl: ")) << bad;
  }
}

// The file is decoded as it is read, a piece at a time: wherever the pieces
// cut the lines (a feed, a blank, a multi-byte character, the torn tail), the
// load gives what it gives reading the file whole, error texts included.
TEST_F(SessionFilesTest, LinesCutBetweenPiecesLoadAsWholeOnes) {
  // The JSON of a message cut short, with no line feed: a torn tail. whole_last is a complete
  // message that lacks only its feed.
  const std::string torn = R"({"role":"assistant","parts":[{"type":"text","data":{"text":"cut sh)";
  const std::string whole_last = R"({"role":"user","parts":[{"type":"text","data":{"text":"kept"}}]})";
  const std::string transcript(kTranscript);
  for (const std::string& content :
       {"\n \r\n" + transcript + "\n\t\n", transcript + torn, transcript + whole_last, transcript + " \n ",
        transcript + "{not json\n" + transcript, transcript + R"({"role":5})" + "\n" + torn, std::string("\n\n")}) {
    root_.WriteFile("session/s1/current.jsonl", content);
    // The reference result comes from the local provider's own reads, with the chunk size
    // LoadSessionSnapshot asks for.
    auto want = LoadSessionSnapshot(&files_, key_);
    // Sizes 1 to 5 cut inside short lines and multi-byte characters at many offsets; 64 cuts in
    // fewer places.
    for (size_t piece : {1, 2, 3, 5, 64}) {
      SmallPiecesProvider pieces(root_.path(), piece);
      auto got = LoadSessionSnapshot(&pieces, key_);
      ASSERT_EQ(got.ok(), want.ok()) << piece << " " << content;
      if (!want.ok()) {
        EXPECT_EQ(got.error().text(), want.error().text()) << piece;
        continue;
      }
      EXPECT_EQ(got->found, want->found) << piece;
      ASSERT_EQ(got->messages.size(), want->messages.size()) << piece << " " << content;
      for (size_t i = 0; i < want->messages.size(); ++i) {
        // Messages are compared by their encoding, so parts are checked whole without a comparison
        // operator on messages.
        EXPECT_EQ(*got->messages[i].EncodeJson(), *want->messages[i].EncodeJson()) << piece << " line " << i;
      }
    }
  }
  // What a whole read makes of them, so the comparisons above are not vacuous.
  root_.WriteFile("session/s1/current.jsonl", transcript + torn);
  // The torn tail is left out: the three messages of kTranscript remain.
  EXPECT_EQ(LoadSessionSnapshot(&files_, key_)->messages.size(), 3u);
  root_.WriteFile("session/s1/current.jsonl", transcript + whole_last);
  // A complete last message counts even without its feed: four messages.
  EXPECT_EQ(LoadSessionSnapshot(&files_, key_)->messages.size(), 4u);
}

// Only a file whose last line lacks its feed is repaired, however it is read.
TEST_F(SessionFilesTest, TornTailsAreFoundWhereverThePiecesEnd) {
  const std::string torn = R"({"role":"assistant","parts":[{"type":"text","data":{"text":"cut sh)";
  const Moment day = LocalTime(2024, 5, 1, 12, 0);
  // Repairs go through 3-byte pieces, so the check for a missing last feed sees the file only in
  // small reads.
  SmallPiecesProvider pieces(root_.path(), 3);
  struct Case {
    std::string content;
    std::string after;
  } cases[] = {
      {std::string(kTranscript), std::string(kTranscript)},
      {std::string(kTranscript) + torn, std::string(kTranscript)},
      {std::string(kTranscript) + " ", std::string(kTranscript) + " \n"},
      {"", ""},
  };
  for (const Case& c : cases) {
    root_.WriteFile("session/s1/current.jsonl", c.content);
    // The archive file of 1 May is never written here; a missing file is left alone, so the call
    // still succeeds.
    ASSERT_TRUE(SetTornTailsAside(&pieces, key_, day).ok());
    // A file already ending in a feed is untouched, a torn tail is cut away, a trailing blank gets
    // a feed, and an empty file stays empty.
    EXPECT_EQ(Slurp("session/s1/current.jsonl"), c.after) << c.content;
  }
}

// A crash while a line is appended leaves its first bytes without the line
// feed. That torn tail is no message: loading skips it, and the repair before
// the next append sets it aside and cuts the file back to its last whole line,
// so that the new lines start on a line of their own. A malformed line that
// is not the tail still fails the load.
TEST_F(SessionFilesTest, ATornLastLineIsSetAsideAndTheNextAppendStartsOnANewLine) {
  const std::string torn = R"({"role":"assistant","parts":[{"type":"text","data":{"text":"a long answer cut sh)";
  const Moment day = LocalTime(2024, 5, 1, 12, 0);
  // Both files end in the same torn tail; the archive is the one of 1 May, the day given to the
  // repair below.
  root_.WriteFile("session/s1/current.jsonl", std::string(kTranscript) + torn);
  root_.WriteFile("session/s1/archive/20240501.jsonl", std::string(kTranscript) + torn);

  auto snapshot = LoadSessionSnapshot(&files_, key_);
  ASSERT_TRUE(snapshot.ok()) << snapshot.error().text();
  // Loading alone already skips the torn tail, before any repair.
  EXPECT_EQ(snapshot->messages.size(), 3u);

  ASSERT_TRUE(SetTornTailsAside(&files_, key_, day).ok());
  for (const std::string file : {"current.jsonl", "archive/20240501.jsonl"}) {
    EXPECT_EQ(Slurp("session/s1/" + file), kTranscript) << file;
    auto dir = platform::fs::Dir(root_.Join("session/s1/" + file));
    auto names = files_.List(dir);
    ASSERT_TRUE(names.ok());
    std::string aside;
    for (const std::string& name : *names) {
      if (name.starts_with(platform::fs::Base(file) + ".torn-")) aside = name;
    }
    ASSERT_FALSE(aside.empty()) << file;
    // The set-aside file holds exactly the bytes after the last line feed.
    EXPECT_EQ(Slurp("session/s1/" + platform::fs::Join({platform::fs::Dir(file), aside})), torn) << file;
  }

  // After the cut, the new line starts a line of its own; appended to the torn bytes, it would
  // have joined them into one line that cannot be decoded.
  ASSERT_TRUE(AppendSessionMessages(&files_, key_, {Text("user", "next")}, day).ok());
  snapshot = LoadSessionSnapshot(&files_, key_);
  ASSERT_TRUE(snapshot.ok()) << snapshot.error().text();
  EXPECT_EQ(snapshot->messages.size(), 4u);
  EXPECT_EQ(Slurp("session/s1/archive/20240501.jsonl"),
            std::string(kTranscript) + R"({"role":"user","parts":[{"type":"text","data":{"text":"next"}}]})"
                                       "\n");
}

TEST_F(SessionFilesTest, AWholeLastLineWithoutLineFeedIsKeptAndEnded) {
  const std::string last = R"({"role":"user","parts":[{"type":"text","data":{"text":"kept"}}]})";
  root_.WriteFile("session/s1/current.jsonl", std::string(kTranscript) + last);
  // The whole last message loads even before any repair.
  ASSERT_EQ(LoadSessionSnapshot(&files_, key_)->messages.size(), 4u);
  ASSERT_TRUE(SetTornTailsAside(&files_, key_, LocalTime(2024, 5, 1, 12, 0)).ok());
  // The repair only adds the missing feed; nothing is cut.
  EXPECT_EQ(Slurp("session/s1/current.jsonl"), std::string(kTranscript) + last + "\n");
  // Nothing to set aside, and a file already whole is left as it is.
  ASSERT_TRUE(SetTornTailsAside(&files_, key_, LocalTime(2024, 5, 1, 12, 0)).ok());
  EXPECT_EQ(Slurp("session/s1/current.jsonl"), std::string(kTranscript) + last + "\n");
  // Only current.jsonl is in the session folder: no ".torn-" file was made, and no archive folder,
  // since the repair does not create missing files.
  EXPECT_EQ(*files_.List(root_.Join("session/s1")), std::vector<std::string>{"current.jsonl"});
}

TEST_F(SessionFilesTest, AppendsAcrossMidnightSplitTheArchiveByLocalDay) {
  // The batches are written at 23:59 on 1 May and 00:01 on 2 May local time. current.jsonl gets
  // all four messages, and each archive gets only the batch of its own day.
  ASSERT_TRUE(
      AppendSessionMessages(&files_, key_, {Text("user", "1"), Text("assistant", "2")}, LocalTime(2024, 5, 1, 23, 59))
          .ok());
  ASSERT_TRUE(
      AppendSessionMessages(&files_, key_, {Text("user", "3"), Text("assistant", "4")}, LocalTime(2024, 5, 2, 0, 1))
          .ok());
  auto snapshot = LoadSessionSnapshot(&files_, key_);
  ASSERT_EQ(snapshot->messages.size(), 4u);
  std::string lines[4];
  // The lines are re-encoded from the loaded messages, so the file contents can be compared byte
  // for byte.
  for (int i = 0; i < 4; ++i) lines[i] = *snapshot->messages[i].EncodeJson() + "\n";
  EXPECT_EQ(lines[2], R"({"role":"user","parts":[{"type":"text","data":{"text":"3"}}]})"
                      "\n");
  EXPECT_EQ(Slurp("session/s1/current.jsonl"), lines[0] + lines[1] + lines[2] + lines[3]);
  EXPECT_EQ(Slurp("session/s1/archive/20240501.jsonl"), lines[0] + lines[1]);
  EXPECT_EQ(Slurp("session/s1/archive/20240502.jsonl"), lines[2] + lines[3]);
}

// The lines of a batch go to each file in one append; a message that cannot
// be encoded still leaves those before it written, as one by one.
TEST_F(SessionFilesTest, AMessageThatCannotBeEncodedEndsTheBatchBeforeIt) {
  // A null part makes encoding fail, with "stream event is nil" as the cause.
  const core::Message broken{.role = "user", .parts = {nullptr}};
  Status st =
      AppendSessionMessages(&files_, key_, {Text("user", "1"), Text("assistant", "2"), broken, Text("user", "3")},
                            LocalTime(2024, 5, 1, 12, 0));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "memory: marshal message: stream event is nil");
  auto snapshot = LoadSessionSnapshot(&files_, key_);
  // The two messages before the broken one reach both files; the one after it does not.
  ASSERT_EQ(snapshot->messages.size(), 2u);
  const std::string lines = *snapshot->messages[0].EncodeJson() + "\n" + *snapshot->messages[1].EncodeJson() + "\n";
  EXPECT_EQ(Slurp("session/s1/current.jsonl"), lines);
  EXPECT_EQ(Slurp("session/s1/archive/20240501.jsonl"), lines);
}

TEST_F(SessionFilesTest, RewriteWithNoMessagesEmptiesCurrentAndKeepsTheArchive) {
  ASSERT_TRUE(AppendSessionMessages(&files_, key_, {Text("user", "1")}, LocalTime(2024, 5, 1, 12, 0)).ok());
  std::string archive = Slurp("session/s1/archive/20240501.jsonl");
  // An empty list leaves current.jsonl empty, while the archive keeps the line appended before.
  ASSERT_TRUE(RewriteSessionCurrent(&files_, key_, {}).ok());
  EXPECT_EQ(Slurp("session/s1/current.jsonl"), "");
  EXPECT_EQ(Slurp("session/s1/archive/20240501.jsonl"), archive);
}

TEST_F(SessionFilesTest, WritesOutsideTheProvidersFoldersFail) {
  SessionKey outside = key_;
  // A root of "/" puts the session folder outside the provider's folders. The ensure step runs
  // first, so both errors name it.
  outside.root = "/";
  Status st = AppendSessionMessages(&files_, outside, {Text("user", "1")});
  ASSERT_FALSE(st.ok());
  EXPECT_THAT(st.error().text(), HasSubstr("memory: ensure session file /session/s1/current.jsonl: path not under"));
  EXPECT_THAT(RewriteSessionCurrent(&files_, outside, {}).error().text(), HasSubstr("memory: ensure session file"));
  // Without a provider nothing is written and the result is OK, even for a key whose folder lies
  // outside.
  EXPECT_TRUE(AppendSessionMessages(nullptr, key_, {Text("user", "1")}).ok());
  EXPECT_TRUE(EnsureSessionFiles(nullptr, outside).ok());
}

TEST_F(SessionFilesTest, UnicodeRootsFindTheirFilesInEitherNormalisationForm) {
  SessionKey composed = key_;
  // "\xC3\xA9" is the precomposed é. Below, "e\xCC\x81" spells the same letter as e followed by a
  // combining acute accent.
  composed.root = root_.Join("caf\xC3\xA9");
  composed.session_id =
      "s\xC3\xA9"
      "ance";
  ASSERT_TRUE(AppendSessionMessages(&files_, composed, {Text("user", "bonjour")}).ok());
  SessionKey decomposed = key_;
  decomposed.root = root_.Join("cafe\xCC\x81");
  decomposed.session_id =
      "se\xCC\x81"
      "ance";
  // Loading with the decomposed spelling finds the message written with the composed one, in the
  // root as well as the id.
  auto snapshot = LoadSessionSnapshot(&files_, decomposed);
  ASSERT_TRUE(snapshot.ok());
  ASSERT_TRUE(snapshot->found);
  EXPECT_EQ(snapshot->messages.size(), 1u);
}

TEST_F(SessionFilesTest, AFailedAppendLeavesNoPartialLine) {
  ASSERT_TRUE(AppendSessionMessages(&files_, key_, {Text("user", "kept")}).ok());
  std::string before = Slurp("session/s1/current.jsonl");

  // Cap the size of files this process may write just above what is there,
  // so the next line can only be written in part.
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  // With SIGXFSZ ignored, a write past the size limit returns an error instead of ending the
  // process.
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &old), 0);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit capped = saved;
  // The cap is 10 bytes above the file's size, and the new line holds over 200 bytes, so only part
  // of it could be written.
  capped.rlim_cur = before.size() + 10;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &capped), 0);
  // The limit and signal handler are restored right after the call, before any assertion could
  // return early.
  Status st = AppendSessionMessages(&files_, key_, {Text("user", std::string(200, 'x'))});
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &old, nullptr);

  ASSERT_FALSE(st.ok());
  EXPECT_THAT(st.error().text(), ::testing::StartsWith("memory: append current.jsonl: "));
  // The failed append left no partial line: current.jsonl is byte for byte as before, and it still
  // loads.
  EXPECT_EQ(Slurp("session/s1/current.jsonl"), before);
  EXPECT_TRUE(LoadSessionSnapshot(&files_, key_)->found);
}

}  // namespace
}  // namespace kelvar::memory
