/*
 * Tests both halves of the argument records. One half is the schema that RecordSchema derives from
 * a record's Fields(), compared as JSON text. The other is what DecodeArgs makes of model JSON,
 * including which failures carry kArgumentKind and which are the reader's own. EditArgs and
 * RequestArgs are shaped like real tools, Inner is nested inside Everything, which covers the
 * field kinds and FieldOptions rules, and Empty has no fields at all.
 */
#include "kelvar/tool/args.h"

#include <gtest/gtest.h>

#include "kelvar/tool/func_definition.h"
#include "platform/json/json.h"

namespace kelvar::tool {
namespace {

// Three required strings; the expected schema lists them under "required" in this declaration
// order.
struct EditArgs {
  std::string path;
  std::string old_str;
  std::string new_str;
  static auto Fields() {
    return tool::Fields(
        Field("Path", &EditArgs::path,
              {.json = "path",
               .description = "File path (absolute or relative to the configured workspace).",
               .required = true}),
        Field("OldStr", &EditArgs::old_str,
              {.json = "old_str", .description = "The first matching string to replace.", .required = true}),
        Field("NewStr", &EditArgs::new_str,
              {.json = "new_str", .description = "Replacement string.", .required = true}));
  }
};

// The string map gives an additionalProperties schema, and the nlohmann::json member takes any
// JSON value although its schema says object.
struct RequestArgs {
  std::string method;
  std::string url;
  std::map<std::string, std::string> headers;
  std::string body;
  nlohmann::json json;
  static auto Fields() {
    return tool::Fields(
        Field("Method", &RequestArgs::method, {.json = "method", .description = "HTTP method. Defaults to GET."}),
        Field("URL", &RequestArgs::url, {.json = "url", .description = "Target URL.", .required = true}),
        Field("Headers", &RequestArgs::headers, {.json = "headers", .description = "Optional request headers."}),
        Field("Body", &RequestArgs::body, {.json = "body", .description = "Optional raw request body."}),
        Field("JSON", &RequestArgs::json, {.json = "json", .description = "Optional JSON request body."}));
  }
};

// Used both as a map value and as an optional in Everything; its required count shows that a
// nested record keeps its own "required" list.
struct Inner {
  int32_t count = 0;
  std::vector<std::string> tags;
  static auto Fields() {
    return tool::Fields(Field("Count", &Inner::count, {.json = "count", .required = true}),
                        Field("Tags", &Inner::tags, {.json = "tags"}));
  }
};

// Every kind of field the derivation knows, and every annotation rule.
struct Everything {
  bool flag = false;
  uint8_t small = 0;
  int64_t big = 0;
  float ratio = 0;
  double score = 0;
  std::vector<uint8_t> blob;
  std::array<uint8_t, 2> pair{};
  std::vector<int> numbers;
  std::unordered_map<int, Inner> by_id;
  std::optional<Inner> inner;
  std::function<void()> callback;
  // Required but skipped, so it appears neither in properties nor in required, and decoding never
  // fills it.
  std::string hidden;
  // Its options give no JSON name, so the field's own name "Untagged" is its JSON member.
  std::string Untagged;
  // Its JSON name is blank once trimmed, so it falls back to "Padded".
  std::string padded;
  // Whitespace around JSON names and descriptions is trimmed: " small " becomes "small", "  A
  // flag.  " becomes "A flag.", and score's all-blank description is dropped.
  static auto Fields() {
    return tool::Fields(
        Field("Flag", &Everything::flag, {.json = "flag", .description = "  A flag.  "}),
        Field("Small", &Everything::small, {.json = " small "}), Field("Big", &Everything::big, {.json = "big"}),
        Field("Ratio", &Everything::ratio, {.json = "ratio"}),
        Field("Score", &Everything::score, {.json = "score", .description = "   "}),
        Field("Blob", &Everything::blob, {.json = "blob"}), Field("Pair", &Everything::pair, {.json = "pair"}),
        Field("Numbers", &Everything::numbers, {.json = "numbers"}),
        Field("ByID", &Everything::by_id, {.json = "by_id"}),
        Field("Inner", &Everything::inner, {.json = "inner", .description = "Nested."}),
        Field("Callback", &Everything::callback, {.json = "callback", .description = "Not JSON."}),
        Field("Hidden", &Everything::hidden, {.json = "hidden", .required = true, .skip = true}),
        Field("Untagged", &Everything::Untagged, {.required = true}),
        Field("Padded", &Everything::padded, {.json = "  ", .required = true}));
  }
};

struct Empty {
  static auto Fields() { return tool::Fields(); }
};

// The expected strings show members in byte order, which is why properties read new_str, old_str,
// path while "required" keeps declaration order.
std::string SchemaText(const Schema& schema) { return platform::json::Write(ToMap(schema)); }

TEST(ArgsSchemaTest, EditArgsGiveThreeRequiredStrings) {
  EXPECT_EQ(
      SchemaText(RecordSchema<EditArgs>()),
      R"({"properties":{"new_str":{"description":"Replacement string.","type":"string"},)"
      R"("old_str":{"description":"The first matching string to replace.","type":"string"},)"
      R"("path":{"description":"File path (absolute or relative to the configured workspace).","type":"string"}},)"
      R"("required":["path","old_str","new_str"],"type":"object"})");
}

// The open json member gets "type":"object" and its description, with no properties of its own.
TEST(ArgsSchemaTest, RequestArgsMapAndOpenValue) {
  EXPECT_EQ(
      SchemaText(RecordSchema<RequestArgs>()),
      R"({"properties":{"body":{"description":"Optional raw request body.","type":"string"},)"
      R"("headers":{"additionalProperties":{"type":"string"},"description":"Optional request headers.","type":"object"},)"
      R"("json":{"description":"Optional JSON request body.","type":"object"},)"
      R"("method":{"description":"HTTP method. Defaults to GET.","type":"string"},)"
      R"("url":{"description":"Target URL.","type":"string"}},"required":["url"],"type":"object"})");
}

TEST(ArgsSchemaTest, EveryKindAndAnnotationRule) {
  nlohmann::json schema = ToMap(RecordSchema<Everything>());
  const nlohmann::json& p = schema["properties"];
  auto text = [&](const char* name) { return platform::json::Write(p[name]); };
  EXPECT_EQ(text("flag"), R"({"description":"A flag.","type":"boolean"})");
  EXPECT_EQ(text("small"), R"({"type":"integer"})");
  EXPECT_EQ(text("big"), R"({"type":"integer"})");
  EXPECT_EQ(text("ratio"), R"({"type":"number"})");
  EXPECT_EQ(text("score"), R"({"type":"number"})");
  EXPECT_EQ(text("blob"), R"({"type":"string"})");
  EXPECT_EQ(text("pair"), R"({"type":"string"})");
  EXPECT_EQ(text("numbers"), R"({"items":{"type":"integer"},"type":"array"})");
  // An unordered_map with int keys still gives a plain additionalProperties object; the key type
  // shows nowhere in the schema.
  EXPECT_EQ(
      text("by_id"),
      R"({"additionalProperties":{"properties":{"count":{"type":"integer"},)"
      R"("tags":{"items":{"type":"string"},"type":"array"}},"required":["count"],"type":"object"},"type":"object"})");
  EXPECT_EQ(text("inner"),
            R"({"description":"Nested.","properties":{"count":{"type":"integer"},)"
            R"("tags":{"items":{"type":"string"},"type":"array"}},"required":["count"],"type":"object"})");
  // A callable has no JSON kind, so only its description remains.
  EXPECT_EQ(text("callback"), R"({"description":"Not JSON."})");
  EXPECT_FALSE(p.contains("hidden"));
  EXPECT_FALSE(p.contains("Hidden"));
  EXPECT_TRUE(p.contains("Untagged"));
  EXPECT_TRUE(p.contains("Padded"));
  // Hidden is left out even though it is marked required, and the two remaining required fields
  // keep declaration order.
  EXPECT_EQ(platform::json::Write(schema["required"]), R"(["Untagged","Padded"])");
}

TEST(ArgsSchemaTest, RecordWithoutFieldsIsABareObject) {
  // With no fields there is neither a properties nor a required member, just the object type.
  EXPECT_EQ(platform::json::Write(*SchemaFromArgs<Empty>()), R"({"type":"object"})");
}

TEST(ArgsDecodeTest, MatchesNamesExactlyThenIgnoringCase) {
  // "URL" and "HEADERS" match url and headers only when case is ignored, "Method":null leaves
  // method as the empty default, and DecodeArgs itself ignores the unknown "extra".
  auto args =
      DecodeArgs<RequestArgs>(R"({"URL":"http://x","Method":null,"HEADERS":{"a":"b"},"json":{"k":[1,2]},"extra":5})");
  ASSERT_TRUE(args.ok()) << args.error().text();
  EXPECT_EQ(args->url, "http://x");
  EXPECT_EQ(args->method, "");
  EXPECT_EQ(args->headers, (std::map<std::string, std::string>{{"a", "b"}}));
  EXPECT_EQ(args->json, nlohmann::json::parse(R"({"k":[1,2]})"));
}

TEST(ArgsDecodeTest, EmptyAndNullGiveEmptyRecords) {
  // Decoding does not enforce required: empty text, null with or without spaces and an empty
  // object all yield a default record whose required path stays empty.
  for (std::string_view text : {"", "null", " null ", "{}"}) {
    auto args = DecodeArgs<EditArgs>(text);
    ASSERT_TRUE(args.ok()) << text << ": " << args.error().text();
    EXPECT_EQ(args->path, "") << text;
  }
}

TEST(ArgsDecodeTest, NestedListsMapsAndScalars) {
  // big lies below -2^53, so it survives exactly because it is read as an int64 rather than
  // through double. pair's three elements fill the two-byte array with the first two, the null in
  // numbers gives 0 and 3.0 gives 3, the map key "7" becomes the int 7, COUNT and untagged match
  // by case, and the given hidden is ignored.
  auto args = DecodeArgs<Everything>(
      R"({"flag":true,"small":255,"big":-9007199254740993,"ratio":0.5,"score":1e300,"blob":"aGk=",)"
      R"("pair":[1,2,3],"numbers":[1,null,3.0],"by_id":{"7":{"count":2,"tags":["a"]}},)"
      R"("inner":{"COUNT":4},"hidden":"h","Padded":"p","untagged":"u"})");
  ASSERT_TRUE(args.ok()) << args.error().text();
  EXPECT_TRUE(args->flag);
  EXPECT_EQ(args->small, 255);
  EXPECT_EQ(args->big, -9007199254740993);
  EXPECT_EQ(args->ratio, 0.5f);
  EXPECT_EQ(args->score, 1e300);
  EXPECT_EQ(args->blob, (std::vector<uint8_t>{'h', 'i'}));
  EXPECT_EQ(args->pair, (std::array<uint8_t, 2>{1, 2}));
  EXPECT_EQ(args->numbers, (std::vector<int>{1, 0, 3}));
  ASSERT_EQ(args->by_id.count(7), 1u);
  EXPECT_EQ(args->by_id[7].count, 2);
  EXPECT_EQ(args->by_id[7].tags, std::vector<std::string>{"a"});
  ASSERT_TRUE(args->inner.has_value());
  EXPECT_EQ(args->inner->count, 4);
  EXPECT_EQ(args->hidden, "");  // skipped fields are never decoded
  EXPECT_EQ(args->padded, "p");
  EXPECT_EQ(args->Untagged, "u");
}

// Faults of the arguments as a whole are the reader's; a value of the wrong
// kind names the argument, what it takes and what it got, with its own code.
TEST(ArgsDecodeTest, Failures) {
  // These fail on the arguments as a whole, either as parse errors or as a top-level value that is
  // not an object; an empty want checks only that the error lacks kArgumentKind, not its text.
  struct Case {
    const char* name;
    std::string_view json;
    std::string want;
  } cases[] = {
      {"blank", " ", "unexpected end of JSON input"},
      {"list", "[]", "json: cannot unmarshal array into tool arguments"},
      {"text", R"("x")", "json: cannot unmarshal string into tool arguments"},
      {"trailing", R"({"path":"a"} x)", ""},
      {"malformed", R"({"path":)", ""},
  };
  for (const Case& c : cases) {
    auto args = DecodeArgs<EditArgs>(c.json);
    ASSERT_FALSE(args.ok()) << c.name;
    EXPECT_FALSE(args.error().Is(kArgumentKind)) << c.name;
    if (!c.want.empty()) {
      EXPECT_EQ(args.error().text(), c.want) << c.name;
    }
  }
  // Notable below: a float field refuses a finite double it cannot hold, with its own kind text; a
  // map key of "7" followed by a NUL is refused whole and quoted with \x00 rather than read as 7;
  // a callable refuses any non-null value; and paths join members and map keys with dots and
  // elements with brackets, as in by_id.7.tags[0].
  struct Typed {
    const char* name;
    std::string_view json;
    std::string want;
  } typed[] = {
      {"number for text", R"({"flag":true,"Untagged":1})", R"(argument "Untagged" takes a string, not the number 1)"},
      {"object for text", R"({"padded":{}})", R"(argument "Padded" takes a string, not an object)"},
      {"text for a boolean", R"({"flag":"false"})", R"(argument "flag" takes a boolean, not a string)"},
      {"number for a boolean", R"({"flag":0})", R"(argument "flag" takes a boolean, not the number 0)"},
      {"text for an integer", R"({"big":"3"})", R"(argument "big" takes an integer, not a string)"},
      {"boolean for an integer", R"({"big":true})", R"(argument "big" takes an integer, not a boolean)"},
      {"fraction", R"({"big":1.5})", R"(argument "big" takes an integer, not the number 1.5)"},
      {"out of range", R"({"small":256})", R"(argument "small" takes an integer from 0 to 255, not the number 256)"},
      {"negative unsigned", R"({"small":-1})", R"(argument "small" takes an integer from 0 to 255, not the number -1)"},
      {"text for a number", R"({"score":"0.5"})", R"(argument "score" takes a number, not a string)"},
      {"float32 overflow", R"({"ratio":1e300})",
       R"(argument "ratio" takes a number within a 32-bit float's range, not the number 1e+300)"},
      {"array for an object", R"({"inner":[]})", R"(argument "inner" takes an object, not an array)"},
      {"nested", R"({"inner":{"count":"x"}})",
       R"(argument "inner.count" takes an integer from -2147483648 to 2147483647, not a string)"},
      {"list element", R"({"numbers":[1,"x"]})",
       R"(argument "numbers[1]" takes an integer from -2147483648 to 2147483647, not a string)"},
      {"text for a list", R"({"numbers":"1,2"})", R"(argument "numbers" takes an array, not a string)"},
      {"map value", R"({"by_id":{"7":{"tags":[1]}}})",
       R"(argument "by_id.7.tags[0]" takes a string, not the number 1)"},
      {"map key", R"({"by_id":{"x":{}}})",
       R"(argument "by_id" takes an object whose names are integers, not the name "x")"},
      {"map key cut by a NUL", R"({"by_id":{"7\u0000x":{}}})",
       R"(argument "by_id" takes an object whose names are integers, not the name "7\x00x")"},
      {"function", R"({"callback":1})", R"(argument "callback" takes no value, not the number 1)"},
  };
  // Each one must carry kArgumentKind, unlike the whole-argument faults above.
  for (const Typed& c : typed) {
    auto args = DecodeArgs<Everything>(c.json);
    ASSERT_FALSE(args.ok()) << c.name;
    EXPECT_EQ(args.error().text(), c.want) << c.name;
    EXPECT_TRUE(args.error().Is(kArgumentKind)) << c.name;
  }
  // A value that has the right kind but cannot be read is the reader's.
  auto blob = DecodeArgs<Everything>(R"({"blob":"a"})");
  ASSERT_FALSE(blob.ok());
  // This text names the field bare, without the quoting that kArgumentKind texts use.
  EXPECT_EQ(blob.error().text(), "illegal base64 data in field blob");
  EXPECT_FALSE(blob.error().Is(kArgumentKind));
}

// What the decoder reads on purpose besides the exact kinds: an integer
// written with a fraction of zeros or an exponent, a byte list as base64
// text or as a list of numbers, null for any kind.
TEST(ArgsDecodeTest, IntegersInOtherFormsAndNullsPass) {
  // 2.0 and 1e2 take the integral-float path to 2 and 100, the latter within uint8_t's 0 to 255,
  // and [104,105] yields the same bytes that "aGk=" gave above.
  auto args = DecodeArgs<Everything>(R"({"big":2.0,"small":1e2,"blob":[104,105],"flag":null,"numbers":[3e0]})");
  ASSERT_TRUE(args.ok()) << args.error().text();
  EXPECT_EQ(args->big, 2);
  EXPECT_EQ(args->small, 100);
  EXPECT_EQ(args->blob, (std::vector<uint8_t>{'h', 'i'}));
  EXPECT_FALSE(args->flag);
  EXPECT_EQ(args->numbers, std::vector<int>{3});
}

TEST(ArgsDecodeTest, Base64) {
  using args_internal::DecodeBase64;
  // Padding is demanded: unpadded "aGVsbG8", "a===" and padding in the middle of "aGV=bA==" all
  // fail, while empty text gives no bytes and a CR LF inside the text is skipped.
  EXPECT_EQ(DecodeBase64(""), std::vector<uint8_t>{});
  EXPECT_EQ(DecodeBase64("aGVsbG8="), (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(DecodeBase64("aGVsbA=="), (std::vector<uint8_t>{'h', 'e', 'l', 'l'}));
  EXPECT_FALSE(DecodeBase64("aGV=bA=="));
  EXPECT_FALSE(DecodeBase64("a==="));
  EXPECT_FALSE(DecodeBase64("aGVsbG8"));
  EXPECT_EQ(DecodeBase64("aGVs\r\nbG8="), (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));
}

}  // namespace
}  // namespace kelvar::tool
