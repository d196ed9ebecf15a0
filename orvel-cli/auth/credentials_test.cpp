
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "orvel-cli/auth/credentials.h"
#include "orvel-cli/auth/file_store.h"
#include "orvel-cli/auth/timestamp.h"
#include "platform/fs/files.h"
#include "platform/fs/path.h"
#include "platform/testing/program.h"

namespace orvel::auth {
namespace {

using platform::testing::ModeOf;
using platform::testing::TempDir;

TEST(TimestampTest, RoundTripsWithOffsetAndFraction) {
  const char* texts[] = {"2026-05-01T12:00:00.5+08:00", "2026-05-01T04:00:00Z", "2026-05-01T04:00:00.123456789-05:30",
                         "0001-01-01T00:00:00Z"};
  for (const char* text : texts) {
    auto t = Timestamp::Parse(text);
    ASSERT_TRUE(t.ok()) << text;
    EXPECT_EQ(t->FormatNano(), text);
  }
  // The zero time, no expiry known, is before every instant.
  EXPECT_TRUE(Timestamp::Parse("0001-01-01T00:00:00Z")->Before(Timestamp::Time::min()));
  EXPECT_FALSE(Timestamp::Parse("1970-01-01T00:00:00Z")->Before(Timestamp::Time::min()));
  EXPECT_EQ(Timestamp::Parse("2026-05-01T12:00:00.5+08:00")->FormatSeconds(), "2026-05-01T12:00:00+08:00");
  EXPECT_EQ(Timestamp::Parse("2026-05-01T12:00:00+08:00")->when(), Timestamp::Parse("2026-05-01T04:00:00Z")->when());
  EXPECT_FALSE(Timestamp::Parse("2026-13-01T00:00:00Z").ok());
  EXPECT_FALSE(Timestamp::Parse("yesterday").ok());
}

TEST(CredentialsFileTest, EncodesInDeclaredOrder) {
  Credentials c;
  c.access_token = "a<b";
  c.refresh_token = "r";
  c.access_token_expiry = *Timestamp::Parse("2026-05-01T04:00:00Z");
  c.user_id = "7";
  c.initial_merchant_id = "never stored";
  EXPECT_EQ(EncodeCredentialsFile({{"aws:prod", c}, {"aliyun:test", Credentials{}}}),
            R"({
  "aliyun:test": {
    "access_token": "",
    "access_token_expiry": "0001-01-01T00:00:00Z"
  },
  "aws:prod": {
    "access_token": "a\u003cb",
    "refresh_token": "r",
    "access_token_expiry": "2026-05-01T04:00:00Z",
    "user_id": "7"
  }
})");
  auto back = DecodeCredentialsFile("null");
  ASSERT_TRUE(back.ok());
  EXPECT_TRUE(back->empty());
}

// The mark of a refused renewal is written only when set, after the fields
// every version knows, and read back.
TEST(CredentialsFileTest, RefusedRenewalMarkRoundTrips) {
  Credentials c;
  c.access_token = "a";
  c.refresh_token = "r";
  c.user_name = "ann";
  c.refresh_refused = true;
  const std::string text = EncodeCredentialsFile({{"aws:prod", c}});
  EXPECT_NE(text.find("\"user_name\": \"ann\",\n    \"refresh_refused\": true\n"), std::string::npos) << text;
  auto back = DecodeCredentialsFile(text);
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_TRUE(back->at("aws:prod").refresh_refused);
  c.refresh_refused = false;
  EXPECT_EQ(EncodeCredentialsFile({{"aws:prod", c}}).find("refresh_refused"), std::string::npos);
}

// A renewal's answer keeps what it leaves out of the entry it renews and
// replaces what it carries; the refused mark and the access token's own
// fields are the answer's.
TEST(RenewedSessionTest, KeepsWhatTheAnswerLeavesOut) {
  Credentials stored;
  stored.access_token = "A0";
  stored.refresh_token = "R0";
  stored.access_token_type = "Bearer";
  stored.access_token_expiry = *Timestamp::Parse("2026-05-01T04:00:00Z");
  stored.id_token = "I0";
  stored.user_id = "7";
  stored.user_name = "ann";
  stored.refresh_refused = true;

  Credentials bare;
  bare.access_token = "A1";
  bare.access_token_expiry = *Timestamp::Parse("2026-05-01T06:00:00Z");
  Credentials full = bare;
  full.refresh_token = "R1";
  full.access_token_type = "bearer";
  full.id_token = "I1";
  full.user_id = "8";
  full.user_name = "bob";
  Credentials some = bare;
  some.refresh_token = "R1";
  some.user_name = "bob";

  struct Case {
    const char* name;
    const Credentials& answer;
    const char *refresh, *type, *id_token, *user_id, *user_name;
  };
  const Case cases[] = {
      {"answer without them", bare, "R0", "", "I0", "7", "ann"},
      {"answer with all", full, "R1", "bearer", "I1", "8", "bob"},
      {"answer with some", some, "R1", "", "I0", "7", "bob"},
  };
  for (const Case& c : cases) {
    Credentials got = RenewedSession(stored, c.answer);
    EXPECT_EQ(got.access_token, "A1") << c.name;
    EXPECT_EQ(got.access_token_expiry.FormatNano(), "2026-05-01T06:00:00Z") << c.name;
    EXPECT_EQ(got.refresh_token, c.refresh) << c.name;
    EXPECT_EQ(got.access_token_type, c.type) << c.name;
    EXPECT_EQ(got.id_token, c.id_token) << c.name;
    EXPECT_EQ(got.user_id, c.user_id) << c.name;
    EXPECT_EQ(got.user_name, c.user_name) << c.name;
    EXPECT_FALSE(got.refresh_refused) << c.name;
  }
}

TEST(FileStoreTest, SaveLoadDelete) {
  TempDir dir;
  FileStore store(dir.Join(".orvel-cli/auth.json"));
  EXPECT_TRUE(IsCredentialsNotFound(store.Load("aws:prod").error()));
  EXPECT_TRUE(IsCredentialsNotFound(store.Delete("aws:prod").error()));

  Credentials c;
  c.access_token = "t";
  ASSERT_TRUE(store.Save("aws:prod", c).ok());
  ASSERT_TRUE(store.Save("gcp:test", c).ok());
  EXPECT_EQ(ModeOf(dir.Join(".orvel-cli")), 0700u);
  EXPECT_EQ(ModeOf(store.path()), 0600u);
  EXPECT_EQ(store.Load("aws:prod")->access_token, "t");

  ASSERT_TRUE(store.Delete("none").ok());  // a missing key still rewrites the file
  ASSERT_TRUE(store.Delete("aws:prod").ok());
  EXPECT_TRUE(IsCredentialsNotFound(store.Load("aws:prod").error()));
  EXPECT_EQ(store.Load("gcp:test")->access_token, "t");

  platform::testing::TempDir other;
  FileStore damaged(other.WriteFile("auth.json", "{"));
  EXPECT_EQ(damaged.Load("x").error().text().rfind("decode auth file: ", 0), 0u);
}

// auth.json kept in a dotfiles folder, linked from ~/.orvel-cli: the link
// stays and the file behind it is written, tightened to 0600. A folder where
// the file belongs, reached by a link or standing there itself, fails the
// write and keeps its mode: nothing is tightened but a file.
TEST(FileStoreTest, WritesTheFileBehindALinkAndLeavesFoldersAsTheyAre) {
  TempDir dir;
  const std::string package = dir.WriteFile("dotfiles/auth.json", "{}");
  ASSERT_EQ(::chmod(package.c_str(), 0644), 0);
  const std::string linked = dir.Join("home/auth.json");
  ASSERT_TRUE(platform::fs::MakeDirs(dir.Join("home"), 0700).ok());
  ASSERT_EQ(::symlink("../dotfiles/auth.json", linked.c_str()), 0);
  Credentials c;
  c.access_token = "t";
  ASSERT_TRUE(FileStore(linked).Save("aws:prod", c).ok());
  EXPECT_EQ(platform::fs::ReadLink(linked).value_or(""), "../dotfiles/auth.json");
  EXPECT_EQ(FileStore(package).Load("aws:prod")->access_token, "t");
  EXPECT_EQ(ModeOf(package), 0600u);

  const std::string folder = dir.Join("folder");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(::symlink(folder.c_str(), dir.Join("home/to-folder.json").c_str()), 0);
  for (const std::string& path : {dir.Join("home/to-folder.json"), folder}) {
    // As a sign-in writes it: the whole map, nothing read first.
    const platform::Status st = FileStore(path).WriteAll({{"aws:prod", c}});
    ASSERT_FALSE(st.ok()) << path;
    EXPECT_EQ(st.error().text().rfind("write auth file: ", 0), 0u) << st.error().text();
    EXPECT_EQ(ModeOf(folder), 0755u) << path;
  }
  EXPECT_EQ(platform::fs::EntryNames(folder), std::vector<std::string>{});
}

// Without the lock, concurrent read-modify-write cycles lose each other's
// entries.
TEST(FileStoreTest, ConcurrentSavesKeepEveryEntry) {
  TempDir dir;
  const std::string path = dir.Join("auth.json");
  std::vector<std::thread> writers;
  for (int i = 0; i < 8; ++i) {
    writers.emplace_back([&, i] {
      FileStore store(path);  // one store per writer, as separate commands would have
      Credentials c;
      c.access_token = "t" + std::to_string(i);
      for (int round = 0; round < 5; ++round) ASSERT_TRUE(store.Save("key" + std::to_string(i), c).ok());
    });
  }
  for (auto& w : writers) w.join();
  auto all = FileStore(path).ReadAll();
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all->size(), 8u);
}

}  // namespace
}  // namespace orvel::auth
