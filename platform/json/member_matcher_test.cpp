#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/json/json.h"
#include "platform/json/raw_index.h"

namespace platform::json {
namespace {

// The string member a lookup finds, or nullopt.
using Found = std::optional<std::string>;

Found FromRaw(std::string_view raw) {
  auto value = Parse(raw);
  return value.ok() && value->is_string() ? Found(value->get<std::string>()) : std::nullopt;
}

// Every reader finds a member by the one rule: the parsed tree, raw members,
// the raw record reader and the index, whatever order the members come in.
TEST(MemberMatcherTest, EveryReaderFindsTheSameMember) {
  struct Case {
    std::string text;
    std::string name;
    Match match;
    Found want;
  };
  const Case cases[] = {
      {R"({"tEXT":"b","Text":"a"})", "text", Match::kRecord, "b"},  // "tEXT" is last in byte order
      {R"({"Text":"a","tEXT":"b"})", "text", Match::kRecord, "b"},
      {R"({"text":"x","TEXT":"y"})", "text", Match::kRecord, "x"},  // an exact name beats any other
      {R"({"TEXT":"y","text":"x"})", "TEXT", Match::kRecord, "y"},
      {R"({"text":"x","text":"y"})", "text", Match::kRecord, "y"},  // repeated: the last
      {R"({"TEXT":"x","TEXT":"y"})", "text", Match::kRecord, "y"},
      {R"({"Text":"z","TEXT":"x"})", "text", Match::kRecord, "z"},
      {R"({"te\u0078T":"e","tExt":"f"})", "text", Match::kRecord, "e"},  // names are compared decoded
      {R"({"ünï":"u"})", "ÜNÏ", Match::kRecord, std::nullopt},           // only ASCII letters fold
      {R"({"Text":"a"})", "text", Match::kExact, std::nullopt},
      {R"({"text":"x","Text":"a","text":"y"})", "text", Match::kExact, "y"},
      {"{}", "text", Match::kRecord, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " " + c.name);
    auto members = SplitObject(c.text);
    ASSERT_TRUE(members.ok());
    const RawMember* split = FindMember(*members, c.name, c.match);
    EXPECT_EQ(split ? FromRaw(split->raw) : std::nullopt, c.want);
    auto value = MemberValue(c.text, c.name, c.match);
    EXPECT_EQ(value ? FromRaw(*value) : std::nullopt, c.want);

    auto index = RawIndex::Parse(c.text);
    ASSERT_TRUE(index.ok());
    auto node = index->Member(RawIndex::kRoot, c.name, c.match);
    EXPECT_EQ(node ? FromRaw(index->Raw(*node)) : std::nullopt, c.want);

    auto tree = Parse(c.text);
    ASSERT_TRUE(tree.ok());
    if (c.match == Match::kRecord) {
      auto raw = RawObjectReader::Make(c.text, "rec");
      const RawMember* member = raw->Member(c.name);
      EXPECT_EQ(member ? FromRaw(member->raw) : std::nullopt, c.want);
      const nlohmann::json* value = ObjectReader::Make(*tree, "rec")->Find(c.name);
      EXPECT_EQ(value ? Found(value->get<std::string>()) : std::nullopt, c.want);
    } else {
      auto it = tree->find(c.name);
      EXPECT_EQ(it != tree->end() ? Found(it->get<std::string>()) : std::nullopt, c.want);
    }
  }
  EXPECT_EQ(MemberValue(R"(["text"])", "text", Match::kRecord), std::nullopt);
  EXPECT_EQ(MemberValue(R"({"text":1} x)", "text", Match::kRecord), std::nullopt);
}

}  // namespace
}  // namespace platform::json
