/*
 * Infers a media part's kind, file name and audio format from whichever of its fields are set.
 * NormalizedMediaKind tries the explicit kind first, then the prefix of the media type, then the
 * extension of a name inferred from the event with an empty fallback. InferredFilename prefers the
 * display name, then the last path element of a file, http or https URL or of a scheme-less path;
 * OpenAI file IDs never supply a name. DefaultFilename builds "input" plus an extension when no
 * name is available. AudioInputFormat maps MIME types and extensions to "mp3" or "wav".
 */
#include "kelvar/model/openai_api/media.h"

#include "kelvar/model/openai_api/media_type.h"
#include "platform/http/url.h"
#include "platform/text/utf8.h"

namespace kelvar::model::openai_api {
namespace {

// ext is compared exactly with the lowercase extensions listed here, and anything else gives an
// empty kind.
std::string KindByExtension(std::string_view ext) {
  for (std::string_view e : {".jpg", ".jpeg", ".png", ".gif", ".webp"}) {
    if (ext == e) return std::string(kKindImage);
  }
  for (std::string_view e : {".mp3", ".wav"}) {
    if (ext == e) return std::string(kKindAudio);
  }
  for (std::string_view e : {".mp4", ".mov", ".m4v", ".webm"}) {
    if (ext == e) return std::string(kKindVideo);
  }
  return {};
}

// The last "/"-separated element of `path` with trailing "/" ignored; "" for
// an empty path, a path of only "/" and the element ".".
std::string_view LastElement(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Trailing slashes go first: "/a/b/" becomes "/a/b" and gives "b", "/" becomes empty and gives
  // "", and "./" becomes "." and also gives "".
  return base == "." ? std::string_view() : base;
}

std::string NameFromURL(std::string_view url) {
  auto parsed = platform::http::ParseUrl(url);
  if (!parsed.ok()) return {};
  // Without a scheme the input is taken as a plain path, used as given with no unescaping.
  if (parsed->scheme.empty()) return std::string(LastElement(url));
  if (parsed->scheme != "file" && parsed->scheme != "http" && parsed->scheme != "https") return {};
  auto path = platform::http::Unescape(parsed->path);
  if (!path.ok()) return {};
  return std::string(LastElement(*path));
}

std::optional<std::string> AudioFormatOf(std::string_view candidate) {
  // Input is lowercased first, so "AUDIO/MPEG" and ".WAV" both match.
  const std::string c = platform::text::AsciiLower(candidate);
  if (c == ".mp3" || c == "audio/mp3" || c == "audio/mpeg") return "mp3";
  if (c == ".wav" || c == "audio/wav" || c == "audio/wave" || c == "audio/x-wav") return "wav";
  return std::nullopt;
}

}  // namespace

std::string NormalizedMediaKind(const event::MediaEvent* media) {
  if (media == nullptr) return {};
  // An explicit kind wins, lowercased, even when it is none of the three known kinds.
  if (!media->kind.empty()) return platform::text::AsciiLower(media->kind);
  const std::string type = platform::text::AsciiLower(media->media_type);
  if (type.starts_with("image/")) return std::string(kKindImage);
  if (type.starts_with("audio/")) return std::string(kKindAudio);
  if (type.starts_with("video/")) return std::string(kKindVideo);
  return KindByExtension(ExtensionOfName(InferredFilename(media, "")));
}

std::string OpenAIFileID(std::string_view url) {
  if (url.starts_with("file-")) return std::string(url);
  // The 7-byte "openai:" prefix is stripped, so "openai:file-abc" gives "file-abc".
  if (url.starts_with("openai:file-")) return std::string(url.substr(7));
  return {};
}

bool IsHTTPURL(std::string_view text) {
  auto parsed = platform::http::ParseUrl(text);
  return parsed.ok() && (parsed->scheme == "http" || parsed->scheme == "https");
}

std::string InferredFilename(const event::MediaEvent* media, std::string_view fallback) {
  if (media == nullptr) return std::string(fallback);
  if (!media->display_name.empty()) return media->display_name;
  // A file ID is not a path, so it never supplies a name.
  if (!media->url.empty() && OpenAIFileID(media->url).empty()) {
    std::string name = NameFromURL(media->url);
    if (!name.empty()) return name;
  }
  return std::string(fallback);
}

std::string DefaultFilename(std::string_view kind, std::string_view media_type) {
  std::string ext = ExtensionFromMediaType(media_type);
  // The defaults by kind apply only when the media type gives no extension: kind audio with type
  // "" gives "input.mp3".
  if (ext.empty()) {
    if (kind == kKindAudio) {
      ext = ".mp3";
    } else if (kind == kKindImage) {
      ext = ".png";
    } else if (kind == kKindVideo) {
      ext = ".mp4";
    } else {
      ext = ".bin";
    }
  }
  return "input" + ext;
}

std::optional<std::string> AudioInputFormat(const event::MediaEvent* media, std::string_view media_type,
                                            std::string_view filename) {
  if (media != nullptr) {
    // Sources are tried in order: the event's own media type, then the caller's type, then the
    // filename's extension. The first one that matches wins.
    if (auto f = AudioFormatOf(media->media_type)) return f;
  }
  if (auto f = AudioFormatOf(media_type)) return f;
  return AudioFormatOf(ExtensionOfName(filename));
}

}  // namespace kelvar::model::openai_api
