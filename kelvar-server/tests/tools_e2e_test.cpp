// Drives the built kelvar-server through turns in which the fake model calls
// the file, HTTP and web tools, and checks what the model receives back in
// its next request (results, previews, errors behind the tool's name), the
// files left in the workspace, and what reached the fake HTTP target and the
// fake search service.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kelvar-server/testing/e2e_support.h"
#include "platform/testing/fake_http_server.h"

namespace kelvar_server {
namespace {

using namespace e2e;  // NOLINT: the shared host helpers
using platform::testing::FakeResponse;
using platform::testing::FakeStream;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// One tool call as the test writes it: `args` stays a json value so cases can be built inline, and
// CallsAnswer turns it into the text the model's wire format carries.
struct Call {
  std::string id, name;
  json args;
};

// One streamed model answer that asks for `calls`, all in one step.
FakeStream CallsAnswer(const std::vector<Call>& calls) {
  // Each call keeps its id and name; only the arguments are dumped to a JSON string.
  std::vector<ChatToolCall> wire;
  for (const Call& c : calls) wire.push_back({c.id, c.name, c.args.dump()});
  return ChatToolCallsAnswer(wire);
}

class ToolsE2E : public HostTest {
 protected:
  // Launches the server and initializes it with the web tools pointed at the `search_` fake, so a
  // test that reaches the search service records its requests there instead of leaving the host.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Launch());
    json params = InitializeParams();
    params["webSearchKey"] = "search-key";
    params["webSearchURL"] = search_.base_url() + "/";
    ASSERT_NO_FATAL_FAILURE(Initialize(params));
  }

  // Runs one turn in which the model asks for each step of `steps` in turn,
  // then ends; returns the tool answers the model was sent, by call id.
  std::map<std::string, std::string> RunSteps(const std::vector<std::vector<Call>>& steps) {
    size_t first = model_.request_count();
    // The fake answers model requests in queue order: request first+k gets step k, and the one
    // after the last step gets the plain "done" text that ends the turn.
    for (const auto& step : steps) model_.Enqueue("POST", kChatPath, CallsAnswer(step));
    model_.Enqueue("POST", kChatPath, ChatTextAnswer("done"));
    Turn turn = OpenAndRun("resumeSession", "tools", "go");
    EXPECT_EQ(turn.status, "completed");
    // Tool answers keyed by tool_call_id, so every call id in a test must be unique across all
    // steps or a later answer overwrites an earlier one.
    std::map<std::string, std::string> answers;
    // The index of the request that follows the last step, e.g. first=0 with three steps gives 3.
    // That request carries the whole conversation, so it holds every step's tool messages.
    size_t last = first + steps.size();
    // Fewer requests than that means the turn ended before the last step's results went back to
    // the model, and there is nothing to read.
    if (model_.request_count() <= last) {
      ADD_FAILURE() << "the model was not asked again: " << json(turn.events).dump();
      return answers;
    }
    // Only tool-role messages are kept; the user prompt and the assistant's tool-call messages in
    // the same history are skipped.
    for (const json& message : SentMessages(last)) {
      if (message.value("role", "") == "tool") answers[message["tool_call_id"]] = message["content"];
    }
    return answers;
  }

  platform::testing::FakeHttpServer target_;  // what http_request reaches
  platform::testing::FakeHttpServer search_;  // the search and scrape service
};

// The three steps run in order, so the edits in step two see step one's writes and the read in
// step three sees the edit; the calls within one step do not depend on each other.
TEST_F(ToolsE2E, FileToolsWorkInsideTheWorkspace) {
  auto answers = RunSteps({
      {{"w1", "file_write", {{"path", " a/b/c.txt "}, {"content", "one\ntwo\n"}}},
       {"w2", "file_write", {{"path", "notes//n.md"}, {"content", "x = 1\n"}}},
       {"w3", "file_write", {{"path", "../outside.txt"}, {"content", "no"}}}},
      {{"e1", "file_edit", {{"path", "a/b/c.txt"}, {"old_str", "two"}, {"new_str", "TWO"}}},
       {"e2", "file_edit", {{"path", "notes/n.md"}, {"old_str", "absent"}, {"new_str", "y"}}},
       {"l1", "file_list", json::object()},
       {"r1", "file_read", {{"path", "/etc/hosts"}}},
       {"r2", "file_read", {{"path", "  "}}},
       {"g1", "file_grep", {{"pattern", "("}}},
       {"g2", "file_grep", {{"pattern", "  "}}}},
      {{"r3", "file_read", {{"path", "a/b/c.txt"}}},
       {"g3", "file_grep", {{"pattern", " = "}}},
       {"g4", "file_grep", {{"dir", "a"}, {"pattern", "nothing here"}}},
       {"l2", "file_list", {{"dir", "missing"}}}},
  });
  // Kept because some errors name the file by its absolute path under the workspace.
  const std::string ws = workspace_.path();
  // The path " a/b/c.txt " is reported trimmed, and the missing folders a/b were created for it.
  EXPECT_EQ(answers["w1"], "Saved file: a/b/c.txt");
  // The doubled slash in "notes//n.md" is reported collapsed.
  EXPECT_EQ(answers["w2"], "Saved file: notes/n.md");
  EXPECT_EQ(answers["w3"], "file_write error: path escapes workspace: ../outside.txt");
  EXPECT_EQ(answers["e1"], "Updated file: a/b/c.txt");
  EXPECT_EQ(answers["e2"], "file_edit error: string not found in file: " + ws + "/notes/n.md");
  // The listing shows only the top level, and outside.txt is absent because the escaping write was
  // refused.
  EXPECT_EQ(answers["l1"], "a\nnotes");
  EXPECT_EQ(answers["r1"], "file_read error: absolute paths are not allowed inside workspace: /etc/hosts");
  EXPECT_EQ(answers["r2"], "file_read: path is required");
  EXPECT_EQ(answers["g1"], "file_grep error: missing ): (");
  EXPECT_EQ(answers["g2"], "file_grep: pattern is required");
  // The read in step three returns the text as changed by e1 in step two.
  EXPECT_EQ(answers["r3"], "one\nTWO\n");
  // The grep over the whole workspace names the match by its relative path and 1-based line
  // number.
  EXPECT_EQ(answers["g3"], "notes/n.md:1:x = 1");
  EXPECT_EQ(answers["g4"], "(no matches found)");
  EXPECT_THAT(answers["l2"], StartsWith("file_list error: "));

  EXPECT_EQ(ReadFile(ws + "/a/b/c.txt"), "one\nTWO\n");
  EXPECT_EQ(ReadFile(ws + "/notes/n.md"), "x = 1\n");
  // Reading just above the workspace must give empty text, because w3 put nothing there.
  EXPECT_EQ(ReadFile(ws + "/../outside.txt"), "");
}

// Each bad call is answered with a message that starts with the tool's name and ends with the
// tool's full argument list. The effects checked at the end show that no refused call wrote, ran,
// stored or fetched anything.
TEST_F(ToolsE2E, CallsAToolCannotCarryOutReachTheModelAsErrorsAndDoNothing) {
  workspace_.WriteFile("a.py", "x = 1\n");
  workspace_.WriteFile("src/b.py", "y = 2\n");
  // Every tool the server offers (the task tool answers its missing
  // configuration first): a call with one argument it does not know, which
  // would otherwise do something, and a call without a required argument.
  struct Tool {
    // The tool under test; `unknown_args` adds one argument the tool does not know and `unknown`
    // names it.
    std::string name;
    json unknown_args;
    std::string unknown;
    json missing_args;
    // `missing` names the required argument left out of `missing_args` and is empty when the tool
    // has none, as with file_list. `arguments` is the list every refusal ends with: required ones
    // first, then the optional ones.
    std::string missing, arguments;
  } tools[] = {
      {"file_read", {{"path", "a.py"}, {"offset", 1}}, "offset", json::object(), "path", "path (required)"},
      {"file_write",
       {{"path", "w.txt"}, {"content", "w"}, {"mode", "a"}},
       "mode",
       {{"path", "w.txt"}},
       "content",
       "path (required), content (required)"},
      {"file_list", {{"path", "src"}}, "path", nullptr, "", "dir"},
      {"file_grep",
       {{"path", "src"}, {"pattern", "y"}},
       "path",
       {{"dir", "src"}},
       "pattern",
       "pattern (required), dir"},
      {"shell_exec",
       {{"action", "run"}, {"command", "touch ran"}, {"workdir", "."}},
       "workdir",
       {{"command", "touch ran"}},
       "action",
       "action (required), background, command, cwd, data, sessionId, timeout"},
      {"http_request",
       {{"url", target_.Url("/page")}, {"timeout", 5}},
       "timeout",
       {{"method", "GET"}},
       "url",
       "url (required), body, headers, json, method"},
      {"web_search",
       {{"query", "go"}, {"num_results", 3}},
       "num_results",
       {{"limit", 3}},
       "query",
       "query (required), limit"},
      {"web_fetch", {{"url", "https://go.dev/"}, {"format", "md"}}, "format", json::object(), "url", "url (required)"},
      {"memory_write", {{"content", "m"}, {"append", true}}, "append", json::object(), "content", "content (required)"},
      {"memory_search",
       {{"query", "m"}, {"limit", 3}},
       "limit",
       {{"maxResults", 3}},
       "query",
       "query (required), maxResults"},
      {"memory_get",
       {{"path", "MEMORY.md"}, {"offset", 1}},
       "offset",
       {{"from", 1}},
       "path",
       "path (required), from, lines"},
      {"multimodel_tool",
       {{"model", "m"}, {"params", {{"prompt", "cat"}}}, {"count", 2}},
       "count",
       {{"model", "m"}},
       "params",
       "model (required), params (required), resource_number"},
  };
  // e1 uses old_string/new_string, which counts as two unknown arguments and two missing ones at
  // once. e2 leaves out both texts, and e3 leaves out only new_str.
  std::vector<Call> calls = {
      {"e1", "file_edit", {{"path", "a.py"}, {"old_string", "x = 1"}, {"new_string", "x = 2"}}},
      {"e2", "file_edit", {{"path", "a.py"}}},
      {"e3", "file_edit", {{"path", "a.py"}, {"old_str", "x = 1\n"}}},
  };
  // Ids are built as u-<tool> and m-<tool>, so each tool's two calls stay apart in the answer map.
  for (const Tool& t : tools) {
    calls.push_back({"u-" + t.name, t.name, t.unknown_args});
    if (!t.missing.empty()) calls.push_back({"m-" + t.name, t.name, t.missing_args});
  }
  // Ordinary calls in the same step: optional arguments left out or null, an
  // explicit empty old text (which puts the new text in front).
  calls.push_back({"ok-list", "file_list", {{"dir", nullptr}}});
  // A valid call in the same step as the refused ones, to show that refusals do not stop the rest
  // of the step.
  calls.push_back({"ok-grep", "file_grep", {{"pattern", "y ="}}});
  // The edit with an empty old_str is in a second step, so it runs after every refused file_edit.
  // It prepends "# a\n", giving "# a\nx = 1\n".
  auto answers =
      RunSteps({calls, {{"ok-edit", "file_edit", {{"path", "a.py"}, {"old_str", ""}, {"new_str", "# a\n"}}}}});

  const std::string edit_arguments = "; the arguments are: path (required), old_str (required), new_str (required)";
  // Both unknown and missing names are listed in alphabetical order with quotes, unknown first, in
  // one message.
  EXPECT_EQ(answers["e1"],
            R"(file_edit: unknown arguments "new_string", "old_string"; missing required arguments "old_str", )"
            R"("new_str")" +
                edit_arguments);
  EXPECT_EQ(answers["e2"], R"(file_edit: missing required arguments "old_str", "new_str")" + edit_arguments);
  EXPECT_EQ(answers["e3"], R"(file_edit: missing required argument "new_str")" + edit_arguments);
  for (const Tool& t : tools) {
    EXPECT_EQ(answers["u-" + t.name],
              t.name + ": unknown argument \"" + t.unknown + "\"; the arguments are: " + t.arguments);
    if (!t.missing.empty()) {
      EXPECT_EQ(answers["m-" + t.name],
                t.name + ": missing required argument \"" + t.missing + "\"; the arguments are: " + t.arguments);
    }
  }
  EXPECT_EQ(answers["ok-list"], "a.py\nsrc");
  EXPECT_EQ(answers["ok-grep"], "src/b.py:1:y = 2");
  EXPECT_EQ(answers["ok-edit"], "Updated file: a.py");

  // Nothing was done: only the ordinary edit changed the file, nothing was
  // written, run, remembered or asked for.
  EXPECT_EQ(ReadFile(workspace_.path() + "/a.py"), "# a\nx = 1\n");
  // w.txt could come only from the refused file_write calls, and ran only from the refused
  // shell_exec, so their absence shows neither acted.
  EXPECT_FALSE(std::filesystem::exists(workspace_.path() + "/w.txt"));
  EXPECT_FALSE(std::filesystem::exists(workspace_.path() + "/ran"));
  EXPECT_FALSE(std::filesystem::exists(workspace_.path() + "/MEMORY.md"));
  // Zero requests on both fakes show that the refused http_request, web_search and web_fetch calls
  // made no network call.
  EXPECT_EQ(target_.request_count(), 0u);
  EXPECT_EQ(search_.request_count(), 0u);
}

// A value of the wrong kind (a number or a boolean sent as text, above all)
// is refused with the tool's name, the argument and what it takes, as a
// missing or unknown argument is, and nothing is done; the same calls with
// values of the right kind, or integers written with a fraction of zeros,
// go through.
TEST_F(ToolsE2E, ArgumentsOfTheWrongKindAreRefusedNamingToolArgumentAndKind) {
  workspace_.WriteFile("MEMORY.md", "alpha\nbeta\n");
  // A call whose argument has the wrong JSON type, and the exact refusal expected, naming the
  // argument, the type it takes and the type it got.
  struct Case {
    std::string name;
    json args;
    std::string refusal;
  } refused[] = {
      {"memory_search",
       {{"query", "beta"}, {"maxResults", "3"}},
       R"(memory_search: argument "maxResults" takes an integer, not a string)"},
      {"memory_get",
       {{"path", "MEMORY.md"}, {"from", "2"}},
       R"(memory_get: argument "from" takes an integer, not a string)"},
      {"memory_get",
       {{"path", "MEMORY.md"}, {"lines", 1.5}},
       R"(memory_get: argument "lines" takes an integer, not the number 1.5)"},
      {"memory_write", {{"content", true}}, R"(memory_write: argument "content" takes a string, not a boolean)"},
      {"shell_exec",
       {{"action", "run"}, {"command", "touch ran"}, {"background", "false"}},
       R"(shell_exec: argument "background" takes a boolean, not a string)"},
      {"shell_exec",
       {{"action", "run"}, {"command", "touch ran"}, {"timeout", "5"}},
       R"(shell_exec: argument "timeout" takes an integer, not a string)"},
      {"file_grep", {{"pattern", "y"}, {"dir", 5}}, R"(file_grep: argument "dir" takes a string, not the number 5)"},
      {"file_read", {{"path", json::array({"a.py"})}}, R"(file_read: argument "path" takes a string, not an array)"},
      {"file_write",
       {{"path", "w.txt"}, {"content", {{"x", 1}}}},
       R"(file_write: argument "content" takes a string, not an object)"},
      {"http_request",
       {{"url", target_.Url("/page")}, {"headers", {{"X-A", 1}}}},
       R"(http_request: argument "headers.X-A" takes a string, not the number 1)"},
      {"web_search",
       {{"query", "go"}, {"limit", "3"}},
       R"(web_search: argument "limit" takes an integer, not a string)"},
      {"web_fetch", {{"url", false}}, R"(web_fetch: argument "url" takes a string, not a boolean)"},
  };
  // a.py exists so the accepted grep can be pointed at it; the refused file_read and file_grep
  // calls must not search it.
  workspace_.WriteFile("a.py", "y = 1\n");
  std::vector<Call> calls;
  // Ids r0, r1, … follow the order of `refused`, so a failing index points at its case.
  for (size_t i = 0; i < std::size(refused); ++i)
    calls.push_back({"r" + std::to_string(i), refused[i].name, refused[i].args});
  calls.push_back({"ok-search", "memory_search", {{"query", "beta"}, {"maxResults", 3}}});
  // 3.0 is an integer written with a zero fraction and is accepted like 3; the 1.5 case above is
  // refused.
  calls.push_back({"ok-search-float", "memory_search", {{"query", "beta"}, {"maxResults", 3.0}}});
  calls.push_back({"ok-get", "memory_get", {{"path", "MEMORY.md"}, {"from", 2.0}, {"lines", 1}}});
  calls.push_back({"ok-shell",
                   "shell_exec",
                   {{"action", "run"}, {"command", "echo kinds"}, {"background", false}, {"timeout", 30}}});
  // dir may name one file; the match is then named by the file's name alone.
  calls.push_back({"ok-grep", "file_grep", {{"pattern", "y"}, {"dir", "a.py"}}});
  auto answers = RunSteps({calls});

  for (size_t i = 0; i < std::size(refused); ++i) {
    EXPECT_EQ(answers["r" + std::to_string(i)], refused[i].refusal) << refused[i].name;
  }
  // Both search calls must give the same text, showing that 3 and 3.0 are treated alike.
  const std::string found = "Source: MEMORY.md#2 (score=1.00)\nalpha\nbeta";
  EXPECT_EQ(answers["ok-search"], found);
  EXPECT_EQ(answers["ok-search-float"], found);
  // from=2 with lines=1 returns only the second line, and the source is tagged #2.
  EXPECT_EQ(answers["ok-get"], "Source: MEMORY.md#2\n\nbeta");
  EXPECT_THAT(answers["ok-shell"], HasSubstr("kinds"));
  EXPECT_EQ(answers["ok-grep"], "a.py:1:y = 1");
  EXPECT_FALSE(std::filesystem::exists(workspace_.path() + "/ran"));
  EXPECT_FALSE(std::filesystem::exists(workspace_.path() + "/w.txt"));
  // MEMORY.md is unchanged, since the only memory_write was the refused one.
  EXPECT_EQ(ReadFile(workspace_.path() + "/MEMORY.md"), "alpha\nbeta\n");
  EXPECT_EQ(target_.request_count(), 0u);
  EXPECT_EQ(search_.request_count(), 0u);
}

// file_grep given one file names its matches with the file's name, as the
// search of its folder names them; a folder's matches are named as before.
TEST_F(ToolsE2E, GrepOfOneFileNamesTheFile) {
  // codec.h matches on its second line and other.h on its first, so the line numbers tell the two
  // files apart.
  workspace_.WriteFile("src/codec.h", "#pragma once\nclass LineWriter {\n};\n");
  workspace_.WriteFile("src/other.h", "class LineReader {\n");
  auto answers = RunSteps({{
      {"file", "file_grep", {{"dir", "src/codec.h"}, {"pattern", "^class"}}},
      {"folder", "file_grep", {{"dir", "src"}, {"pattern", "^class"}}},
      {"root", "file_grep", {{"pattern", "^class"}}},
  }});
  // A grep of one file names its match "codec.h", as a grep of its folder does, not "src/codec.h".
  EXPECT_EQ(answers["file"], "codec.h:2:class LineWriter {");
  EXPECT_EQ(answers["folder"], "codec.h:2:class LineWriter {\nother.h:1:class LineReader {");
  // A grep of the root names matches relative to the workspace, with the src/ prefix.
  EXPECT_EQ(answers["root"], "src/codec.h:2:class LineWriter {\nsrc/other.h:1:class LineReader {");
}

TEST_F(ToolsE2E, HttpRequestAnswersAreTextsAndFailuresAreNamed) {
  // X-Total-Count should appear in the answer and X-Other should not, which shows that only some
  // response headers reach the model.
  target_.Respond("GET", "/page",
                  FakeResponse::Text("hello\n\n").WithHeader("X-Total-Count", "3").WithHeader("X-Other", "hidden"));
  target_.Respond("POST", "/items", FakeResponse::Json(R"({"error":"exists"})", 409));
  target_.Respond("GET", "/big", FakeResponse::Text(std::string(9000, 'b')));
  target_.Respond("GET", "/moved", FakeResponse::Redirect("ftp://127.0.0.1/file"));
  auto answers = RunSteps({{
      {"h1", "http_request", {{"url", target_.Url("/page")}}},
      {"h2",
       "http_request",
       {{"method", "post"},
        {"url", target_.Url("/items")},
        {"json", {{"b", 1}, {"a", "<x>"}}},
        {"headers", {{"authorization", "Bearer t"}}}}},
      {"h3", "http_request", {{"url", target_.Url("/big")}}},
      {"h4", "http_request", {{"method", "HEAD"}, {"url", target_.Url("/page")}}},
      {"h5", "http_request", {{"url", target_.Url("/page")}, {"headers", {{"X-Key", "sk-123\r\nX-Evil: 1"}}}}},
      {"h6", "http_request", {{"url", target_.Url("/moved")}}},
      {"h7", "http_request", {{"url", ""}}},
  }});
  // Content-Length 7 counts the trailing newlines of "hello\n\n", yet the body shown is "hello",
  // with them trimmed.
  EXPECT_EQ(answers["h1"],
            "HTTP 200 OK\nHeaders:\nContent-Type: text/plain; charset=utf-8\nContent-Length: 7\n"
            "X-Total-Count: 3\nBody:\nhello");
  // A 409 still comes back as a normal answer with its status line, not as a tool error; 18 is the
  // length of the JSON body.
  EXPECT_EQ(answers["h2"],
            "HTTP 409 Conflict\nHeaders:\nContent-Type: application/json\nContent-Length: 18\n"
            R"(Body:)"
            "\n"
            R"({"error":"exists"})");
  // The 9000-byte body is cut to its first 2000 bytes, followed by the truncation marker and a
  // closing note.
  EXPECT_THAT(answers["h3"],
              HasSubstr("Body:\n" + std::string(2000, 'b') + "\n...[truncated]\n(response body truncated)"));
  EXPECT_THAT(answers["h3"], ::testing::EndsWith("(response body truncated)"));
  EXPECT_EQ(answers["h4"], "http_request: method not allowed: HEAD");
  // A header value holding CR LF is refused before sending; the loop at the end checks that no
  // X-Evil header reached the target.
  EXPECT_EQ(answers["h5"], "http_request: invalid header field value");
  // The redirect to an ftp URL is not followed, and the error names the scheme.
  EXPECT_THAT(answers["h6"], AllOf(StartsWith("http_request: "), HasSubstr("unsupported protocol scheme \"ftp\"")));
  EXPECT_EQ(answers["h7"], "http_request: url is required");

  std::vector<platform::testing::RecordedRequest> seen = target_.requests();
  // Only one POST is made, from h2, so the first POST found is its request.
  auto post = std::find_if(seen.begin(), seen.end(), [](const auto& r) { return r.method == "POST"; });
  ASSERT_NE(post, seen.end());
  EXPECT_EQ(post->body, R"({"a":"\u003cx\u003e","b":1})");
  EXPECT_EQ(post->Header("Content-Type"), "application/json");
  // The header given as "authorization" arrives with its value unchanged.
  EXPECT_EQ(post->Header("Authorization"), "Bearer t");
  for (const auto& r : seen) EXPECT_FALSE(r.headers.Has("X-Evil")) << r.path;
}

TEST_F(ToolsE2E, WebToolsAskTheSearchService) {
  // The search fake answers in queue order, and the calls use it in this order: s1, f1, s2, f2. s3
  // is refused before any request.
  search_.Enqueue("POST", "/v2/search", FakeResponse::Json(R"({"success":true,"data":{"web":[
      {"title":"Go","url":"https://go.dev/","description":"The Go site","markdown":"# Go\nBuild fast."},
      {"title":"Tour","url":"https://go.dev/tour"}]}})"));
  search_.Enqueue("POST", "/v2/scrape", FakeResponse::Json(R"({"success":true,"data":{"markdown":"\n# Go\nBuild.\n",
      "metadata":{"title":"The Go site","url":"https://go.dev/"}}})"));
  search_.Enqueue("POST", "/v2/search", FakeResponse::Json(R"({"error":"Invalid token"})", 401));
  search_.Enqueue("POST", "/v2/scrape", FakeResponse::Json(R"({"success":false})"));
  auto answers = RunSteps({
      {{"s1", "web_search", {{"query", " golang "}, {"limit", 50}}}, {"f1", "web_fetch", {{"url", "https://go.dev/"}}}},
      {{"s2", "web_search", {{"query", "x"}}},
       {"f2", "web_fetch", {{"url", "https://go.dev/x"}}},
       {"s3", "web_search", {{"query", " "}}}},
  });
  // Results are numbered from 1; the second result has no description or markdown, so only its
  // title and URL are shown.
  EXPECT_EQ(answers["s1"],
            "Web search results for \"golang\":\n\n"
            "1. Go\nhttps://go.dev/\nThe Go site\nSnippet:\n# Go\nBuild fast.\n\n"
            "2. Tour\nhttps://go.dev/tour");
  // The fetched page starts with its metadata title as a heading and its URL, then the markdown
  // trimmed of its leading and trailing newlines.
  EXPECT_EQ(answers["f1"], "# The Go site\n\nURL: https://go.dev/\n\n# Go\nBuild.");
  // A non-2xx answer from the service is passed on with its status and raw body.
  EXPECT_EQ(answers["s2"], R"(web_search: firecrawl: http 401: {"error":"Invalid token"})");
  // success:false with no message gives the failure text with nothing after the colon.
  EXPECT_EQ(answers["f2"], "web_fetch: firecrawl scrape failed: ");
  EXPECT_EQ(answers["s3"], "web_search: query is required");

  // Four requests in all, since the blank query s3 never reached the service.
  ASSERT_EQ(search_.request_count(), 4u);
  for (const auto& r : search_.requests()) {
    EXPECT_EQ(r.Header("Authorization"), "Bearer search-key");
    if (r.path == "/v2/search" && Parse(r.body)["query"] == "golang") {
      // The query " golang " is sent trimmed, and the asked limit of 50 is sent as 10.
      EXPECT_EQ(r.body, R"({"limit":10,"query":"golang"})");
    }
  }
}

TEST_F(ToolsE2E, WebToolsWithABlankKeyAreOfferedButNotConfigured) {
  // Initializes again over SetUp's settings with a key that is only spaces, which the server
  // treats as no key at all.
  json params = InitializeParams();
  params["webSearchKey"] = "  ";
  params["webSearchURL"] = search_.base_url();
  ASSERT_NO_FATAL_FAILURE(Initialize(params));
  // The tools can still be called, but each one returns a not-configured error instead of asking
  // the service.
  auto answers = RunSteps({{{"s1", "web_search", {{"query", "q"}}}, {"f1", "web_fetch", {{"url", "u"}}}}});
  EXPECT_EQ(answers["s1"], "web_search: firecrawl client is not configured");
  EXPECT_EQ(answers["f1"], "web_fetch: firecrawl client is not configured");
  EXPECT_EQ(search_.request_count(), 0u);
}

}  // namespace
}  // namespace kelvar_server
