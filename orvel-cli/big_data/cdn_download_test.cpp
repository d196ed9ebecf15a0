#include "orvel-cli/big_data/cdn_download.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/fs/files.h"
#include "platform/testing/fake_http_server.h"
#include "platform/testing/program.h"

namespace orvel::big_data {
namespace {

using platform::testing::FakeHttpServer;
using platform::testing::FakeResponse;
using platform::testing::TempDir;

TEST(FilenameFromURLTest, LocalNames) {
  const struct {
    const char* url;
    const char* name;
  } cases[] = {
      {"https://cdn.example/path/export?sig=a/b", "export.dat"},
      {"https://cdn.example/path/", "chart_data.dat"},
      {"https://cdn.example/a/b.xlsx", "b.xlsx"},
      {"https://cdn.example/a/%2e%2e", "%2e%2e.dat"},
      {"https://cdn.example/a/..", "chart_data.dat"},
      {"https://cdn.example/a/.", "chart_data.dat"},
      {"https://cdn.example/a/..?x=1", "chart_data.dat"},
      {"https://cdn.example/a/ r.csv ", "r.csv"},
  };
  for (const auto& c : cases) EXPECT_EQ(FilenameFromURL(c.url), c.name) << c.url;
}

class CdnDownloadTest : public ::testing::Test {
 protected:
  FakeHttpServer cdn_;
  TempDir dir_;
};

TEST_F(CdnDownloadTest, StoresUnderPrefixedNameAndReplacesPlantedLinks) {
  cdn_.Respond("GET", "/files/export.xlsx", FakeResponse::Text("cells"));
  cdn_.Respond("GET", "/files/", FakeResponse::Text("root"));
  CdnDownloader downloader;
  const std::string victim = dir_.WriteFile("victim", "keep");
  const std::string out = dir_.Join("out");
  ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
  ASSERT_EQ(::symlink(victim.c_str(), (out + "/42_export.xlsx").c_str()), 0);

  auto path = downloader.DownloadToDir({}, " " + cdn_.Url("/files/export.xlsx?sig=1") + " ", out, "42");
  ASSERT_TRUE(path.ok()) << path.error().text();
  EXPECT_EQ(*path, out + "/42_export.xlsx");
  EXPECT_EQ(platform::fs::ReadFile(*path).value_or(""), "cells");
  EXPECT_EQ(platform::fs::ReadFile(victim).value_or(""), "keep");
  struct stat st {};
  ASSERT_EQ(::lstat(path->c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(cdn_.request(0).Header("Authorization"), "");

  auto nested = downloader.DownloadToDir({}, cdn_.Url("/files/"), dir_.Join("a/b"), "  ");
  ASSERT_TRUE(nested.ok()) << nested.error().text();
  EXPECT_EQ(*nested, dir_.Join("a/b/chart_data.dat"));
}

TEST_F(CdnDownloadTest, FailuresStoreNothing) {
  cdn_.Respond("GET", "/denied", FakeResponse::Text("  " + std::string(5000, 'x') + "  ", 403));
  cdn_.Respond("GET", "/big.bin", FakeResponse::Text(std::string(101, 'b')));
  cdn_.Respond("GET", "/fits.bin", FakeResponse::Text(std::string(100, 'b')));
  CdnDownloader downloader(platform::http::Client(), /*limit=*/100);

  auto denied = downloader.DownloadToDir({}, cdn_.Url("/denied"), dir_.path(), "p");
  ASSERT_FALSE(denied.ok());
  EXPECT_EQ(denied.error().text(), "CDN HTTP 403: " + std::string(4094, 'x'));

  auto big = downloader.DownloadToDir({}, cdn_.Url("/big.bin"), dir_.path(), "p");
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().text(), "读取 CDN 内容失败: response body exceeds 100 bytes");
  EXPECT_NE(::access(dir_.Join("p_big.bin").c_str(), F_OK), 0);
  EXPECT_TRUE(downloader.DownloadToDir({}, cdn_.Url("/fits.bin"), dir_.path(), "p").ok());

  EXPECT_EQ(downloader.Download({}, "  ").error().text(), "cdn url 为空");
  EXPECT_EQ(downloader.Download({}, "http://h:x/").error().text().rfind("构建 CDN 请求失败: ", 0), 0u);
  EXPECT_EQ(downloader.Download({}, "ftp://h/x").error().text().rfind("下载 CDN 失败: ", 0), 0u);
}

}  // namespace
}  // namespace orvel::big_data
