/*
 * Tests ArgumentCheck. It is built from a tool's JSON schema and, given a tool name and parsed
 * arguments, refuses unknown argument names and missing required ones with one error text. That
 * text ends in a listing of the declared arguments. Each table case parses its schema and its
 * arguments through Parsed, runs Check with a fixed tool name, and either compares the whole error
 * text or expects success. A third test checks the order Listing writes directly.
 */
#include "kelvar/tool/argument_check.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/json/json.h"

namespace kelvar::tool {
namespace {

using nlohmann::json;

// Reads test JSON through the platform reader. A text that does not parse fails the test and
// yields null, so a typo in a case table shows up as a failure rather than a dereferenced error.
json Parsed(std::string_view text) {
  auto value = platform::json::Parse(text);
  EXPECT_TRUE(value.ok()) << text;
  return value.ok() ? *value : json();
}

// Three required string arguments. kEditList is the listing that Check appends for this schema.
const char* const kEdit = R"({"type":"object","properties":{"path":{"type":"string"},"old_str":{"type":"string"},)"
                          R"("new_str":{"type":"string"}},"required":["path","old_str","new_str"]})";
const char* const kList = R"({"type":"object","properties":{"dir":{"type":"string"}}})";
const char* const kHttp =
    R"({"type":"object","properties":{"method":{"type":"string"},"url":{"type":"string"},)"
    R"("headers":{"type":"object","additionalProperties":{"type":"string"}},"body":{"type":"string"},)"
    R"("json":{"type":"object"}},"required":["url"]})";
// additionalProperties true lets unknown names through, yet "a" is still required, as the "open
// schema" cases in both tables show.
const char* const kOpen = R"({"type":"object","properties":{"a":{}},"required":["a"],"additionalProperties":true})";
// An explicit false refuses the unknown "b", just as a schema that says nothing about extra
// properties does.
const char* const kClosedByFalse = R"({"type":"object","properties":{"a":{}},"additionalProperties":false})";
const char* const kNoArguments = R"({"type":"object"})";

// Required arguments are listed in the order of "required", each marked "(required)".
const std::string kEditList = "; the arguments are: path (required), old_str (required), new_str (required)";

// The expected texts show the rules. Unknown names come first, in name order ("new_string" before
// "old_string"). Missing required ones follow in the schema's required order. The word is
// "argument" for one and "arguments" for several. A null member, or null arguments as a whole,
// counts as missing. Control characters in a name are written escaped. The tool name passed to
// Check leads the text whatever the schema is. A schema without properties ends with "it takes no
// arguments" instead of a listing.
TEST(ArgumentCheckTest, RefusesUnknownAndMissingArguments) {
  struct Case {
    const char* name;
    const char* schema;
    const char* args;
    std::string want;
  } cases[] = {
      {"names other models use", kEdit, R"({"path":"a.py","old_string":"x","new_string":"y"})",
       R"(file_edit: unknown arguments "new_string", "old_string"; missing required arguments "old_str", "new_str")" +
           kEditList},
      {"only the path", kEdit, R"({"path":"a.py"})",
       R"(file_edit: missing required arguments "old_str", "new_str")" + kEditList},
      {"old text without new text", kEdit, R"({"path":"a.py","old_str":"x"})",
       R"(file_edit: missing required argument "new_str")" + kEditList},
      {"required given as null", kEdit, R"({"path":"a.py","old_str":"x","new_str":null})",
       R"(file_edit: missing required argument "new_str")" + kEditList},
      {"no arguments at all", kEdit, "null",
       R"(file_edit: missing required arguments "path", "old_str", "new_str")" + kEditList},
      {"path for dir", kList, R"({"path":"src"})", R"(file_edit: unknown argument "path"; the arguments are: dir)"},
      {"a name with control characters", kList, R"({"dir":"src","x\u001b[2J\n":1})",
       R"(file_edit: unknown argument "x\x1b[2J\n"; the arguments are: dir)"},
      {"unknown beside a free-form object", kHttp, R"({"url":"http://h","headers":{"X":"1"},"timeout":5})",
       R"(file_edit: unknown argument "timeout"; the arguments are: url (required), body, headers, json, method)"},
      {"open schema still needs its required", kOpen, R"({"b":1})",
       R"(file_edit: missing required argument "a"; the arguments are: a (required))"},
      {"additionalProperties false", kClosedByFalse, R"({"b":1})",
       R"(file_edit: unknown argument "b"; the arguments are: a)"},
      {"a tool without arguments", kNoArguments, R"({"b":1})",
       R"(file_edit: unknown argument "b"; it takes no arguments)"},
  };
  // A fresh check is built for each case. ASSERT_FALSE stops before error() is read from a status
  // that unexpectedly succeeded.
  for (const Case& c : cases) {
    ArgumentCheck check(Parsed(c.schema));
    platform::Status status = check.Check("file_edit", Parsed(c.args));
    ASSERT_FALSE(status.ok()) << c.name;
    EXPECT_EQ(status.error().text(), c.want) << c.name;
  }
}

// These cases pass. Names match regardless of letter case. An empty string counts as given.
// Optional arguments may be absent or null. Members nested inside free-form objects such as
// "headers" and "json" are not checked. Arguments that are no object, such as a string holding
// JSON or an array, pass here and are left to the decoder. A null schema declares nothing and
// accepts any member.
TEST(ArgumentCheckTest, LetsOrdinaryCallsThrough) {
  struct Case {
    const char* name;
    const char* schema;
    const char* args;
  } cases[] = {
      {"every argument", kEdit, R"({"path":"a.py","old_str":"x","new_str":"y"})"},
      {"an explicit empty old text", kEdit, R"({"path":"a.py","old_str":"","new_str":"header\n"})"},
      {"an explicit empty new text", kEdit, R"({"path":"a.py","old_str":"x","new_str":""})"},
      {"names in another letter case", kEdit, R"({"Path":"a.py","OLD_STR":"x","New_Str":"y"})"},
      {"optional left out", kList, "{}"},
      {"no arguments", kList, "null"},
      {"optional given as null", kList, R"({"dir":null})"},
      {"free-form objects keep their members", kHttp,
       R"({"url":"http://h","method":"POST","headers":{"X-Any":"1","authorization":"b"},"json":{"any":{"deep":1}}})"},
      {"open schema", kOpen, R"({"a":1,"anything":{"x":1}})"},
      {"empty object for a tool without arguments", kNoArguments, "{}"},
      {"JSON inside a string is the reader's to refuse", kEdit, R"("{\"path\":\"a\"}")"},
      {"a list is the reader's to refuse", kEdit, "[1]"},
      {"a schema that declares nothing", "null", R"({"anything":1})"},
  };
  for (const Case& c : cases) {
    ArgumentCheck check(Parsed(c.schema));
    platform::Status status = check.Check("t", Parsed(c.args));
    EXPECT_TRUE(status.ok()) << c.name << ": " << status.error().text();
  }
}

// The required names come first in the order of "required", with the repeated "z" listed once. The
// others follow in name order ("a, c"), not in the order they appear under "properties". A schema
// without properties gives an empty listing.
TEST(ArgumentCheckTest, ListsRequiredInSchemaOrderThenTheOthers) {
  ArgumentCheck check(
      Parsed(R"({"type":"object","properties":{"b":{},"a":{},"z":{},"c":{}},"required":["z","b","z"]})"));
  EXPECT_EQ(check.Listing(), "z (required), b (required), a, c");
  EXPECT_EQ(ArgumentCheck(Parsed(kNoArguments)).Listing(), "");
}

}  // namespace
}  // namespace kelvar::tool
