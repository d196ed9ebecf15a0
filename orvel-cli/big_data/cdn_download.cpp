#include "orvel-cli/big_data/cdn_download.h"

#include <chrono>

#include "platform/fs/files.h"
#include "platform/fs/path.h"
#include "platform/http/url.h"
#include "platform/text/utf8.h"

namespace orvel::big_data {
namespace {

constexpr size_t kErrorBodyLimit = 4096;

platform::http::Client MakeCdnHttpClient() {
  return platform::http::Client(platform::http::ClientOptions{.timeout = std::chrono::seconds(300)});
}

}  // namespace

std::string FilenameFromURL(std::string_view url) {
  std::string_view rest = url.substr(0, url.find('?'));
  const size_t slash = rest.rfind('/');
  if (slash != std::string_view::npos) rest = rest.substr(slash + 1);
  std::string name(platform::text::TrimSpace(rest));
  // "." and ".." would name the folder itself or its parent.
  if (name.empty() || name == "." || name == "..") name = "chart_data";
  if (name.find('.') == std::string::npos) name += ".dat";
  return name;
}

std::string OutputDirOrDefault(std::string_view dir) {
  std::string trimmed(platform::text::TrimSpace(dir));
  return trimmed.empty() ? kDefaultOutputDir : trimmed;
}

std::string AbsOrSame(const std::string& path) { return platform::fs::Abs(path).value_or(path); }

CdnDownloader::CdnDownloader() : CdnDownloader(MakeCdnHttpClient()) {}

platform::Result<std::string> CdnDownloader::Download(const platform::cancel::Context& ctx,
                                                      std::string_view url) const {
  const std::string trimmed(platform::text::TrimSpace(url));
  if (trimmed.empty()) return platform::Error("cdn url 为空");
  if (auto parsed = platform::http::ParseUrl(trimmed); !parsed.ok()) {
    return platform::Wrap("构建 CDN 请求失败", parsed.error());
  }
  platform::http::Request request{.method = "GET", .url = trimmed};
  auto stream = client_.Open(ctx, request);
  if (!stream.ok()) return platform::Wrap("下载 CDN 失败", stream.error());
  const int status = (*stream)->head().status;
  if (status < 200 || status > 299) {
    auto body = (*stream)->ReadAll(kErrorBodyLimit);
    return platform::Error("CDN HTTP " + std::to_string(status) + ": " +
                           std::string(platform::text::TrimSpace(body.ok() ? *body : std::string())));
  }
  auto body = (*stream)->ReadAll(limit_ + 1);
  if (!body.ok()) return platform::Wrap("读取 CDN 内容失败", body.error());
  // A cut file would look like a good one; refuse it instead.
  if (body->size() > limit_) {
    return platform::Error("读取 CDN 内容失败: response body exceeds " + std::to_string(limit_) + " bytes");
  }
  return body;
}

platform::Result<std::string> CdnDownloader::DownloadToDir(const platform::cancel::Context& ctx, std::string_view url,
                                                           std::string_view dir, std::string_view prefix) const {
  auto data = Download(ctx, url);
  if (!data.ok()) return data.error();
  std::string name = FilenameFromURL(platform::text::TrimSpace(url));
  const std::string_view trimmed_prefix = platform::text::TrimSpace(prefix);
  if (!trimmed_prefix.empty()) name = std::string(trimmed_prefix) + "_" + name;
  const std::string folder = OutputDirOrDefault(dir);
  if (auto st = platform::fs::MakeDirs(folder, 0755); !st.ok()) return platform::Wrap("创建目录失败", st.error());
  const std::string path = platform::fs::Join({folder, name});
  if (auto st = platform::fs::AtomicReplace(path, *data, 0644); !st.ok()) {
    return platform::Wrap("写入文件失败", st.error());
  }
  return AbsOrSame(path);
}

}  // namespace orvel::big_data
