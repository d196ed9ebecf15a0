/*
 * Tests for the session cache key, for CopyMessages and for Store. The Store tests cover when
 * Append may start an entry, that the cache holds round-tripped copies and hands out lists a
 * caller may edit, that the compact cached form gives back each role, part and metadata value
 * exactly, and that Restore reads current.jsonl once and caches it. The fixture builds a Store
 * over a local file provider confined to a temporary directory, which is also the session root.
 */
#include "kelvar/middleware/memory_manager/store.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fennix/fileprovider/local_file_provider.h"
#include "kelvar/event/builtin.h"
#include "kelvar/testing/memory_messages.h"
#include "platform/fs/files.h"
#include "platform/testing/program.h"

namespace kelvar::middleware::memory_manager {
namespace {

using testing::Say;

// Throws, and so fails the test, when the message has no parts (at) or when its first part is not
// a text event (dynamic_cast to a reference).
std::string TextOf(const core::Message& message) {
  return dynamic_cast<const event::TextEvent&>(*message.parts.at(0)).text;
}

TEST(CacheKeyTest, UserAgentAndSessionOnly) {
  SessionKey key{.root = "/r", .user_id = "u", .agent_id = " a ", .agent_name = "name", .session_id = "s"};
  // The length is passed because the literal holds NUL bytes that would end a plain C string; the
  // spaces around " a " are trimmed away.
  EXPECT_EQ(CacheKey(key), std::string("u\0a\0s", 5));
  SessionKey other = key;
  other.root = "/elsewhere";
  other.agent_name = "other";
  // Changing the root and the agent name leaves the key as it was; changing the agent id below
  // does change it.
  EXPECT_EQ(CacheKey(other), CacheKey(key));
  other.agent_id = "b";
  EXPECT_NE(CacheKey(other), CacheKey(key));
}

TEST(CopyMessagesTest, CopiesShareNothingWithTheOriginal) {
  core::Message original = Say("user", "hello");
  original.metadata = {{"k", {1, 2}}};
  std::vector<core::Message> copies = CopyMessages({original});
  ASSERT_EQ(copies.size(), 1u);
  // A text part survives the round trip, so the copy holds a new event object rather than the
  // original's.
  EXPECT_NE(copies[0].parts[0], original.parts[0]);
  EXPECT_EQ(TextOf(copies[0]), "hello");
  EXPECT_EQ(copies[0].role, "user");
  // Growing the copy's array leaves the original's {1, 2} alone, so metadata is copied deeply, not
  // shared.
  copies[0].metadata["k"].push_back(3);
  EXPECT_EQ(original.metadata, (nlohmann::json{{"k", {1, 2}}}));
  EXPECT_TRUE(CopyMessages({}).empty());
}

class StoreTest : public ::testing::Test {
 protected:
  // dir_ is declared before store_, so it is already constructed when its path reaches the
  // provider here; the same path fills all three fields of the permission model.
  StoreTest()
      : store_(std::make_shared<fennix::fileprovider::LocalFileProvider>(
            fennix::fileprovider::PermissionModel{dir_.path(), {dir_.path()}, {dir_.path()}})) {
    // The root is the temporary directory, so session s1's transcript lies at
    // session/s1/current.jsonl inside it, where the Restore tests write.
    key_ = SessionKey{.root = dir_.path(), .user_id = "u1", .agent_id = "kelvar", .session_id = "s1"};
  }

  platform::testing::TempDir dir_;
  Store store_;
  SessionKey key_;
};

TEST_F(StoreTest, AppendStartsAnEntryOnlyWhenAskedTo) {
  // There is no entry yet and create_entry is false, so the messages are dropped and Load still
  // finds nothing.
  store_.Append(key_, {Say("user", "a")}, /*create_entry=*/false);
  EXPECT_FALSE(store_.Load(key_).has_value());
  store_.Append(key_, {Say("user", "a")}, /*create_entry=*/true);
  // Once an entry exists, create_entry no longer matters: this appends, which gives two messages.
  store_.Append(key_, {Say("assistant", "b")}, /*create_entry=*/false);
  auto cached = store_.Load(key_);
  ASSERT_TRUE(cached.has_value());
  ASSERT_EQ(cached->size(), 2u);
  EXPECT_EQ(TextOf((*cached)[1]), "b");
}

TEST_F(StoreTest, CacheHoldsRoundTrippedCopiesAndHandsOutListsOfTheCallersOwn) {
  // The \xff byte is not valid UTF-8, so the cached round-tripped copy differs visibly from what
  // was given.
  core::Message original = Say("user", "caf\xff");
  store_.Append(key_, {original}, /*create_entry=*/true);
  auto cached = store_.Load(key_);
  ASSERT_TRUE(cached.has_value());
  ASSERT_EQ(cached->size(), 1u);
  EXPECT_NE((*cached)[0].parts[0], original.parts[0]);
  EXPECT_EQ(TextOf((*cached)[0]), "caf\uFFFD");  // as a transcript line reads back

  (*cached)[0].role = "assistant";
  (*cached)[0].parts.clear();
  (*cached)[0].metadata = {{"edited", true}};
  // The edits to role, parts and metadata in the handed-out list did not reach the cache: a fresh
  // Load still has the user message with null metadata.
  auto again = store_.Load(key_);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ((*again)[0].role, "user");
  EXPECT_TRUE((*again)[0].metadata.is_null());
  EXPECT_EQ(TextOf((*again)[0]), "caf\uFFFD");
}

// The cache keeps its histories in a compact form of its own: every
// message comes back with its own role, parts and metadata, however many
// roles a history holds and however many parts each message has.
TEST_F(StoreTest, CacheGivesBackEveryMessagesRolePartsAndMetadata) {
  // Forty messages mix the cases. Even ones are "user" and odd ones take one of several roleN
  // names (i=1 gives role1, i=23 gives role0). Every fifth has no parts and every seventh gets one
  // extra part, so i=0 and i=35 hold only "second" and i=7 holds two. Every third has metadata.
  std::vector<core::Message> history;
  for (int i = 0; i < 40; ++i) {
    core::Message message = Say(i % 2 == 0 ? "user" : "role" + std::to_string(i % 23), "m" + std::to_string(i));
    if (i % 5 == 0) message.parts.clear();
    if (i % 7 == 0) message.parts.push_back(std::make_shared<event::TextEvent>("second"));
    if (i % 3 == 0) message.metadata = {{"i", i}};
    history.push_back(std::move(message));
  }
  // Save builds the entry from the first 25 messages, then Append extends it without create_entry,
  // so the later messages' part and metadata ends must continue from the saved ones.
  store_.Save(key_, {history.begin(), history.begin() + 25});
  store_.Append(key_, {history.begin() + 25, history.end()}, /*create_entry=*/false);
  // Two rounds show that Load leaves the cached form as it found it.
  for (int round = 0; round < 2; ++round) {
    auto cached = store_.Load(key_);
    ASSERT_TRUE(cached.has_value());
    ASSERT_EQ(cached->size(), history.size());
    for (size_t i = 0; i < history.size(); ++i) {
      EXPECT_EQ(*(*cached)[i].EncodeJson(), *history[i].EncodeJson()) << i;
    }
  }
}

// The very value: same types (integer, unsigned, float) all the way down,
// floats to the bit (NaN, -0).
bool Same(const nlohmann::json& a, const nlohmann::json& b) {
  // The types must match exactly, and nlohmann::json tells integer, unsigned and float apart (5
  // and 5u differ). Equal sizes let the loops below walk both values in step.
  if (a.type() != b.type() || a.size() != b.size()) return false;
  if (a.is_number_float()) {
    // Bits are compared rather than using ==, because NaN never equals itself and -0.0 would equal
    // 0.0.
    return std::bit_cast<uint64_t>(a.get<double>()) == std::bit_cast<uint64_t>(b.get<double>());
  }
  if (a.is_object()) {
    // Both objects iterate their keys in sorted order, so iterators advanced together meet the
    // same key.
    for (auto it = a.begin(), jt = b.begin(); it != a.end(); ++it, ++jt) {
      if (it.key() != jt.key() || !Same(*it, *jt)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    for (size_t i = 0; i < a.size(); ++i) {
      if (!Same(a[i], b[i])) return false;
    }
    return true;
  }
  // Strings, booleans, integers, null and binary values are compared with ==.
  return a == b;
}

TEST_F(StoreTest, CacheGivesBackTheVeryMetadata) {
  nlohmann::json many = nlohmann::json::object();
  for (int i = 0; i < 200; ++i) many["k" + std::to_string(i)] = i;
  // Each value tests one way metadata could come back altered: signed against unsigned, the int64
  // and uint64 extremes, NaN, -0, a huge float, an invalid UTF-8 byte, an embedded NUL, an empty
  // key, nesting, binary with and without a subtype, 200 keys, a top-level array and null.
  const std::vector<nlohmann::json> values = {
      {{"int", 5}, {"unsigned", 5u}, {"negative", -7}, {"zero", 0}},
      {{"min", std::numeric_limits<int64_t>::min()}, {"max", std::numeric_limits<uint64_t>::max()}},
      {{"float", 0.1}, {"minus zero", -0.0}, {"nan", std::nan("")}, {"huge", 1e300}},
      {{"raw bytes", "caf\xff"}, {"long", std::string(20000, 'x')}, {"", ""}, {"nul", std::string("a\0b", 3)}},
      {{"nested", {{"a", {1, {{"b", nullptr}}, nlohmann::json::array(), nlohmann::json::object()}}}}, {"t", true}},
      {{"bytes", nlohmann::json::binary({1, 2, 0, 255}, 42)}, {"plain bytes", nlohmann::json::binary({7})}},
      nlohmann::json::object(),
      many,
      nlohmann::json::array({1, "two", 3.5}),  // not an object, as code may set it
      nullptr,
  };
  std::vector<core::Message> history;
  for (const nlohmann::json& value : values) {
    core::Message message = Say("tool", "r");
    message.metadata = value;
    history.push_back(std::move(message));
  }
  store_.Save(key_, history);
  for (int round = 0; round < 2; ++round) {
    auto cached = store_.Load(key_);
    ASSERT_TRUE(cached.has_value());
    ASSERT_EQ(cached->size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
      EXPECT_TRUE(Same((*cached)[i].metadata, values[i])) << i << ": " << (*cached)[i].metadata.dump();
    }
  }
}

TEST_F(StoreTest, RestoreReadsTheFileOnce) {
  // One record sits between blank lines; the blank lines are skipped, so exactly one message is
  // found.
  dir_.WriteFile("session/s1/current.jsonl",
                 "\n"
                 R"({"role":"user","parts":[{"type":"text","data":{"text":"from disk"}}]})"
                 "\n\n");
  auto first = store_.Restore(key_);
  ASSERT_TRUE(first.ok()) << first.error().text();
  ASSERT_TRUE(first->found);
  ASSERT_EQ(first->messages.size(), 1u);
  EXPECT_EQ(TextOf(first->messages[0]), "from disk");

  // The first caller's edits of its messages do not reach the cache.
  first->messages[0].role = "assistant";
  first->messages[0].parts.clear();
  first->messages[0].metadata = {{"edited", true}};
  first->messages.push_back(Say("user", "added"));

  // The file now holds a line that is not that record, yet the second Restore still returns the
  // first message, so it answered from the cache.
  dir_.WriteFile("session/s1/current.jsonl", "not read again\n");
  auto second = store_.Restore(key_);
  ASSERT_TRUE(second.ok()) << second.error().text();
  ASSERT_EQ(second->messages.size(), 1u);
  // The exact encoding shows the cached message kept its role, part and null metadata, and the
  // message added above is absent.
  EXPECT_EQ(*second->messages[0].EncodeJson(),
            R"({"role":"user","parts":[{"type":"text","data":{"text":"from disk"}}]})");
}

// Restore hands its caller what it read and caches it: both hold every part
// type whole.
TEST_F(StoreTest, RestoreHandsOutAndCachesEveryPartTypeWhole) {
  // One record for each part type: text, media, tool call, tool result with metadata, and error.
  const std::vector<std::string> lines = {
      R"({"role":"user","parts":[{"type":"text","data":{"text":"café \u003cb\u003e"}},)"
      R"({"type":"media","data":{"kind":"image","url":"file:///a.png","media_type":"image/png","name":"a"}}]})",
      R"({"role":"assistant","parts":[{"type":"tool_call","data":{"id":"c1","tool_name":"grep","args_json":"{}"}}]})",
      R"({"role":"tool","parts":[{"type":"tool_result","data":{"tool_call_id":"c1","tool_name":"grep",)"
      R"("result":"r","error":"e"}}],"metadata":{"step":1}})",
      R"({"role":"assistant","parts":[{"type":"error","data":{"code":3,"error":"boom"}}]})",
  };
  std::string file;
  for (const std::string& line : lines) file += line + "\n";
  dir_.WriteFile("session/s1/current.jsonl", file);
  auto restored = store_.Restore(key_);
  ASSERT_TRUE(restored.ok()) << restored.error().text();
  // A Load right after Restore shows that Restore cached what it read.
  auto cached = store_.Load(key_);
  ASSERT_TRUE(cached.has_value());
  ASSERT_EQ(restored->messages.size(), lines.size());
  ASSERT_EQ(cached->size(), lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    // Each encoding equals its file line byte for byte, so every field of every part survived; the
    // escaped angle brackets show the encoder writes them escaped as the file does.
    EXPECT_EQ(*restored->messages[i].EncodeJson(), lines[i]);
    EXPECT_EQ(*(*cached)[i].EncodeJson(), lines[i]);
  }
}

TEST_F(StoreTest, NoTranscriptLeavesNoEntry) {
  auto history = store_.Restore(key_);
  ASSERT_TRUE(history.ok()) << history.error().text();
  EXPECT_FALSE(history->found);
  EXPECT_FALSE(store_.Load(key_).has_value());
  // Restore created current.jsonl anyway, though it left no cache entry.
  EXPECT_TRUE(platform::fs::ReadFile(dir_.Join("session/s1/current.jsonl")).ok());
}

}  // namespace
}  // namespace kelvar::middleware::memory_manager
