// -----------------------------------------------------------------------------
// File: media.h
// -----------------------------------------------------------------------------
//
// What both wire protocols need to know about a media part of a user message
// before they load it: its kind, a file name for it, whether its URL names a
// file already stored with the provider, and the audio format the API can take
// inline. Loading the bytes is media_load.h.
//
// Example:
//
//   event::MediaEvent clip("", "/tmp/clip.MOV", "", "");
//   NormalizedMediaKind(&clip);                       // "video"
//   InferredFilename(&clip, "input.mp4");             // "clip.MOV"
//   OpenAIFileID("openai:file-abc");                  // "file-abc"
//   DefaultFilename("audio", "audio/mpeg");           // "input.mp3"
//
// A null media is "absent" and gives the empty or fallback result. Pure
// functions; safe from any thread.

#ifndef KELVAR_MODEL_OPENAI_API_MEDIA_H_
#define KELVAR_MODEL_OPENAI_API_MEDIA_H_

#include <optional>
#include <string>
#include <string_view>

#include "kelvar/event/builtin.h"

namespace kelvar::model::openai_api {

inline constexpr std::string_view kKindImage = "image";
inline constexpr std::string_view kKindAudio = "audio";
inline constexpr std::string_view kKindVideo = "video";
inline constexpr std::string_view kKindFile = "file";

// The kind of a media: its `kind` lower-cased when set; else from the media
// type's top level (image/, audio/, video/); else from the extension of its
// inferred file name (.jpg .jpeg .png .gif .webp: image; .mp3 .wav: audio;
// .mp4 .mov .m4v .webm: video); else "". The kind "file" comes only from
// `kind`.
std::string NormalizedMediaKind(const event::MediaEvent* media);

// The provider file id a URL text names: the text itself when it begins with
// "file-", the rest after "openai:" when it begins with "openai:file-", else "".
std::string OpenAIFileID(std::string_view url);

// True when `text` parses as a URL whose scheme is http or https (any case).
bool IsHTTPURL(std::string_view text);

// A file name for the media: its display name when set; else, for a URL that
// is not a provider file id, the last element of a file, http or https URL's
// decoded path, or of a URL text without scheme read as a local path (trailing
// "/" ignored); `fallback` for everything else (other schemes, data: URLs,
// texts that do not parse, empty paths, "/" and ".").
std::string InferredFilename(const event::MediaEvent* media, std::string_view fallback);

// "input" and the extension of `media_type` (ExtensionFromMediaType); without
// one, "input" and ".mp3" for audio, ".png" for image, ".mp4" for video, ".bin"
// for anything else.
std::string DefaultFilename(std::string_view kind, std::string_view media_type);

// "mp3" or "wav" when the first of these that names one does: the media's
// media type, `media_type`, the extension of `filename`. nullopt otherwise.
std::optional<std::string> AudioInputFormat(const event::MediaEvent* media, std::string_view media_type,
                                            std::string_view filename);

}  // namespace kelvar::model::openai_api

#endif  // KELVAR_MODEL_OPENAI_API_MEDIA_H_
