// What the media tool makes of the generation service's replies: resources,
// kinds and media types, error summaries and the text forms inside them.

#include "kelvar/middleware/multimodel_tool/task_response.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvar/middleware/multimodel_tool/resource_kinds.h"

namespace kelvar::middleware::multimodel_tool {
namespace {

using nlohmann::json;

// Decodes a reply and records a test failure when it cannot, then returns an empty TaskResponse so
// the calling case still runs its remaining checks.
TaskResponse Reply(const std::string& body) {
  auto reply = DecodeTaskResponse(body);
  EXPECT_TRUE(reply.ok()) << body << ": " << reply.error().text();
  return reply.ok() ? *reply : TaskResponse{};
}

TEST(TaskResponseTest, ResourcesAreHttpUrlsThatAreNotText) {
  TaskResponse reply = Reply(R"({"status":"completed","output":[
      {"content":[{"type":"text","url":"https://cdn/t.txt"},{"type":" IMAGE ","url":" https://cdn/a.png "}]},
      {"content":[{"url":"https://cdn/b.MP4?sig=1"},{"type":"image","url":"HTTPS://cdn/c.png"},
                  {"type":"glb","url":"http://cdn/m"},{"type":"weird","url":"https://cdn/w"}]}],
      "usage":{"cost":"0.25","discount":0.5}})");
  auto done = ExtractTaskResult("some_model", reply);
  ASSERT_TRUE(done.ok()) << done.error().text();
  std::vector<std::string> got;
  for (const TaskResource& r : done->resources) got.push_back(r.kind + " " + r.url);
  EXPECT_EQ(got, (std::vector<std::string>{"image https://cdn/a.png", "video https://cdn/b.MP4?sig=1",
                                           "file http://cdn/m", "image https://cdn/w"}));
  EXPECT_EQ(done->cost, 0.25);
  EXPECT_EQ(ResourceMediaType("https://cdn/b.MP4?sig=1"), "video/mp4");

  // The only item here is text, so no resource is left and the call fails, even though the reply
  // has no "completed" status.
  auto none = ExtractTaskResult("m", Reply(R"({"output":[{"content":[{"type":"text","url":"https://x/y"}]}]})"));
  EXPECT_EQ(none.error().text(), "completed but no valid HTTP(S) resource URL in response");
}

// Each body gives a member the code reads a wrong JSON type, and a top-level array is not an
// object; every one must fail rather than be ignored.
TEST(TaskResponseTest, MembersOfTheWrongTypeFailTheDecode) {
  for (const char* body :
       {R"({"progress":"50%"})", R"({"output":{"content":[]}})", R"({"output":[{"content":[{"url":5}]}]})",
        R"({"error":"boom"})", R"({"usage":{"discount":"x"}})", "[]"}) {
    EXPECT_FALSE(DecodeTaskResponse(body).ok()) << body;
  }
}

// Order traced by the cases: a trimmed error.message, then error.error_message, then "code=…
// detail=…" when code is non-null, then reason, then the top-level error_message, then message,
// then the fixed fallback.
TEST(TaskResponseTest, ErrorSummaryTakesTheBestExplanation) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"error":{"message":" quota ","error_message":"x"},"message":"m"})", "quota"},
      {R"({"error":{"message":" ","error_message":"bad prompt"}})", "bad prompt"},
      {R"({"error":{"code":429,"detail":{"retry":[1,2.5],"why":null}}})",
       "code=429 detail=map[retry:[1 2.5] why:<nil>]"},
      {R"({"error":{"code":"E1"}})", "code=E1 detail=<nil>"},
      {R"({"error":{"code":null,"reason":true},"message":"m"})", "true"},
      {R"({"error":{},"error_message":" top "})", "top"},
      {R"({"message":"last"})", "last"},
      {R"({})", "task failed without error detail"},
  };
  for (const auto& [body, want] : cases) EXPECT_EQ(SummarizeTaskError(Reply(body)), want) << body;
}

// TruncateBody trims before measuring, so " abcd " is exactly 4 bytes and gets no "...[truncated]"
// mark. TextForm lists object keys in sorted order.
TEST(TaskResponseTest, TextFormsAndTruncation) {
  EXPECT_EQ(TextForm(json(1e21)), "1e+21");
  EXPECT_EQ(TextForm(json(1000000)), "1000000");
  EXPECT_EQ(TextForm(json(0.00001)), "1e-05");
  EXPECT_EQ(TextForm(json(0.5)), "0.5");
  EXPECT_EQ(TextForm(json::parse(R"({"b":[],"a":"x y"})")), "map[a:x y b:[]]");
  EXPECT_EQ(TruncateBody("  abcdef  ", 4), "abcd...[truncated]");
  EXPECT_EQ(TruncateBody(" abcd ", 4), "abcd");
  EXPECT_EQ(NumberFromAny(json("1.5")), 1.5);
  EXPECT_EQ(NumberFromAny(json(true)), 1);
  EXPECT_EQ(NumberFromAny(json("cheap")), 0);
}

// The URL's extension decides the kind first, ignoring case and any fragment. The model name
// decides only when the URL gives no kind. ResourceMediaType falls back to
// application/octet-stream.
TEST(ResourceKindsTest, KindByUrlThenByModel) {
  struct Case {
    const char* model;
    const char* url;
    const char* kind;
  };
  const std::vector<Case> cases = {
      {"kling_v2", "", "video"},
      {"Wan2.1-i2v", "", "video"},
      {"mureka", "", "audio"},
      {"song-maker", "", "audio"},
      {"hunyuan3d", "", "file"},
      {"nano_banana_pro", "", "image"},
      {"kling", "https://x/a.png", "image"},
      {"flux", "https://x/a.WAV#t", "audio"},
      {"flux", "https://x/a.glb", "file"},
      {"flux", "https://x/a.webm", "video"},
  };
  for (const Case& c : cases) EXPECT_EQ(InferResourceType(c.model, c.url), c.kind) << c.model << " " << c.url;
  EXPECT_EQ(NormalizeContentKind(" 3D "), "file");
  EXPECT_EQ(NormalizeContentKind("picture"), "");
  EXPECT_EQ(ResourceMediaType("https://x/a.jpeg"), "image/jpeg");
  EXPECT_EQ(ResourceMediaType("https://x/a.mov"), "video/quicktime");
  EXPECT_EQ(ResourceMediaType("https://x/a.m4a"), "audio/mp4");
  EXPECT_EQ(ResourceMediaType("https://x/a"), "application/octet-stream");
}

}  // namespace
}  // namespace kelvar::middleware::multimodel_tool
