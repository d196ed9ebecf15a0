/*
 * Checks BuildParams through the Body helper, which returns either the request JSON as text or
 * "error: " followed by the error text; as the expected strings show, a call without params uses
 * model "m". The cases cover the optional settings and tool list, the input items each message
 * role becomes, the form each media part takes, and the errors that stop a body from being built.
 */
#include "kelvar/model/response/params.h"

#include <gtest/gtest.h>

#include "kelvar/testing/model_support.h"
#include "platform/testing/program.h"

namespace kelvar::model::response {
namespace {

using namespace model::testing;  // NOLINT: message builders

// Every body built with default params ends this way: streaming on, and parallel tool calls on
// unless params turn them off.
constexpr char kTail[] = R"("stream":true,"parallel_tool_calls":true})";

class ResponseParamsTest : public ::testing::Test {
 protected:
  RequestBody Body{BuildParams};
};

TEST_F(ResponseParamsTest, Settings) {
  // A null entry in tools is left out of the body. A tool with an empty description gets no
  // description member, and its null schema is written as "parameters":null.
  openai_api::CallParams params{
      .system = "Be brief.",
      .model = "gpt",
      .user = "u1",
      .temperature = 0.5,
      .tools = {Tool("read", "Read a file.", {{"type", "object"}}), nullptr, Tool("ping", "", nullptr)},
      .parallel_tool_calls = false};
  EXPECT_EQ(Body({UserText("hi")}, params),
            R"({"model":"gpt","input":[{"role":"user","content":[{"type":"input_text","text":"hi"}]}],)"
            R"("instructions":"Be brief.","stream":true,"parallel_tool_calls":false,"temperature":0.5,"user":"u1",)"
            R"("tools":[{"type":"function","name":"read","description":"Read a file.","parameters":{"type":"object"},)"
            R"("strict":false},{"type":"function","name":"ping","parameters":null,"strict":false}]})");
  // A user message whose only part is empty text has nothing to send, so it is dropped and input
  // stays an empty array.
  EXPECT_EQ(Body({Msg("user", {Text("")})}), std::string(R"({"model":"m","input":[],)") + kTail);
}

TEST_F(ResponseParamsTest, Conversation) {
  const std::vector<core::Message> conversation = {
      Msg("system", {Text("rules")}),
      Msg("user", {Text("go")}),
      Msg("assistant", {Text("a"), Text("b"), Call("call_1", "read", "{}"), Call("x", "", "{}"), Text("c")}),
      Msg("tool", {Result("call_1", "", "read: denied")}),
      Msg("tool", {Result("call_2", "")}),
      Msg("assistant", {}),
  };
  // System text becomes a plain string. Assistant texts before a call join into one message
  // ("ab"); the call splits them, and "c" opens a new message. The call with an empty name is
  // written nowhere. A tool result with no output is sent as "{}", and an assistant message with
  // no parts still goes out with empty content.
  EXPECT_EQ(Body(conversation),
            std::string(R"({"model":"m","input":[{"role":"system","content":"rules"},)"
                        R"({"role":"user","content":[{"type":"input_text","text":"go"}]},)"
                        R"({"role":"assistant","content":"ab"},)"
                        R"({"type":"function_call","call_id":"call_1","name":"read","arguments":"{}"},)"
                        R"({"role":"assistant","content":"c"},)"
                        R"({"type":"function_call_output","call_id":"call_1","output":"read: denied"},)"
                        R"({"type":"function_call_output","call_id":"call_2","output":"{}"},)"
                        R"({"role":"assistant","content":""}],)") +
                kTail);
}

TEST_F(ResponseParamsTest, MediaItems) {
  platform::testing::TempDir dir;
  const std::string photo = dir.WriteFile("photo.jpg", "JPG");
  const std::string voice = dir.WriteFile("voice.wav", "WAV");
  // Each media kind takes its own form. Provider ids, with or without the "openai:" prefix, become
  // file_id; http(s) URLs pass through; local files are read and base64-encoded, the image into a
  // data: URL with its type. Filenames come from the URL or path, or from the MIME type for the
  // video ("input.mp4"). The file with an empty reference adds nothing.
  const core::Message user =
      Msg("user", {Media("image", "file-img"), Media("image", "https://h/cat.png"), Media("image", photo),
                   Media("file", "https://h/docs/report.pdf"), Media("audio", voice),
                   Media("video", "openai:file-vid", "video/mp4"), Media("file", "")});
  EXPECT_EQ(Body({user}),
            std::string(R"({"model":"m","input":[{"role":"user","content":[)"
                        R"({"type":"input_image","detail":"auto","file_id":"file-img"},)"
                        R"({"type":"input_image","detail":"auto","image_url":"https://h/cat.png"},)"
                        R"({"type":"input_image","detail":"auto","image_url":"data:image/jpeg;base64,SlBH"},)"
                        R"({"type":"input_file","file_url":"https://h/docs/report.pdf","filename":"report.pdf"},)"
                        R"({"type":"input_file","file_data":"V0FW","filename":"voice.wav"},)"
                        R"({"type":"input_file","file_id":"file-vid","filename":"input.mp4"}]}],)") +
                kTail);
}

TEST_F(ResponseParamsTest, Errors) {
  struct Case {
    std::vector<core::Message> messages;
    const char* error;
  } cases[] = {
      {{Msg("Assistant", {Text("x")})}, "unsupported message role: Assistant"},
      {{Msg("user", {Result("c", "x")})}, "unsupported user message part: tool_result"},
      {{Msg("user", {Media("sticker", "https://h/s.png")})}, "unsupported user media kind: sticker"},
      {{Msg("user", {Media("file", "gopher://h/x")})}, "unsupported media url scheme: gopher"},
      {{Msg("assistant", {nullptr})}, "unsupported assistant message part: <nil>"},
      {{Msg("tool", {})}, "tool message missing tool result part"},
      {{Msg("tool", {Result("", "x")})}, "tool result message missing tool_call_id"},
      {{Msg("system", {Call("c", "read", "{}")})}, "unsupported text-only message part: tool_call"},
      {{Msg("system", {})}, "text-only message is empty"},
  };
  // Roles are matched exactly, so "Assistant" is refused, and a null part is named "<nil>" in the
  // message.
  for (const Case& c : cases) EXPECT_EQ(Body(c.messages), std::string("error: ") + c.error) << c.error;
  // Empty params carry no model and fail with this error, even though the message itself is valid.
  EXPECT_EQ(Body({UserText("x")}, {}), "error: model is required");
}

}  // namespace
}  // namespace kelvar::model::response
