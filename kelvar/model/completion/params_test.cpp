/*
 * Pins the exact bytes BuildParams writes for settings and tools, a mixed conversation, text
 * escaping, media loading, and each error message. Body wraps BuildParams and returns either the
 * body text or "error: " followed by the message. Judging by the expected strings, it uses model
 * "m" when no params are given. kTail is the ending shared by every body built with those default
 * params.
 */
#include "kelvar/model/completion/params.h"

#include <gtest/gtest.h>

#include "kelvar/testing/model_support.h"
#include "platform/testing/fake_http_server.h"
#include "platform/testing/program.h"

namespace kelvar::model::completion {
namespace {

using namespace model::testing;  // NOLINT: message builders
using platform::testing::FakeHttpServer;
using platform::testing::FakeResponse;

// The closing settings for default params: no temperature, user or tools, and parallel_tool_calls
// true.
constexpr char kTail[] = R"("stream":true,"stream_options":{"include_usage":true},"parallel_tool_calls":true})";

class CompletionParamsTest : public ::testing::Test {
 protected:
  RequestBody Body{BuildParams};
};

TEST_F(CompletionParamsTest, Settings) {
  openai_api::CallParams params{
      .system = "Be <brief> & kind",
      .model = "gpt",
      .user = "u1",
      .temperature = 0.0,
      .tools = {Tool("read", "Read a file.", {{"type", "object"}, {"properties", {{"path", {{"type", "string"}}}}}}),
                nullptr, Tool("ping", "", nullptr)},
      .parallel_tool_calls = false};
  // The schema comes out with properties before type, the reverse of how it was given, so its key
  // order comes from the schema writer, not from the input. The null tool leaves no comma, and
  // "ping" has only a name.
  EXPECT_EQ(Body({UserText("hi")}, params),
            R"({"model":"gpt","messages":[{"role":"system","content":"Be \u003cbrief\u003e \u0026 kind"},)"
            R"({"role":"user","content":[{"type":"text","text":"hi"}]}],"stream":true,)"
            R"("stream_options":{"include_usage":true},"parallel_tool_calls":false,"temperature":0,"user":"u1",)"
            R"("tools":[{"type":"function","function":{"name":"read","description":"Read a file.",)"
            R"("parameters":{"properties":{"path":{"type":"string"}},"type":"object"}}},)"
            R"({"type":"function","function":{"name":"ping"}}]})");
  // An empty conversation still writes an empty messages array.
  EXPECT_EQ(Body({}), std::string(R"({"model":"m","messages":[],)") + kTail);
}

TEST_F(CompletionParamsTest, Conversation) {
  // Each message exercises one rule. The system texts join, empty one included, into "rules
  // apply". A user message with only an empty text and an URL-less image is left out. The
  // assistant texts "a" and "b" join around the calls, and the nameless call_x is dropped. Of two
  // tool results in one message, only the first is sent. An empty output with an error sends the
  // error text, an empty output alone sends "{}", and the empty assistant keeps only its role.
  const std::vector<core::Message> conversation = {
      Msg("system", {Text("rules "), Text(""), Text("apply")}),
      Msg("user", {Text(""), Media("image", "")}),  // nothing to send: left out
      Msg("user", {Text("look"), Media("image", "https://example.com/cat.png")}),
      Msg("assistant", {Text("a"), Call("call_1", "read", R"({"path":"x"})"), Call("call_x", "", "{}"), Text("b")}),
      Msg("tool", {Result("call_1", "contents")}),
      Msg("tool", {Result("call_2", "", "read: denied"), Result("call_3", "ignored")}),
      Msg("tool", {Result("call_4", "")}),
      Msg("assistant", {}),
  };
  EXPECT_EQ(Body(conversation),
            std::string(R"({"model":"m","messages":[{"role":"system","content":"rules apply"},)"
                        R"({"role":"user","content":[{"type":"text","text":"look"},)"
                        R"({"type":"image_url","image_url":{"url":"https://example.com/cat.png"}}]},)"
                        R"({"role":"assistant","content":"ab","tool_calls":[{"id":"call_1","type":"function",)"
                        R"("function":{"name":"read","arguments":"{\"path\":\"x\"}"}}]},)"
                        R"({"role":"tool","content":"contents","tool_call_id":"call_1"},)"
                        R"({"role":"tool","content":"read: denied","tool_call_id":"call_2"},)"
                        R"({"role":"tool","content":"{}","tool_call_id":"call_4"},)"
                        R"({"role":"assistant"}],)") +
                kTail);
}

TEST_F(CompletionParamsTest, TextIsEscapedAsTheJsonWriterDoes) {
  // A UTF-8 sequence split between two text parts is one character; a byte
  // that starts no valid sequence becomes U+FFFD.
  const std::vector<core::Message> conversation = {
      Msg("assistant", {Text("caf\xC3"), Text("\xA9 <b> & \"q\"\n"), Call("c\x01", "re<ad", "{\"p\":\"\xFF\u2028\"}")}),
      Msg("tool", {Result("c\x01", "line\tone\r\n</script>")}),
  };
  EXPECT_EQ(Body(conversation),
            std::string(R"({"model":"m","messages":[{"role":"assistant","content":)") +
                "\"caf\xC3\xA9 \\u003cb\\u003e \\u0026 \\\"q\\\"\\n\"," +
                R"("tool_calls":[{"id":"c\u0001","type":"function","function":{"name":"re\u003cad",)"
                R"("arguments":"{\"p\":\"\ufffd\u2028\"}"}}]},)"
                R"({"role":"tool","content":"line\tone\r\n\u003c/script\u003e","tool_call_id":"c\u0001"}],)" +
                kTail);
}

// One media of each path. A data-URL image passes through unchanged. A local photo with no kind is
// sent as an image whose data URL takes its media type from the .jpg name. An mp3 data URL becomes
// input_audio carrying only the payload. The local .ogg falls back to a file part. A provider file
// id keeps the part after its scheme plus the given filename, and the remote video is fetched and
// inlined.
TEST_F(CompletionParamsTest, MediaParts) {
  platform::testing::TempDir dir;
  const std::string photo = dir.WriteFile("photo.jpg", "JPG");
  const std::string song = dir.WriteFile("song.ogg", "OGG");
  FakeHttpServer server;
  server.Respond("GET", "/v/clip.mp4",
                 FakeResponse{.status = 200, .body = "MP4"}.WithHeader("Content-Type", "video/mp4"));

  const core::Message user = Msg("user", {Media("image", "data:image/png;base64,UE5H"), Media("", photo),
                                          Media("audio", "data:audio/mpeg;base64,TVAz"), Media("audio", song),
                                          Media("file", "openai:file-abc", "application/pdf", "report.pdf"),
                                          Media("video", server.Url("/v/clip.mp4"))});
  EXPECT_EQ(Body({user}), std::string(R"({"model":"m","messages":[{"role":"user","content":[)"
                                      R"({"type":"image_url","image_url":{"url":"data:image/png;base64,UE5H"}},)"
                                      R"({"type":"image_url","image_url":{"url":"data:image/jpeg;base64,SlBH"}},)"
                                      R"({"type":"input_audio","input_audio":{"data":"TVAz","format":"mp3"}},)"
                                      R"({"type":"file","file":{"file_data":"T0dH","filename":"song.ogg"}},)"
                                      R"({"type":"file","file":{"file_id":"file-abc","filename":"report.pdf"}},)"
                                      R"({"type":"file","file":{"file_data":"TVA0","filename":"clip.mp4"}}]}],)") +
                              kTail);
  // Only the video goes over HTTP; the data URLs, local files and provider id need no request.
  EXPECT_EQ(server.request_count(), 1u);
}

// Each message names the check that rejects it. An unknown role fails at dispatch. Non-text parts
// fail in the user conversion, and unknown kinds or schemes fail in the media loaders. A bare
// "file-abc" is opened as a local path. The tool and system checks come from the shared message
// helpers.
TEST_F(CompletionParamsTest, Errors) {
  struct Case {
    std::vector<core::Message> messages;
    const char* error;
  } cases[] = {
      {{Msg("developer", {Text("x")})}, "unsupported message role: developer"},
      {{Msg("user", {Call("c", "read", "{}")})}, "unsupported user message part: tool_call"},
      {{Msg("user", {Text("x"), nullptr})}, "unsupported user message part: <nil>"},
      {{Msg("user", {Media("document", "/x.doc")})}, "unsupported user media kind: document"},
      {{Msg("user", {Media("", "/tmp/report.xyz")})}, "unsupported user media kind: "},
      {{Msg("user", {Media("audio", "ftp://h/a.mp3")})}, "unsupported media url scheme: ftp"},
      // Provider ids serve only files and videos here; an image is loaded like any other URL.
      {{Msg("user", {Media("image", "openai:file-abc")})}, "unsupported media url scheme: openai"},
      {{Msg("user", {Media("image", "file-abc")})}, "open file-abc: no such file or directory"},
      {{Msg("assistant", {Media("image", "https://h/x.png")})}, "unsupported assistant message part: media"},
      {{Msg("tool", {Text("x")})}, "tool message missing tool result part"},
      {{Msg("tool", {Result("", "x")})}, "tool result message missing tool_call_id"},
      {{Msg("system", {Text("x"), Media("image", "https://h/x.png")})}, "unsupported text-only message part: media"},
      {{Msg("system", {Text("")})}, "text-only message is empty"},
  };
  for (const Case& c : cases) EXPECT_EQ(Body(c.messages), std::string("error: ") + c.error) << c.error;
  // Empty CallParams have no model, which is reported before any message is looked at.
  EXPECT_EQ(Body({UserText("x")}, {}), "error: model is required");
}

}  // namespace
}  // namespace kelvar::model::completion
