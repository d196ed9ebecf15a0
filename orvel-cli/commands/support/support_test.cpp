/*
 * Drives RunSupport against a fake HTTP server standing in for the webhook, with a Fixture whose
 * loader returns its store and counts loads. The tests check the exact JSON body and the error
 * text of each failure. They also check that failures before the send make no request, that the
 * byte limit covers the whole message, and that a transport error hides the webhook's key.
 */
#include "orvel-cli/commands/support/support.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>

#include "platform/json/json.h"
#include "platform/testing/fake_http_server.h"
#include "platform/testing/program.h"

namespace orvel::commands::support {
namespace {

using platform::testing::FakeHttpServer;
using platform::testing::FakeResponse;

// The store is not normalised, so current.project stays empty and the formatter takes the
// merchant's current project "34". The padded user name checks trimming.
config::Store NamedStore() {
  config::Store store = config::MakeStore();
  config::Env& env = store.clouds["aws"].envs["prod"];
  env.merchants["4"] = config::Merchant{"4", "Demo", "34", {{"34", config::Project{"34", "Game"}}}};
  store.current.merchant = "4";
  store.user.name = " alice ";
  return store;
}

struct Fixture {
  FakeHttpServer hook;
  std::ostringstream out;
  int loads = 0;
  config::Store store = config::MakeStore();

  SupportOptions Options() {
    SupportOptions opts;
    opts.out = &out;
    // The lambda reads `store` at each call, so assigning f.store after Options() still takes
    // effect.
    opts.load_config = [this] {
      ++loads;
      return platform::Result<config::Store>(store);
    };
    opts.webhook = hook.Url("/cgi-bin/webhook/send?key=robot-secret");
    return opts;
  }
  std::string Body(size_t i) const { return hook.request(i).body; }
};

TEST(SupportCommandTest, SendsTextWithContextAndNullMentionList) {
  Fixture f;
  f.store = NamedStore();
  f.hook.Respond("POST", "/cgi-bin/webhook/send", FakeResponse::Json(R"({"errcode":0,"errmsg":"ok"})"));
  platform::testing::TempDir dir;
  SupportOptions opts = f.Options();
  opts.content = " 报表打不开 ";
  // A whitespace-only file adds nothing, so the question is just the trimmed content.
  opts.content_file = dir.WriteFile("q.txt", "  \n ");
  ASSERT_TRUE(RunSupport(platform::cancel::Background(), opts).ok());
  EXPECT_EQ(f.out.str(), "人工支持请求已发送\n");
  ASSERT_EQ(f.hook.request_count(), 1u);
  EXPECT_EQ(f.hook.request(0).Header("Content-Type"), "application/json");
  EXPECT_EQ(f.hook.request(0).Param("key"), "robot-secret");
  // The expected body goes through parse and Write so both sides share one key order. With no
  // mention ids, mentioned_list is null.
  EXPECT_EQ(
      f.Body(0),
      platform::json::Write(nlohmann::json::parse(
          R"({"msgtype":"text","text":{"content":"人工支持请求\n用户：alice\n组织：Demo\n项目：Game\n\n问题：\n报表打不开","mentioned_list":null}})")));
}

TEST(SupportCommandTest, MarkdownHasNoMentionsAndUnknownContextReadsDefaults) {
  Fixture f;
  f.hook.Respond("POST", "*", FakeResponse::Json(R"({"errcode":0})"));
  SupportOptions opts = f.Options();
  opts.content = "q";
  // Upper case is accepted, the markdown title is bolded and the mention id is not sent. The
  // default store has no user or merchant, so the default names appear.
  opts.message_type = "MARKDOWN";
  opts.mention_ids = {"abc"};
  ASSERT_TRUE(RunSupport(platform::cancel::Background(), opts).ok());
  EXPECT_EQ(
      f.Body(0),
      R"({"markdown":{"content":"**人工支持请求**\n用户：未知用户\n组织：未选择\n项目：未选择\n\n问题：\nq"},"msgtype":"markdown"})");
}

TEST(SupportCommandTest, RefusalsAndFailures) {
  Fixture f;
  // The two queued replies answer the errcode case and the HTTP status case, in that order; any
  // later request gets the fixed reply.
  f.hook.Enqueue("POST", "*", FakeResponse::Json(R"({"errcode":93000,"errmsg":"invalid webhook url"})"));
  f.hook.Enqueue("POST", "*", FakeResponse::Text(" busy \n", 503));
  f.hook.Respond("POST", "*", FakeResponse::Json(R"({"errcode":0})"));
  struct Case {
    std::string name;
    std::function<void(SupportOptions&)> edit;
    std::string error;  // "" means success
  } cases[] = {
      {"no question", [](SupportOptions& o) { o.content = " "; },
       "[INP_MISSING] 问题内容不能为空，请使用 --content 或 --content-file"},
      {"no webhook", [](SupportOptions& o) { o.webhook = " "; }, "[INP_MISSING] --webhook 必填"},
      {"bad type", [](SupportOptions& o) { o.message_type = "html"; }, "[INP_INVALID] 消息类型只支持 text 或 markdown"},
      {"errcode", [](SupportOptions&) {}, "[NET_API_ERROR] 企业微信返回错误 errcode=93000 errmsg=invalid webhook url"},
      {"http status", [](SupportOptions&) {}, "[NET_API_ERROR] 企业微信 HTTP 503: busy"},
  };
  for (const Case& c : cases) {
    SupportOptions opts = f.Options();
    opts.content = "q";
    c.edit(opts);
    auto st = RunSupport(platform::cancel::Background(), opts);
    ASSERT_FALSE(st.ok()) << c.name;
    EXPECT_EQ(st.error().text(), c.error) << c.name;
  }
  EXPECT_EQ(f.loads, 4);  // a missing question fails before the configuration is read
  // Only the errcode and HTTP status cases reach the server; a bad message type fails before any
  // request.
  EXPECT_EQ(f.hook.request_count(), 2u);
}

TEST(SupportCommandTest, MessageLimitCountsTitleAndContextAndTransportErrorsHideTheWebhook) {
  Fixture f;
  f.hook.Respond("POST", "*", FakeResponse::Json(R"({"errcode":0})"));
  // Sizes are in bytes: each Chinese character of the prefix counts three in UTF-8. The empty
  // question leaves the prefix ending right after the question label.
  const std::string prefix = "人工支持请求\n" + FormatSupportContent(f.store, "");
  SupportOptions opts = f.Options();
  // Content that brings the title plus the formatted message to exactly 4096 bytes is sent; one
  // byte more is refused before any request.
  opts.content = std::string(4096 - prefix.size(), 'x');
  ASSERT_TRUE(RunSupport(platform::cancel::Background(), opts).ok());
  opts.content += "y";
  auto over = RunSupport(platform::cancel::Background(), opts);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().text(), "[INP_INVALID] 消息内容超过企业微信限制：最多 4096 字节");
  EXPECT_EQ(f.hook.request_count(), 1u);

  int port = 0;
  {
    // A server that is started and then destroyed leaves a port with nothing listening, so the
    // send fails in transport.
    FakeHttpServer gone;
    port = gone.port();
  }
  opts.content = "q";
  opts.webhook = "http://127.0.0.1:" + std::to_string(port) + "/send?key=robot-secret";
  auto failed = RunSupport(platform::cancel::Background(), opts);
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().text().starts_with("[NET_TIMEOUT] 发送企业微信消息失败: ")) << failed.error().text();
  EXPECT_EQ(failed.error().text().find("robot-secret"), std::string::npos) << failed.error().text();
}

}  // namespace
}  // namespace orvel::commands::support
