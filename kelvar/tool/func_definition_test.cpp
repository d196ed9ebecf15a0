/*
 * Tests typed tool definitions end to end. DefinitionOrDie and MakeDefinition build a
 * FuncDefinition over a small argument record, and Invoke is driven with requests made by
 * CallWith. The handlers count their calls, so each test shows which arguments reach the handler
 * and which are answered before it with an error result tagged with the call's id and name. The
 * last test covers Request's step, its emitter and its defaults.
 */
#include "kelvar/tool/func_definition.h"

#include <gtest/gtest.h>

#include "kelvar/event/builtin.h"
#include "platform/json/json.h"

namespace kelvar::tool {
namespace {

// A single required string field. Its schema is the one compared as written text in the first
// test.
struct ReadArgs {
  std::string path;
  static auto Fields() {
    return tool::Fields(
        Field("Path", &ReadArgs::path, {.json = "path", .description = "File path.", .required = true}));
  }
};

// Answers with the decoded path, so tests see what reached the handler.
HandlerFunc<ReadArgs> Echo(int* calls) {
  // The lambda keeps only the counter's pointer, so the caller's int must outlive every Invoke of
  // the definition.
  return [calls](const platform::cancel::Context&, const Request& req,
                 const ReadArgs& args) -> platform::Result<core::ToolResult> {
    ++*calls;
    core::ToolResult result;
    result.tool_call_id = req.call.id;
    result.result = "path=" + args.path;
    return result;
  };
}

// Every request carries the id "call-1", which lets tests check that each result is tagged with
// it. The other MakeRequest arguments are null, and the step is 1.
Request CallWith(std::string name, std::string args_json) {
  core::ToolCall call;
  call.id = "call-1";
  call.name = std::move(name);
  call.args_json = std::move(args_json);
  return MakeRequest(call, nullptr, nullptr, nullptr, 1, nullptr);
}

TEST(FuncDefinitionTest, InvokeDecodesAndCallsTheHandler) {
  int calls = 0;
  DefinitionPtr def = DefinitionOrDie<ReadArgs>("file_read", "Read a file.", Echo(&calls));
  EXPECT_EQ(def->Name(), "file_read");
  EXPECT_EQ(def->Description(), "Read a file.");
  // The written schema has its keys in name order: properties, required, type.
  EXPECT_EQ(
      platform::json::Write(def->Parameters()),
      R"({"properties":{"path":{"description":"File path.","type":"string"}},"required":["path"],"type":"object"})");
  // The kept text is the schema as written, on every call.
  for (int i = 0; i < 2; ++i) {
    // Starting from "x" shows that AppendParameters appends rather than replaces. The second pass
    // shows that the text kept in the static is written again unchanged.
    std::string text = "x";
    def->AppendParameters(&text);
    EXPECT_EQ(text, "x" + platform::json::Write(def->Parameters()));
  }

  // "PATH" matches "path" regardless of letter case. An explicit empty string reaches the handler
  // as "", so the expected text is "path=" for it and "path=a.txt" otherwise.
  for (std::string_view args : {R"({"PATH":"a.txt"})", R"({"path":""})"}) {
    Request req = CallWith("file_read", std::string(args));
    auto result = def->Invoke(platform::cancel::Background(), &req);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->result, args.find("a.txt") == std::string_view::npos ? "path=" : "path=a.txt");
  }
  EXPECT_EQ(calls, 2);
}

// A single optional field, so calls that give no dir are still valid.
struct ListArgs {
  std::string dir;
  static auto Fields() { return tool::Fields(Field("Dir", &ListArgs::dir, {.json = "dir"})); }
};

TEST(FuncDefinitionTest, CallsWithoutArgumentsReachAToolWithoutRequiredOnes) {
  int calls = 0;
  DefinitionPtr def = DefinitionOrDie<ListArgs>("file_list", "",
                                                [&calls](const platform::cancel::Context&, const Request&,
                                                         const ListArgs& args) -> platform::Result<core::ToolResult> {
                                                  ++calls;
                                                  core::ToolResult result;
                                                  result.result = "dir=" + args.dir;
                                                  return result;
                                                });
  // Each of the five shapes reaches the handler. The empty text becomes null without reading, and
  // "{}", "null" and a null member all leave dir empty. Only the mixed-case "DIR" sets it, to
  // "src".
  for (std::string_view args : {"", "{}", "null", R"({"dir":null})", R"({"DIR":"src"})"}) {
    Request req = CallWith("file_list", std::string(args));
    auto result = def->Invoke(platform::cancel::Background(), &req);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->error, "") << args;
    EXPECT_EQ(result->result, args.find("src") == std::string_view::npos ? "dir=" : "dir=src") << args;
  }
  EXPECT_EQ(calls, 5);
}

// A result is named after the call, or after the definition when the call has no name (the second
// case). ArgumentCheck's text always leads with the definition's name, "file_read", even for the
// "alias" call. Empty argument text reads as null and so misses the required path.
TEST(FuncDefinitionTest, UnknownOrMissingArgumentsNeverReachTheHandler) {
  int calls = 0;
  DefinitionPtr def = DefinitionOrDie<ReadArgs>("file_read", "", Echo(&calls));
  struct Case {
    std::string call_name, args, want_name, want_error;
  } cases[] = {
      {"file_read", R"({"path":"a.txt","limit":10})", "file_read",
       R"(file_read: unknown argument "limit"; the arguments are: path (required))"},
      {"", R"({"file":"a.txt"})", "file_read",
       R"(file_read: unknown argument "file"; missing required argument "path"; the arguments are: path (required))"},
      {"alias", "", "alias", R"(file_read: missing required argument "path"; the arguments are: path (required))"},
      {"file_read", R"({"path":null})", "file_read",
       R"(file_read: missing required argument "path"; the arguments are: path (required))"},
  };
  for (const Case& c : cases) {
    Request req = CallWith(c.call_name, c.args);
    auto result = def->Invoke(platform::cancel::Background(), &req);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->tool_call_id, "call-1");
    EXPECT_EQ(result->name, c.want_name);
    EXPECT_EQ(result->error, c.want_error);
  }
  EXPECT_EQ(calls, 0);
}

TEST(FuncDefinitionTest, UndecodableArgumentsNeverReachTheHandler) {
  int calls = 0;
  // A blank-only text is not the empty text. It goes to the reader and is refused there, unlike ""
  // which gives null. Arrays and strings pass ArgumentCheck and are refused when decoding, behind
  // "invalid args: ".
  DefinitionPtr def = DefinitionOrDie<ReadArgs>("file_read", "", Echo(&calls));
  // Arguments that are no object are the reader's to tell; an argument of
  // the wrong kind is told with the tool's name, as a missing one is.
  struct Case {
    std::string call_name, args, want_name, want_error;
  } cases[] = {
      {"file_read_alias", " ", "file_read_alias", "invalid args: "},
      {"", "[]", "file_read", "invalid args: json: cannot unmarshal array into tool arguments"},
      {"x", R"("text")", "x", "invalid args: json: cannot unmarshal string into tool arguments"},
      {"x", R"({"path":5})", "x", R"(file_read: argument "path" takes a string, not the number 5)"},
      {"x", R"({"path":["a"]})", "x", R"(file_read: argument "path" takes a string, not an array)"},
  };
  for (const Case& c : cases) {
    Request req = CallWith(c.call_name, c.args);
    auto result = def->Invoke(platform::cancel::Background(), &req);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->tool_call_id, "call-1");
    EXPECT_EQ(result->name, c.want_name);
    // For the blank case only the prefix is fixed, since the reader's own wording follows it.
    // Every other expected text, which does not end in a space, is compared whole.
    EXPECT_TRUE(result->error.starts_with(c.want_error)) << result->error;
    if (c.want_error.back() != ' ') {
      EXPECT_EQ(result->error, c.want_error);
    }
  }
  EXPECT_EQ(calls, 0);
}

TEST(FuncDefinitionTest, MissingRequestOrHandler) {
  int calls = 0;
  DefinitionPtr def = DefinitionOrDie<ReadArgs>("file_read", "", Echo(&calls));
  // Without a request, there is no call id to copy, and the result is named after the definition.
  auto no_request = def->Invoke(platform::cancel::Background(), nullptr);
  EXPECT_EQ(no_request->name, "file_read");
  EXPECT_EQ(no_request->error, "tool request is nil");

  // Built directly, because MakeDefinition refuses a null handler. Invoke still answers, with an
  // error result rather than an error of its own.
  FuncDefinition<ReadArgs> bare("bare", "", nullptr);
  Request req = CallWith("bare", "");
  auto no_handler = bare.Invoke(platform::cancel::Background(), &req);
  EXPECT_EQ(no_handler->tool_call_id, "call-1");
  EXPECT_EQ(no_handler->name, "bare");
  EXPECT_EQ(no_handler->error, "tool invoke func is nil");
}

// A handler's own error comes back as Invoke's error unchanged; it is not turned into an error
// result.
TEST(FuncDefinitionTest, HandlerErrorsPassThrough) {
  DefinitionPtr def = DefinitionOrDie<ReadArgs>(
      "t", "",
      [](const platform::cancel::Context&, const Request&, const ReadArgs&) -> platform::Result<core::ToolResult> {
        return platform::Error("boom");
      });
  Request req = CallWith("t", R"({"path":"a.txt"})");
  auto result = def->Invoke(platform::cancel::Background(), &req);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "boom");
}

TEST(MakeDefinitionTest, Checks) {
  int calls = 0;
  // The name is checked before the handler. Only the empty name is refused; a blank name is
  // accepted.
  EXPECT_EQ(MakeDefinition<ReadArgs>("", "", nullptr).error().text(), "tool name is required");
  EXPECT_EQ(MakeDefinition<ReadArgs>("x", "", nullptr).error().text(), "tool handler is required");
  EXPECT_TRUE(MakeDefinition<ReadArgs>("  ", "", Echo(&calls)).ok());

  auto not_a_record = MakeDefinition<int>("x", "", [](const platform::cancel::Context&, const Request&, const int&) {
    return platform::Result<core::ToolResult>(core::ToolResult{});
  });
  // The type names "int32" and "string" come from ArgValue<T>::TypeName.
  EXPECT_EQ(not_a_record.error().text(), "tool args must be a struct, got int32");
  auto open_type = MakeDefinition<nlohmann::json>(
      "x", "", [](const platform::cancel::Context&, const Request&, const nlohmann::json&) {
        return platform::Result<core::ToolResult>(core::ToolResult{});
      });
  EXPECT_EQ(open_type.error().text(), "tool args type is nil");
  EXPECT_EQ(SchemaFromArgs<std::string>().error().text(), "tool args must be a struct, got string");
}

TEST(MakeDefinitionTest, DefinitionOrDieStopsOnProgrammingErrors) {
  // The death message is Fatal's line on standard error, which carries MakeDefinition's error
  // text.
  EXPECT_DEATH(DefinitionOrDie<ReadArgs>("", "", nullptr), "tool name is required");
}

class RecordingEmitter : public EventEmitter {
 public:
  platform::Status Emit(const platform::cancel::Context&, event::EventPtr event) override {
    events.push_back(std::move(event));
    return platform::OkStatus();
  }
  std::vector<event::EventPtr> events;
};

// Emitting a null event succeeds but stores nothing, so one event is kept after two emits. A
// default Request has no emitter, yet Emit still returns ok, and its Input and Local are null.
TEST(RequestTest, EmitGoesThroughTheStoredEmitterOnly) {
  auto emitter = std::make_shared<RecordingEmitter>();
  Request req = MakeRequest(core::ToolCall{}, nullptr, nullptr, nullptr, 3, emitter);
  EXPECT_EQ(req.Step(), 3);
  EXPECT_TRUE(req.Emit(platform::cancel::Background(), nullptr).ok());
  EXPECT_TRUE(req.Emit(platform::cancel::Background(), std::make_shared<event::TextStartEvent>()).ok());
  EXPECT_EQ(emitter->events.size(), 1u);
  Request silent;
  EXPECT_TRUE(silent.Emit(platform::cancel::Background(), std::make_shared<event::TextStartEvent>()).ok());
  EXPECT_EQ(silent.Input(), nullptr);
  EXPECT_EQ(silent.Local(), nullptr);
}

}  // namespace
}  // namespace kelvar::tool
