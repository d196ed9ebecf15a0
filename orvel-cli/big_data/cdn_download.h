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
// segment of the URL (never "/", "." or ".."). Each download claims a name of
// its own (OutputFile): runs in parallel into one folder, or two links of one
// answer with the same name, never share a file, and nothing that stands at
// the name (a file of the user's, a planted symbolic link) is replaced or
// written through; the next free "_2", "_3", ... name is taken instead. A
// failed download leaves nothing behind.
//
// The name comes from the platform, so it may echo a token: the session's
// known secrets are masked in it before it is cut to its length limit, and the
// file's name on disk is the one the program prints.
//
// Errors: "cdn url 为空", "构建 CDN 请求失败: <cause>", "下载 CDN 失败: <cause>",
// "读取 CDN 内容失败: <cause>" (also for a body over the limit),
// [NET_API_ERROR] "CDN HTTP <status>: <first 4096 bytes of the body with
// the secrets masked, trimmed>", [IO_WRITE_FAILED] "创建目录失败: <cause>"
// and "写入文件失败: <cause>".
//
// A CdnDownloader may be shared between threads.

#ifndef ORVEL_CLI_BIG_DATA_CDN_DOWNLOAD_H_
#define ORVEL_CLI_BIG_DATA_CDN_DOWNLOAD_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/cancel/context.h"
#include "platform/http/client.h"
#include "platform/result.h"
#include "platform/text/known_secrets.h"

namespace orvel::big_data {

inline constexpr size_t kCdnBodyLimit = 64 << 20;
inline constexpr char kDefaultOutputDir[] = "/tmp";
// The longest stored name in bytes, before a "_N" of a taken name: leaves
// room within the usual 255-byte limit for that suffix and for the name of
// the temporary written beside it.
inline constexpr size_t kMaxDownloadNameSize = 200;

// The local name of a URL: the last "/" segment before any "?", trimmed;
// "chart_data" when that is empty, "." or ".."; ".dat" added when it holds no
// ".". Percent escapes stay as written.
std::string FilenameFromURL(std::string_view url);

// The stored name of a download: `prefix`_<FilenameFromURL> (just the local
// name for a blank prefix), with every value of `secrets` (may be null)
// masked in the whole link before its last segment is taken and in the name
// again, then cut to kMaxDownloadNameSize bytes on a character boundary,
// keeping an extension of up to 16 bytes.
std::string DownloadFileName(std::string_view url, std::string_view prefix,
                             const platform::text::KnownSecrets* secrets);

// The secrets to keep out of stored names, asked for at each download (a
// sign-in or a renewal may add some while the program runs); may return null.
using SecretsSource = std::function<std::shared_ptr<const platform::text::KnownSecrets>()>;

class CdnDownloader {
 public:
  // The CDN client above; stored names masked against `secrets`.
  explicit CdnDownloader(SecretsSource secrets = {});
  explicit CdnDownloader(platform::http::Client client, size_t limit = kCdnBodyLimit, SecretsSource secrets = {})
      : client_(std::move(client)), limit_(limit), secrets_(std::move(secrets)) {}

  // The file's bytes.
  platform::Result<std::string> Download(const platform::cancel::Context& ctx, std::string_view url) const;

  // Downloads and stores under DownloadFileName, or the first free "_2",
  // "_3", ... form of it before its extension, in `dir` ("/tmp" when blank,
  // made with its parents, mode 0755), mode 0644 less the umask. Returns the
  // absolute path.
  platform::Result<std::string> DownloadToDir(const platform::cancel::Context& ctx, std::string_view url,
                                              std::string_view dir, std::string_view prefix) const;

 private:
  platform::http::Client client_;
  size_t limit_;
  SecretsSource secrets_;
};

// `dir` trimmed, or "/tmp" when blank.
std::string OutputDirOrDefault(std::string_view dir);
// `path` made absolute, or unchanged when that fails.
std::string AbsOrSame(const std::string& path);

}  // namespace orvel::big_data

#endif  // ORVEL_CLI_BIG_DATA_CDN_DOWNLOAD_H_
