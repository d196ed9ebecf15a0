// -----------------------------------------------------------------------------
// File: cdn_download.h
// -----------------------------------------------------------------------------
//
// Plain downloads of the CDN files that analytics answers link to: no
// authorisation or other header of ours, redirects followed, proxies from
// the environment, 300 s for the whole exchange, at most 64 MiB of body.
//
// Example:
//
//   CdnDownloader cdn;
//   auto path = cdn.DownloadToDir(ctx, answer.cdn_url, "/tmp", "42");
//   if (!path.ok()) return path.error();    // nothing was written
//   *path;                                   // "/tmp/42_export.xlsx"
//
// A stored file never leaves the target folder: its name is the last path
// segment of the URL (never "/", "." or ".."), and it is written under a
// temporary name and renamed into place, so a planted symbolic link is
// replaced rather than followed and a failed download leaves nothing behind.
//
// Errors: "cdn url 为空", "构建 CDN 请求失败: <cause>", "下载 CDN 失败: <cause>",
// "读取 CDN 内容失败: <cause>" (also for a body over the limit),
// "CDN HTTP <status>: <first 4096 bytes of the body, trimmed>",
// "创建目录失败: <cause>", "写入文件失败: <cause>".
//
// A CdnDownloader may be shared between threads.

#ifndef ORVEL_CLI_BIG_DATA_CDN_DOWNLOAD_H_
#define ORVEL_CLI_BIG_DATA_CDN_DOWNLOAD_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/cancel/context.h"
#include "platform/http/client.h"
#include "platform/result.h"

namespace orvel::big_data {

inline constexpr size_t kCdnBodyLimit = 64 << 20;
inline constexpr char kDefaultOutputDir[] = "/tmp";

// The local name of a URL: the last "/" segment before any "?", trimmed;
// "chart_data" when that is empty, "." or ".."; ".dat" added when it holds no
// ".". Percent escapes stay as written.
std::string FilenameFromURL(std::string_view url);

class CdnDownloader {
 public:
  CdnDownloader();
  explicit CdnDownloader(platform::http::Client client, size_t limit = kCdnBodyLimit)
      : client_(std::move(client)), limit_(limit) {}

  // The file's bytes.
  platform::Result<std::string> Download(const platform::cancel::Context& ctx, std::string_view url) const;

  // Downloads and stores as `prefix`_<local name> (just the local name for a
  // blank prefix) in `dir` ("/tmp" when blank, made with its parents, mode
  // 0755), mode 0644 for a new file. Returns the absolute path.
  platform::Result<std::string> DownloadToDir(const platform::cancel::Context& ctx, std::string_view url,
                                              std::string_view dir, std::string_view prefix) const;

 private:
  platform::http::Client client_;
  size_t limit_;
};

// `dir` trimmed, or "/tmp" when blank.
std::string OutputDirOrDefault(std::string_view dir);
// `path` made absolute, or unchanged when that fails.
std::string AbsOrSame(const std::string& path);

}  // namespace orvel::big_data

#endif  // ORVEL_CLI_BIG_DATA_CDN_DOWNLOAD_H_
