/*
 * Checks that ReadPlainChunk, the reader that takes a chunk's raw members without building a tree,
 * agrees with ParseChunk. Each case's text is split into raw members and handed to the plain
 * reader. When it yields a chunk, the same text is parsed as a tree and both results are rendered
 * by Describe and compared as strings. Cases the plain reader must decline only check that it
 * returns nullopt; whether ParseChunk then reads or rejects them is left to other code.
 */
#include "kelvar/model/completion/chunk.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/json/json.h"

namespace kelvar::model::completion {
namespace {

// Flattens every field a chunk carries into one line, so two chunks compare with a single string
// equality. A missing content, refusal or cost prints "none", while a present empty string prints
// "<>", so an absent content and an empty one never render alike. Tool calls are only counted.
std::string Describe(const Chunk& c) {
  std::string out = "id=" + c.id + " usage=" + std::to_string(c.usage.prompt_tokens) + "/" +
                    std::to_string(c.usage.completion_tokens) + "/" + std::to_string(c.usage.total_tokens) +
                    " cost=" + (c.cost ? std::to_string(*c.cost) : "none");
  for (const ChoiceDelta& d : c.choices) {
    out += " [index=" + std::to_string(d.index) + " content=" + (d.content ? "<" + *d.content + ">" : "none") +
           " refusal=" + (d.refusal ? "<" + *d.refusal + ">" : "none") + " finish=" + d.finish_reason +
           " calls=" + std::to_string(d.tool_calls.size()) + "]";
  }
  return out;
}

// Plain chunks are read without a tree; what that reader takes must read
// exactly as the tree reads it, and what it cannot vouch for must go to the
// tree (which then reads it or reports its fault).
TEST(ReadPlainChunkTest, ReadsAsTheTreeOrLeavesItToTheTree) {
  struct Case {
    const char* name;
    std::string text;
    // True when ReadPlainChunk must return a chunk, false when it must return nullopt.
    bool plain;  // read without the tree
  };
  // For case-variant and repeated names ("Content" beside "cONTENT", "content" given twice), the
  // plain reader must pick the same member the tree's lookup picks. The comparison below, not this
  // table, decides which one that is. Indexes written as 1.0, 1e2, -1 or 2^63 are declined even
  // where the tree might take them.
  const Case cases[] = {
      {"a content delta",
       R"({"id":"c1","object":"chat.completion.chunk","created":1,"model":"m","choices":[{"index":0,"delta":{"role":"assistant","content":"Hel"},"logprobs":null,"finish_reason":null}]})",
       true},
      {"no id, index or delta members", R"({"choices":[{"finish_reason":"stop"}]})", true},
      {"a null content and a null usage",
       R"({"id":"c1","choices":[{"index":0,"delta":{"content":null}}],"usage":null})", true},
      {"an empty content", R"({"choices":[{"index":0,"delta":{"content":""}}]})", true},
      {"a refusal", R"({"choices":[{"index":0,"delta":{"refusal":"No."}}]})", true},
      {"escapes decoded", R"({"choices":[{"index":0,"delta":{"content":"a\n\"b\" \u00e9\ud83d\ude00"}}]})", true},
      {"an invalid byte becomes U+FFFD",
       "{\"choices\":[{\"index\":0,\"delta\":{\"content\":\"a\xff"
       "b\"}}]}",
       true},
      {"a lone surrogate escape", R"({"choices":[{"index":0,"delta":{"content":"a\ud800b"}}]})", true},
      {"white space everywhere", " { \"choices\" : [ { \"index\" : 2 , \"delta\" : { \"content\" : \"x\" } } ] } ",
       true},
      {"a big index", R"({"choices":[{"index":9223372036854775807,"delta":{"content":"x"}}]})", true},
      {"an empty tool-call list", R"({"choices":[{"index":0,"delta":{"content":"x","tool_calls":[]}}]})", false},
      {"tool-call fragments",
       R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"t","function":{"name":"read","arguments":"{"}}]}}]})",
       false},
      {"a usage", R"({"choices":[{"index":0,"delta":{}}],"usage":{"prompt_tokens":1,"cost":0.5}})", false},
      {"two choices", R"({"choices":[{"index":0,"delta":{"content":"a"}},{"index":1,"delta":{"content":"b"}}]})",
       false},
      {"no choices", R"({"id":"c1","choices":[]})", false},
      {"a null choice", R"({"choices":[null]})", false},
      {"an empty choice", R"({"choices":[{}]})", false},
      {"members in another case", R"({"Choices":[{"Index":0,"DELTA":{"Content":"x","cONTENT":"y"}}]})", true},
      {"a content given twice", R"({"choices":[{"index":0,"delta":{"content":"a","content":"b"}}]})", true},
      {"an exact name beside one in another case", R"({"choices":[{"index":0,"delta":{"content":"a","CONTENT":"b"}}]})",
       true},
      {"an index written as a fraction", R"({"choices":[{"index":1.0,"delta":{"content":"x"}}]})", false},
      {"an index written with an exponent", R"({"choices":[{"index":1e2,"delta":{"content":"x"}}]})", false},
      {"a negative index", R"({"choices":[{"index":-1,"delta":{"content":"x"}}]})", false},
      {"an index beyond 64 bits", R"({"choices":[{"index":9223372036854775808,"delta":{"content":"x"}}]})", false},
      {"a content of the wrong type", R"({"choices":[{"index":0,"delta":{"content":5}}]})", false},
      {"a delta of the wrong type", R"({"choices":[{"index":0,"delta":"x"}]})", false},
      {"choices of the wrong type", R"({"choices":{"index":0}})", false},
      {"an id of the wrong type", R"({"id":7,"choices":[{"index":0,"delta":{"content":"x"}}]})", false},
      {"a finish reason of the wrong type", R"({"choices":[{"index":0,"delta":{},"finish_reason":1}]})", false},
  };
  for (const Case& c : cases) {
    auto members = platform::json::SplitObject(c.text);
    // Every text here is a well-formed object, so the split must succeed; ASSERT stops the loop
    // rather than hand a failed split to the reader.
    ASSERT_TRUE(members.ok()) << c.name;
    std::optional<Chunk> plain = ReadPlainChunk(*members);
    EXPECT_EQ(plain.has_value(), c.plain) << c.name;
    // Declined cases end here; their tree reading is not compared.
    if (!plain) continue;
    // Only texts the plain reader accepted get here, and the tree is built from the very same
    // text.
    auto tree = ParseChunk(*platform::json::Parse(c.text));
    // The tree must read whatever the plain reader read; on an error, the tree's own message is
    // printed with the case name.
    ASSERT_TRUE(tree.ok()) << c.name << ": " << tree.error().text();
    EXPECT_EQ(Describe(*plain), Describe(*tree)) << c.name;
  }
}

}  // namespace
}  // namespace kelvar::model::completion
