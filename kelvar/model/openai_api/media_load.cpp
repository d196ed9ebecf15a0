/*
 * Loads a media's bytes and turns them into the members of image and file parts. LoadBinaryMedia
 * is the one entry that reads anything: it picks ParseDataURL for a "data:" prefix, Download for
 * http and https, and LoadFile for file: URLs and texts without a scheme. Each returns base64
 * data, a media type and a file name. ImageInputURL, ChatFileContentPartFromMedia and
 * ResponseInputFileFromMedia first handle the forms they can pass on unloaded (http and data:
 * image URLs, provider file ids, http file URLs for Responses) and call LoadBinaryMedia only for
 * the rest. Names come from InferredFilename with a fallback that DefaultFilename builds from the
 * kind and media type.
 */
#include "kelvar/model/openai_api/media_load.h"

#include <utility>

#include "kelvar/model/openai_api/media.h"
#include "kelvar/model/openai_api/media_type.h"
#include "platform/fs/files.h"
#include "platform/fs/path.h"
#include "platform/http/url.h"
#include "platform/text/base64.h"

namespace kelvar::model::openai_api {
namespace {

using platform::Error;
using platform::Result;

// starts_with is case-sensitive, so "DATA:,x" is not taken as a data URL; it reaches ParseUrl
// instead and fails there as an unsupported scheme.
constexpr std::string_view kDataPrefix = "data:";

// The limit is written as a decimal number: 64 << 20 gives "media payload exceeds 67108864 bytes",
// the same text for files and downloads.
Error TooLarge() { return Error("media payload exceeds " + std::to_string(kMaxMediaBytes) + " bytes"); }

// The fallback is "input" plus the extension of `media_type`, or the kind's default; for example,
// no kind and "image/png" give "input.png". InferredFilename still prefers a display name or a URL
// path element when it finds one.
std::string DefaultNameFor(const event::MediaEvent& media, std::string_view media_type) {
  return InferredFilename(&media, DefaultFilename(NormalizedMediaKind(&media), media_type));
}

// Base64 as it travels: unchanged when it already is padded standard base64,
// completed with its "=" when only they are missing.
Result<std::string> NormalizeBase64(std::string_view payload) {
  // A payload that already decodes as padded base64 is returned as it is, with no re-encoding.
  // Otherwise it is decoded without padding and encoded again, which adds the missing "=" ("SGk"
  // becomes "SGk="). Input that fails both decodes returns the unpadded decoder's error.
  if (platform::text::Base64Decode(payload, /*padded=*/true).ok()) return std::string(payload);
  auto raw = platform::text::Base64Decode(payload, /*padded=*/false);
  if (!raw.ok()) return raw.error();
  return platform::text::Base64Encode(*raw);
}

// The caller has already checked the "data:" prefix. Only the first comma splits meta from
// payload, so the payload may contain more commas; with no comma at all the URL is invalid.
Result<LoadedMedia> ParseDataURL(const event::MediaEvent& media) {
  std::string_view rest = std::string_view(media.url).substr(kDataPrefix.size());
  const size_t comma = rest.find(',');
  if (comma == std::string_view::npos) return Error("invalid data url");
  std::string_view meta = rest.substr(0, comma);
  std::string_view payload = rest.substr(comma + 1);

  LoadedMedia out;
  bool is_base64 = false;
  // Walks the ';'-separated pieces of meta. Piece 0 is the media type, taken as written and not
  // lower-cased; when it is empty, the media's own type is used. A later piece counts only if it
  // is exactly "base64", and others such as "charset=x" are ignored. For example,
  // "image/png;charset=x;base64" gives "image/png" and base64.
  for (size_t start = 0, piece = 0;; ++piece) {
    const size_t semi = meta.find(';', start);
    // For the last piece the length is npos, so it runs to the end of meta.
    std::string_view part = meta.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
    if (piece == 0) {
      out.media_type = part.empty() ? media.media_type : std::string(part);
    } else if (part == "base64") {
      is_base64 = true;
    }
    // The loop always runs once, so piece 0 always sets media_type, even when meta has no ';'.
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }

  // Both branches store base64, so LoadedMedia.data has a single form. Plain payloads are
  // percent-decoded with '+' as a blank before encoding, so "Hello+World" is encoded as "Hello
  // World".
  if (is_base64) {
    auto data = NormalizeBase64(payload);
    if (!data.ok()) return data.error();
    out.data = std::move(*data);
  } else {
    auto bytes = platform::http::Unescape(payload, /*plus_as_space=*/true);
    if (!bytes.ok()) return bytes.error();
    out.data = platform::text::Base64Encode(*bytes);
  }
  // A data: URL names no file, so this is the display name or a default such as "input.txt" for
  // "text/plain".
  out.filename = DefaultNameFor(media, out.media_type);
  return out;
}

// ReadFileLimited stops at the limit. Its too-large error is mapped to this module's message, and
// any other file system error, such as "open <path>: no such file or directory", passes through
// unchanged.
Result<LoadedMedia> LoadFile(const event::MediaEvent& media, const std::string& path) {
  auto bytes = platform::fs::ReadFileLimited(path, kMaxMediaBytes);
  if (!bytes.ok()) {
    if (bytes.error().Is(platform::fs::kTooLarge)) return TooLarge();
    return bytes.error();
  }
  LoadedMedia out;
  // The media's own type wins as written, not normalized, so "Video/MP4" stays as it is. Otherwise
  // the type is guessed from the path's extension, which is empty when the path has none.
  out.media_type = media.media_type.empty() ? MediaTypeFromName(path) : media.media_type;
  out.data = platform::text::Base64Encode(*bytes);
  // For a file: URL, InferredFilename decodes the URL's own path, so it yields the same base name
  // as `path`.
  out.filename = InferredFilename(&media, platform::fs::Base(path));
  return out;
}

// Any status outside 200 to 299 fails before the body is read.
Result<LoadedMedia> Download(const platform::cancel::Context& ctx, const event::MediaEvent& media,
                             const platform::http::Client& http) {
  auto stream = http.Open(ctx, platform::http::Request{.method = "GET", .url = media.url});
  if (!stream.ok()) return stream.error();
  const platform::http::ResponseHead& head = (*stream)->head();
  if (head.status < 200 || head.status > 299) {
    return Error("download media failed: status=" + std::to_string(head.status));
  }
  // One byte past the limit tells a file of exactly the limit from a larger one.
  auto body = (*stream)->ReadAll(kMaxMediaBytes + 1);
  if (!body.ok()) return body.error();
  // ReadAll reads at most kMaxMediaBytes + 1, so an oversize download buffers only one extra byte
  // before it is refused.
  if (body->size() > kMaxMediaBytes) return TooLarge();

  LoadedMedia out;
  // The media's type is normalized first, with parameters dropped and lower-cased; only when it is
  // empty is the response header used, so "Image/PNG; charset=binary" becomes "image/png". Text
  // that will not parse is kept unchanged.
  out.media_type = NormalizedContentType(media.media_type);
  if (out.media_type.empty()) out.media_type = NormalizedContentType(head.headers.Get("Content-Type"));
  out.data = platform::text::Base64Encode(*body);
  out.filename = DefaultNameFor(media, out.media_type);
  return out;
}

}  // namespace

// The order matters. First comes the null or empty check, then the context, so a cancelled context
// fails even a data: URL before anything is read. Then the data: prefix, then the parsed scheme.
// "openai:file-abc" parses with the scheme "openai" and is refused, while "file-abc" has no scheme
// and is read as a local file.
Result<LoadedMedia> LoadBinaryMedia(const platform::cancel::Context& ctx, const event::MediaEvent* media,
                                    const platform::http::Client& http) {
  if (media == nullptr || media->url.empty()) return Error("media url is required");
  if (auto err = ctx.Err()) return *err;
  const std::string& url = media->url;
  if (url.starts_with(kDataPrefix)) return ParseDataURL(*media);

  auto parsed = platform::http::ParseUrl(url);
  // A text that does not parse, or has no scheme, falls through to be read as a local path.
  if (parsed.ok() && !parsed->scheme.empty()) {
    if (parsed->scheme == "http" || parsed->scheme == "https") return Download(ctx, *media, http);
    if (parsed->scheme != "file") return Error("unsupported media url scheme: " + parsed->scheme);
    // A file: URL whose path does not decode is no URL: read it as a path.
    if (auto path = platform::http::Unescape(parsed->path); path.ok()) return LoadFile(*media, *path);
  }
  return LoadFile(*media, url);
}

// http(s) and data: URLs are returned without loading, so neither the size limit nor base64
// checking applies to them.
Result<std::string> ImageInputURL(const platform::cancel::Context& ctx, const event::MediaEvent* media,
                                  const platform::http::Client& http) {
  if (media == nullptr || media->url.empty()) return Error("image media url is required");
  if (IsHTTPURL(media->url) || media->url.starts_with(kDataPrefix)) return media->url;
  auto loaded = LoadBinaryMedia(ctx, media, http);
  if (!loaded.ok()) return loaded.error();
  // The type comes from the loaded type, else the media's, else "image/png". A local file "noext"
  // with no type thus becomes "data:image/png;base64,...".
  std::string type = loaded->media_type;
  if (type.empty()) type = media->media_type;
  if (type.empty()) type = "image/png";
  return "data:" + type + ";base64," + loaded->data;
}

// Sets only file_data and filename; file_id and file_url stay empty, so the part carries inline
// data. An empty file loads as empty base64 and is refused here.
Result<FileParts> ChatFileContentPart(const event::MediaEvent* media, std::string data, std::string_view media_type,
                                      std::string_view filename) {
  if (data.empty()) return Error("file media payload is empty");
  FileParts out;
  out.file_data = std::move(data);
  out.filename = !filename.empty() ? std::string(filename)
                                   : InferredFilename(media, DefaultFilename(NormalizedMediaKind(media), media_type));
  return out;
}

namespace {

// The part for a media stored with the provider; nullopt for every other URL.
std::optional<FileParts> ProviderFilePart(const event::MediaEvent& media) {
  std::string id = OpenAIFileID(media.url);
  if (id.empty()) return std::nullopt;
  return FileParts{.file_id = std::move(id), .filename = DefaultNameFor(media, media.media_type)};
}

}  // namespace

// Provider ids are checked first, because LoadBinaryMedia would refuse "openai:" as a scheme and
// read "file-abc" as a local path. Unlike the Responses builder, this one downloads http(s) URLs.
Result<FileParts> ChatFileContentPartFromMedia(const platform::cancel::Context& ctx, const event::MediaEvent* media,
                                               const platform::http::Client& http) {
  if (media == nullptr || media->url.empty()) return Error("file media url is required");
  if (auto part = ProviderFilePart(*media)) return std::move(*part);
  auto loaded = LoadBinaryMedia(ctx, media, http);
  if (!loaded.ok()) return loaded.error();
  return ChatFileContentPart(media, std::move(loaded->data), loaded->media_type, loaded->filename);
}

Result<FileParts> ResponseInputFileFromMedia(const platform::cancel::Context& ctx, const event::MediaEvent* media,
                                             const platform::http::Client& http) {
  if (media == nullptr || media->url.empty()) return Error("file media url is required");
  if (auto part = ProviderFilePart(*media)) return std::move(*part);
  // Passed on as file_url without any download; the name comes from the URL path, so
  // ".../v/clip.mp4" gives "clip.mp4".
  if (IsHTTPURL(media->url)) {
    return FileParts{.file_url = media->url, .filename = DefaultNameFor(*media, media->media_type)};
  }
  auto loaded = LoadBinaryMedia(ctx, media, http);
  if (!loaded.ok()) return loaded.error();
  // Same check and message as ChatFileContentPart, so both builders reject an empty file alike.
  if (loaded->data.empty()) return Error("file media payload is empty");
  FileParts out;
  out.file_data = std::move(loaded->data);
  // The loaded name is preferred; DefaultNameFor runs only when it is empty.
  out.filename = !loaded->filename.empty() ? std::move(loaded->filename) : DefaultNameFor(*media, loaded->media_type);
  return out;
}

}  // namespace kelvar::model::openai_api
