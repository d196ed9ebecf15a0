/*
 * Classifies generated resources by kind and by media type. NormalizedUrl lower-cases a URL and
 * drops its query and fragment, so the extension checks in InferKindFromUrl and ResourceMediaType
 * see only the end of the path. InferResourceType prefers the URL's extension and only then
 * matches substrings of the lower-cased model name. NormalizeContentKind maps the service's own
 * type words onto the same small set of kinds.
 */
#include "kelvar/middleware/multimodel_tool/resource_kinds.h"

#include <initializer_list>
#include <utility>

#include "platform/text/utf8.h"

namespace kelvar::middleware::multimodel_tool {
namespace {

namespace text = platform::text;

// Trimmed, lower-cased, without query and fragment.
std::string NormalizedUrl(std::string_view url) {
  std::string out = text::ToLower(text::TrimSpace(url));
  // Cuts at whichever of "?" or "#" comes first.
  if (size_t cut = out.find_first_of("?#"); cut != std::string::npos) out.resize(cut);
  return out;
}

bool EndsWithAny(std::string_view s, std::initializer_list<std::string_view> suffixes) {
  for (std::string_view suffix : suffixes) {
    if (s.ends_with(suffix)) return true;
  }
  return false;
}

bool ContainsAny(std::string_view s, std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts) {
    if (s.find(part) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

std::string NormalizeContentKind(std::string_view type) {
  std::string kind = text::AsciiLower(text::TrimSpace(type));
  if (kind == "image" || kind == "video" || kind == "audio" || kind == "text") return kind;
  if (kind == "file" || kind == "model" || kind == "3d" || kind == "glb") return "file";
  // An empty result means the type is unknown; ExtractTaskResult then falls back to
  // InferResourceType.
  return {};
}

std::string InferKindFromUrl(std::string_view url) {
  const std::string u = NormalizedUrl(url);
  if (EndsWithAny(u, {".mp4", ".mov", ".webm"})) return "video";
  if (EndsWithAny(u, {".mp3", ".wav", ".m4a"})) return "audio";
  if (EndsWithAny(u, {".glb"})) return "file";
  if (EndsWithAny(u, {".png", ".jpg", ".jpeg", ".gif", ".webp"})) return "image";
  return {};
}

std::string InferResourceType(std::string_view model, std::string_view url) {
  if (std::string kind = InferKindFromUrl(url); !kind.empty()) return kind;
  const std::string m = text::ToLower(text::TrimSpace(model));
  // These are substring matches tried in order, so a name containing both "video" and "music"
  // counts as video, and any name containing "wan" does too.
  if (ContainsAny(m, {"i2v", "t2v", "video", "vidu", "kling", "wan"})) return "video";
  if (ContainsAny(m, {"music", "song", "audio", "mureka"})) return "audio";
  if (ContainsAny(m, {"glb", "3d"})) return "file";
  // Falls back to "image", so the result is never empty.
  return "image";
}

std::string ResourceMediaType(std::string_view url) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".mp4", "video/mp4"},  {".webm", "video/webm"}, {".mov", "video/quicktime"},   {".mp3", "audio/mpeg"},
      {".wav", "audio/wav"},  {".m4a", "audio/mp4"},   {".glb", "model/gltf-binary"}, {".png", "image/png"},
      {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".gif", "image/gif"},         {".webp", "image/webp"},
  };
  const std::string u = NormalizedUrl(url);
  // The first suffix that matches, in table order, wins.
  for (const auto& [suffix, type] : kTypes) {
    if (u.ends_with(suffix)) return std::string(type);
  }
  return "application/octet-stream";
}

}  // namespace kelvar::middleware::multimodel_tool
