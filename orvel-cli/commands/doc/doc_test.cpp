/*
 * Tests the doc Run functions against a fake HTTP server that serves both base URLs under
 * different path prefixes. They check the requests sent (paths, headers and bodies), the text
 * written to the fixture's stream, and the error texts for bad input. After each group of calls
 * they read the server's request count, to prove that failed checks sent nothing.
 */
#include "orvel-cli/commands/doc/doc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/testing/fake_http_server.h"

namespace orvel::commands::doc {
namespace {

using platform::testing::FakeHttpServer;
using platform::testing::FakeResponse;
using platform::testing::RecordedRequest;

class DocCommandsTest : public ::testing::Test {
 protected:
  // Each call returns fresh deps. The MAC lambda counts every lookup on the fixture, so a test can
  // tell whether validation stopped a run before or after the lookup.
  DocDeps Deps() {
    return DocDeps{
        .out = &out_, .doc_base_url = server_.Url("/api/"), .help_base_url = server_.Url("/gw"), .mac_address = [this] {
          ++mac_lookups_;
          return platform::Result<std::string>("02:00:00:00:00:01");
        }};
  }
  platform::cancel::Context ctx_;
  FakeHttpServer server_;
  std::ostringstream out_;
  int mac_lookups_ = 0;
};

TEST_F(DocCommandsTest, SearchSendsMacAndNormalisedRequest) {
  server_.Respond("POST", "/gw/orvel_cli/help_center/search",
                  FakeResponse::Json(R"({"code":0,"data":[{"content":"C","article_id":"a","score":0.5}]})"));
  // The expected body below shows that content is trimmed, that " KEYWORD " becomes "keyword", and
  // that the positional "ignored" loses to the set --content flag.
  ASSERT_TRUE(
      RunSearch(ctx_, {.deps = Deps(), .content = " 接入 ", .search_mode = " KEYWORD ", .md = true}, {"ignored"}).ok());
  ASSERT_EQ(server_.request_count(), 1u);
  RecordedRequest r = server_.request(0);
  EXPECT_EQ(r.Header("X-Device-Mac"), "02:00:00:00:00:01");
  // No sign-in is involved: the help-centre request carries no Authorization value.
  EXPECT_EQ(r.Header("Authorization"), "");
  EXPECT_EQ(r.body, R"({"content":"接入","top_n":10,"search_mode":"keyword"})");
  EXPECT_EQ(out_.str(), "article_id:\na\n\nscore:\n0.5\n\ncontent:\nC\n");

  struct Case {
    SearchOptions opts;
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{.top_n = 0}, {"q"}, "--top-n 必须在 1 到 100 之间"},
      {{.top_n = 101}, {"q"}, "--top-n 必须在 1 到 100 之间"},
      {{}, {" "}, "content 必填，可通过位置参数或 --content 传入"},
      {{.search_mode = "vectors"}, {"q"}, "[INP_INVALID] search_mode 必须是 vector、keyword 或 hybrid"},
  };
  for (Case& c : cases) {
    c.opts.deps = Deps();
    EXPECT_EQ(RunSearch(ctx_, c.opts, c.args).error().text(), c.error);
  }
  EXPECT_EQ(mac_lookups_, 2);  // the first run and the bad mode; flag errors come first
  SearchOptions no_mac{.deps = Deps()};
  no_mac.deps.mac_address = [] {
    return platform::Result<std::string>(platform::Error("未找到可用的物理网卡 MAC 地址"));
  };
  EXPECT_EQ(RunSearch(ctx_, no_mac, {"q"}).error().text(), "读取本机 MAC 地址失败: 未找到可用的物理网卡 MAC 地址");
  // There is still only one request: neither the bad cases nor the MAC failure reached the server.
  EXPECT_EQ(server_.request_count(), 1u);
}

TEST_F(DocCommandsTest, InfoAndListTreeCallTheDocumentCentre) {
  server_.Respond("POST", "/api/hc/doc/info",
                  FakeResponse::Json(R"({"code":200,"data":{"info":{"uuid":"u1","name":"N","content":"body"}}})"));
  server_.Respond(
      "POST", "/api/hc/folder/list",
      FakeResponse::Json(R"({"code":0,"data":{"items":[{"uuid":"f","name":"F","id":3,"child":[]}],"total":1}})"));
  // The md layout prints abstract as an empty block even though the answer has none.
  ASSERT_TRUE(RunInfo(ctx_, {.deps = Deps(), .md = true}, {" u1 "}).ok());
  EXPECT_EQ(out_.str(), "uuid:\nu1\n\nabstract:\n\n\nname:\nN\n\ncontent:\nbody\n");
  RecordedRequest info = server_.request(0);
  EXPECT_EQ(info.body, R"({"uuid":"u1"})");
  EXPECT_EQ(info.Header("S-Show-Type"), "2");
  EXPECT_EQ(info.Header("Content-Type"), "application/json;charset=UTF-8");

  out_.str("");
  // The list output keeps only uuid, name and desc for each item. It adds desc and the empty
  // request_id and message fields, and drops id and child.
  ASSERT_TRUE(RunListTree(ctx_, {.deps = Deps(), .page = 2, .limit = 5}).ok());
  EXPECT_EQ(server_.request(1).body, R"({"page_option":{"page":2,"limit":5},"version":"v3"})");
  EXPECT_EQ(out_.str(),
            "{\n  \"request_id\": \"\",\n  \"message\": \"\",\n  \"code\": 0,\n  \"data\": {\n    \"items\": [\n"
            "      {\n        \"uuid\": \"f\",\n        \"name\": \"F\",\n        \"desc\": \"\"\n      }\n    ],\n"
            "    \"total\": 1\n  }\n}\n");
  EXPECT_EQ(RunListTree(ctx_, {.deps = Deps(), .page = 0}).error().text(), "--page 必须大于 0");
  EXPECT_EQ(RunListTree(ctx_, {.deps = Deps(), .limit = -1}).error().text(), "--limit 必须大于 0");
  EXPECT_EQ(RunInfo(ctx_, {.deps = Deps()}, {}).error().text(), "uuid 必填，可通过位置参数或 --uuid 传入");
  // Only the two successful runs made requests; the three input errors stopped before any was
  // sent.
  EXPECT_EQ(server_.request_count(), 2u);
}

// A page of 100 leaves whose uuids start at `first`.
std::string FullPage(int first) {
  nlohmann::json items = nlohmann::json::array();
  for (int i = 0; i < 100; ++i)
    items.push_back({{"uuid", "u" + std::to_string(first + i)}, {"name", "Doc " + std::to_string(first + i)}});
  // total is 0 on every page, so the tree fetch cannot use it to stop; the stop has to come from a
  // page that repeats earlier content.
  return nlohmann::json{{"code", 0}, {"data", {{"items", items}, {"total", 0}}}}.dump();
}

TEST_F(DocCommandsTest, TreeSearchStopsWhenAPageBringsNothingNew) {
  server_.Handle("POST", "/api/hc/folder/list", [](const RecordedRequest& r) {
    int page = nlohmann::json::parse(r.body)["page_option"]["page"];
    // min(page - 1, 1) * 100 is 0 for page 1, which gives u0..u99, and 100 for every later page,
    // which gives u100..u199.
    return FakeResponse::Json(FullPage(std::min(page - 1, 1) * 100));  // pages 2, 3, ... repeat
  });
  ASSERT_TRUE(RunTreeSearch(ctx_, {.deps = Deps(), .keyword = "doc 19", .limit = 3}, {}).ok());
  // Pages 1 and 2 are new, page 3 repeats page 2.
  EXPECT_EQ(server_.request_count(), 3u);
  auto out = nlohmann::json::parse(out_.str());
  // The keyword "doc 19" matches titles that begin "Doc 19", so matching ignores case. total
  // counts every match, while items is cut to the limit of 3.
  EXPECT_EQ(out["total"], 11);  // Doc 19 and Doc 190..199
  EXPECT_EQ(out["items"].size(), 3u);
  EXPECT_EQ(RunTreeSearch(ctx_, {.deps = Deps(), .limit = 0}, {"doc"}).error().text(),
            "[INP_INVALID] limit 必须在 1 到 1000 之间");
  EXPECT_EQ(server_.request_count(), 6u);  // the limit is checked once the tree is in
}

}  // namespace
}  // namespace orvel::commands::doc
