#include "orvel-cli/big_data/cdn_download.h"

#include <chrono>
#include <utility>

#include "orvel-cli/big_data/output_file.h"
#include "orvel-cli/errcode/errcode.h"
#include "platform/fs/files.h"
#include "platform/fs/path.h"
#include "platform/http/url.h"
#include "platform/text/utf8.h"

namespace orvel::big_data {
namespace {

constexpr size_t kErrorBodyLimit = 4096;
constexpr size_t kMaxExtensionSize = 16;

// Where the extension of `name` starts: its last ".", unless that begins the
// name or leaves a longer tail than an extension has; else the end.
size_t ExtensionStart(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot > kMaxExtensionSize) return name.size();
  return dot;
}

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

std::string DownloadFileName(std::string_view url, std::string_view prefix,
                             const platform::text::KnownSecrets* secrets) {
  const bool masking = secrets != nullptr && !secrets->empty();
  // Taking the last segment is a cut too: a token that holds a "/" would
  // leave its tail in clear once its head is gone, so the link is masked
  // whole first.
  const std::string_view link = platform::text::TrimSpace(url);
  std::string name = FilenameFromURL(masking ? secrets->Mask(link) : std::string(link));
  const std::string_view trimmed_prefix = platform::text::TrimSpace(prefix);
  if (!trimmed_prefix.empty()) name = std::string(trimmed_prefix) + "_" + name;
  // Mask before the cut: a cut through a token would leave its prefix in
  // clear, where the matcher no longer sees the whole value.
  if (masking) name = secrets->Mask(name);
  if (name.size() <= kMaxDownloadNameSize) return name;
  const size_t ext = ExtensionStart(name);
  const std::string_view stem =
      platform::text::TruncateBytes(std::string_view(name).substr(0, ext), kMaxDownloadNameSize - (name.size() - ext));
  return std::string(stem) + name.substr(ext);
}

CdnDownloader::CdnDownloader(SecretsSource secrets)
    : CdnDownloader(MakeCdnHttpClient(), kCdnBodyLimit, std::move(secrets)) {}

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
    // Masked before the cut: a token across the limit would leave its head
    // in clear, which no later mask recognises. Reading as far past the
    // limit as one occurrence may reach lets the mask see it whole.
    const std::shared_ptr<const platform::text::KnownSecrets> secrets = secrets_ ? secrets_() : nullptr;
    const size_t reach = secrets != nullptr ? secrets->LongestForm() : 0;
    auto body = (*stream)->ReadAll(kErrorBodyLimit + reach);
    std::string text = body.ok() ? std::move(*body) : std::string();
    if (reach > 0) text = secrets->Mask(text);
    return errcode::Make(
        errcode::kNetApiError,
        "CDN HTTP " + std::to_string(status) + ": " +
            std::string(platform::text::TrimSpace(platform::text::TruncateBytes(text, kErrorBodyLimit))));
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
  const std::shared_ptr<const platform::text::KnownSecrets> secrets = secrets_ ? secrets_() : nullptr;
  const std::string name = DownloadFileName(url, prefix, secrets.get());
  const std::string folder = OutputDirOrDefault(dir);
  if (auto st = platform::fs::MakeDirs(folder, 0755); !st.ok()) {
    return errcode::Make(errcode::kIoWriteFailed, "创建目录失败", st.error());
  }
  const size_t ext = ExtensionStart(name);
  auto file =
      OutputFile::CreateNew(folder, std::string_view(name).substr(0, ext), std::string_view(name).substr(ext), 0644);
  if (!file.ok()) return errcode::Make(errcode::kIoWriteFailed, "写入文件失败", file.error());
  if (auto st = file->Write(*data); !st.ok()) return errcode::Make(errcode::kIoWriteFailed, "写入文件失败", st.error());
  if (auto st = file->Commit(); !st.ok()) return errcode::Make(errcode::kIoWriteFailed, "写入文件失败", st.error());
  return AbsOrSame(file->path());
}

}  // namespace orvel::big_data
