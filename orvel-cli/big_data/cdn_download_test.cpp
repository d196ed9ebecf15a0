#include "orvel-cli/big_data/cdn_download.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include <gtest/gtest.h>

#include "orvel-cli/errcode/errcode.h"
#include "platform/fs/files.h"
#include "platform/testing/fake_http_server.h"
#include "platform/testing/program.h"

namespace orvel::big_data {
namespace {

using platform::testing::FakeHttpServer;
using platform::testing::FakeResponse;
using platform::testing::TempDir;

mode_t GetUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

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

// Masking comes before the cut: a token that straddles the limit is masked
// whole, never left as a prefix in clear.
TEST(DownloadFileNameTest, MasksThenCutsKeepingTheExtension) {
  const std::string token = "tok0123456789abcdef0123456789ABCD";  // 32 bytes after "tok"
  platform::text::KnownSecrets secrets("***", 6);
  secrets.Add(token);
  secrets.Add("tok0123456789abcdef/0123456789ABCD");
  const std::string filler(kMaxDownloadNameSize - 5 - 20, 'f');
  const struct {
    std::string url, prefix, name;
  } cases[] = {
      {"https://cdn.example/a/" + token + ".csv?x=1", "5", "5_***.csv"},
      {"https://cdn.example/a/x%2F" + token + ".csv", "", "x%2F***.csv"},
      // A token holding a "/" spans two segments of the link: its tail alone
      // would not be found once the head is cut off.
      {"https://cdn.example/a/tok0123456789abcdef/0123456789ABCD.csv", "5", "5_***.csv"},
      // Cut before the mask, the name would keep 19 bytes of the token.
      {"https://cdn.example/a/" + filler + token + ".csv", "5", "5_" + filler + "***.csv"},
      {"https://cdn.example/a/" + std::string(300, 'n') + ".xlsx", "7",
       "7_" + std::string(kMaxDownloadNameSize - 7, 'n') + ".xlsx"},
      // An extension too long to be one is cut like the rest.
      {"https://cdn.example/a/n." + std::string(300, 'e'), "", "n." + std::string(kMaxDownloadNameSize - 2, 'e')},
      // The cut keeps whole characters.
      {"https://cdn.example/a/" + std::string(kMaxDownloadNameSize - 5, 'a') + "\xE6\x95\xB0\xE6\x8D\xAE.csv", "",
       std::string(kMaxDownloadNameSize - 5, 'a') + ".csv"},
  };
  for (const auto& c : cases) {
    const std::string name = DownloadFileName(c.url, c.prefix, &secrets);
    EXPECT_EQ(name, c.name) << c.url;
    EXPECT_LE(name.size(), kMaxDownloadNameSize);
    EXPECT_EQ(name.find("tok0123"), std::string::npos) << name;
  }
  EXPECT_EQ(DownloadFileName("https://cdn.example/a/" + token, "", nullptr), token + ".dat");
}

TEST_F(CdnDownloadTest, EachDownloadClaimsANameOfItsOwnAndNeverReplacesWhatStandsThere) {
  cdn_.Respond("GET", "/files/export.xlsx", FakeResponse::Text("cells"));
  cdn_.Respond("GET", "/files/", FakeResponse::Text("root"));
  CdnDownloader downloader;
  const std::string victim = dir_.WriteFile("victim", "keep");
  const std::string out = dir_.Join("out");
  const std::string mine = dir_.WriteFile("out/42_export.xlsx", "the user's");
  ASSERT_EQ(::symlink(victim.c_str(), (out + "/42_export_2.xlsx").c_str()), 0);
  ASSERT_EQ(::symlink((out + "/gone").c_str(), (out + "/42_export_3.xlsx").c_str()), 0);

  const std::string url = " " + cdn_.Url("/files/export.xlsx?sig=1") + " ";
  auto first = downloader.DownloadToDir({}, url, out, "42");
  ASSERT_TRUE(first.ok()) << first.error().text();
  auto second = downloader.DownloadToDir({}, url, out, "42");
  ASSERT_TRUE(second.ok()) << second.error().text();
  EXPECT_EQ(*first, out + "/42_export_4.xlsx");
  EXPECT_EQ(*second, out + "/42_export_5.xlsx");
  for (const std::string& path : {*first, *second}) {
    EXPECT_EQ(platform::fs::ReadFile(path).value_or(""), "cells");
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0644u & ~GetUmask());
  }
  EXPECT_EQ(platform::fs::ReadFile(mine).value_or(""), "the user's");
  EXPECT_EQ(platform::fs::ReadFile(victim).value_or(""), "keep");
  EXPECT_NE(::access((out + "/gone").c_str(), F_OK), 0);
  EXPECT_EQ(cdn_.request(0).Header("Authorization"), "");

  auto nested = downloader.DownloadToDir({}, cdn_.Url("/files/"), dir_.Join("a/b"), "  ");
  ASSERT_TRUE(nested.ok()) << nested.error().text();
  EXPECT_EQ(*nested, dir_.Join("a/b/chart_data.dat"));
}

// The secrets are asked for at each download, and the name on disk is the
// masked one.
TEST_F(CdnDownloadTest, StoresUnderTheMaskedName) {
  const std::string token = "Tk-9f8e7d6c5b4a";
  cdn_.Respond("GET", "/f/" + token + ".csv", FakeResponse::Text("rows"));
  auto secrets = std::make_shared<platform::text::KnownSecrets>("***", 6);
  secrets->Add(token);
  CdnDownloader downloader(platform::http::Client(), kCdnBodyLimit, [secrets] { return secrets; });
  auto path = downloader.DownloadToDir({}, cdn_.Url("/f/" + token + ".csv"), dir_.path(), "5");
  ASSERT_TRUE(path.ok()) << path.error().text();
  EXPECT_EQ(*path, dir_.Join("5_***.csv"));
  EXPECT_EQ(platform::fs::ReadFile(*path).value_or(""), "rows");
}

// An error body is cut to its limit only once masked: a token across the
// cut would otherwise show its head.
TEST_F(CdnDownloadTest, AnErrorBodyIsMaskedBeforeItIsCut) {
  const std::string token = "tok0123456789abcdef0123456789ABCD";
  auto secrets = std::make_shared<platform::text::KnownSecrets>("***", 6);
  secrets->Add(token);
  CdnDownloader downloader(platform::http::Client(), kCdnBodyLimit, [secrets] { return secrets; });
  for (const size_t before : {4090, 4095}) {
    cdn_.Respond("GET", "/denied", FakeResponse::Text(std::string(before, 'x') + token + "tail", 403));
    auto denied = downloader.Download({}, cdn_.Url("/denied"));
    ASSERT_FALSE(denied.ok());
    EXPECT_EQ(denied.error().text(),
              "[NET_API_ERROR] CDN HTTP 403: " + (std::string(before, 'x') + "***tail").substr(0, 4096))
        << before;
  }
}

TEST_F(CdnDownloadTest, FailuresStoreNothing) {
  cdn_.Respond("GET", "/denied", FakeResponse::Text("  " + std::string(5000, 'x') + "  ", 403));
  cdn_.Respond("GET", "/big.bin", FakeResponse::Text(std::string(101, 'b')));
  cdn_.Respond("GET", "/fits.bin", FakeResponse::Text(std::string(100, 'b')));
  CdnDownloader downloader(platform::http::Client(), /*limit=*/100);

  auto denied = downloader.DownloadToDir({}, cdn_.Url("/denied"), dir_.path(), "p");
  ASSERT_FALSE(denied.ok());
  EXPECT_EQ(denied.error().text(), "[NET_API_ERROR] CDN HTTP 403: " + std::string(4094, 'x'));

  auto big = downloader.DownloadToDir({}, cdn_.Url("/big.bin"), dir_.path(), "p");
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().text(), "读取 CDN 内容失败: response body exceeds 100 bytes");
  EXPECT_NE(::access(dir_.Join("p_big.bin").c_str(), F_OK), 0);
  EXPECT_TRUE(downloader.DownloadToDir({}, cdn_.Url("/fits.bin"), dir_.path(), "p").ok());

  EXPECT_EQ(downloader.Download({}, "  ").error().text(), "cdn url 为空");
  EXPECT_EQ(downloader.Download({}, "http://h:x/").error().text().rfind("构建 CDN 请求失败: ", 0), 0u);
  EXPECT_EQ(downloader.Download({}, "ftp://h/x").error().text().rfind("下载 CDN 失败: ", 0), 0u);
}

// A file that cannot be stored is the user's to act on: the folder cannot be
// made (a file stands in its path), or the name cannot be created in it (the
// whole path is longer than the system takes).
TEST_F(CdnDownloadTest, DiskFailuresAreCodedWriteFailures) {
  const std::string name(190, 'n');
  cdn_.Respond("GET", "/f/" + name + ".bin", FakeResponse::Text("data"));
  CdnDownloader downloader(platform::http::Client(), kCdnBodyLimit);
  dir_.WriteFile("plain", "a file");
  std::string deep = dir_.path();
  while (deep.size() < 4000) deep += "/" + std::string(250, 'd');
  const struct {
    std::string dir, error;
  } cases[] = {
      {dir_.Join("plain/sub"), "[IO_WRITE_FAILED] 创建目录失败: "},
      {deep, "[IO_WRITE_FAILED] 写入文件失败: "},
  };
  for (const auto& c : cases) {
    auto path = downloader.DownloadToDir({}, cdn_.Url("/f/" + name + ".bin"), c.dir, "p");
    ASSERT_FALSE(path.ok()) << c.error;
    EXPECT_EQ(path.error().text().rfind(c.error, 0), 0u) << path.error().text();
    EXPECT_TRUE(errcode::HasCode(path.error(), errcode::kIoWriteFailed)) << c.error;
  }
}

}  // namespace
}  // namespace orvel::big_data
