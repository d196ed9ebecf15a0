// -----------------------------------------------------------------------------
// File: media_load.h
// -----------------------------------------------------------------------------
//
// Loads the bytes of a media part so that a model request can carry them
// inline as base64: from a data: URL, a local file (a path or a file: URL) or
// an http(s) download; and builds from a media the members of the image and
// file parts of both wire protocols.
//
// Example:
//
//   auto loaded = LoadBinaryMedia(ctx, &media, http);
//   if (!loaded.ok()) return loaded.error();   // nothing is sent
//   part["input_audio"] = {{"data", loaded->data}, {"format", "mp3"}};
//
// Files and downloads are read up to kMaxMediaBytes plus one byte, never
// further, and a larger item fails with "media payload exceeds 67108864
// bytes"; a data: URL has no limit of its own (it is in memory already).
// Local paths are read as given, relative ones from the working directory:
// reading what the user's message names is the point.
//
// Thread-safe; every function holds its state on the stack. Downloads go
// through the given client, on the calling thread, and end with `ctx`.

#ifndef KELVAR_MODEL_OPENAI_API_MEDIA_LOAD_H_
#define KELVAR_MODEL_OPENAI_API_MEDIA_LOAD_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "kelvar/event/builtin.h"
#include "platform/cancel/context.h"
#include "platform/http/client.h"
#include "platform/result.h"

namespace kelvar::model::openai_api {

// The most bytes one loaded item may have (64 MiB; exactly this many pass).
inline constexpr size_t kMaxMediaBytes = size_t{64} << 20;

struct LoadedMedia {
  std::string data{};        // standard base64 with its closing "="
  std::string media_type{};  // may be empty
  std::string filename{};    // may be empty
};

// Loads a media:
//   - "data:..." (exactly that prefix): the payload, base64 (completed with
//     its "=" when they are missing) or percent-encoded text ("+" a blank);
//     the media type from the URL, else the media's;
//   - a file: URL or a text without scheme: the local file; the media type is
//     the media's, else the one of the file's extension;
//   - an http(s) URL: downloaded with a GET; the media type is the media's,
//     else the answer's Content-Type, either without parameters.
// Errors: "media url is required", "invalid data url", "unsupported media url
// scheme: <scheme>", "media payload exceeds 67108864 bytes", "download media
// failed: status=<code>", and the errors of the file system, the HTTP client,
// the base64 decoder and the percent-decoder as they report them; a context
// that has ended gives its error before anything is read.
platform::Result<LoadedMedia> LoadBinaryMedia(const platform::cancel::Context& ctx, const event::MediaEvent* media,
                                              const platform::http::Client& http);

// The URL of an image part: http(s) and data: URLs as they are; anything else
// loaded and turned into "data:<type>;base64,<data>" (type: the loaded one,
// else the media's, else "image/png"). Errors: "image media url is required"
// and those of LoadBinaryMedia.
platform::Result<std::string> ImageInputURL(const platform::cancel::Context& ctx, const event::MediaEvent* media,
                                            const platform::http::Client& http);

// The members of a file part; each is sent only when non-empty.
struct FileParts {
  std::string file_id{};
  std::string file_data{};  // base64
  std::string file_url{};
  std::string filename{};
};

// A chat-completions file part from loaded data: `filename`, else the media's
// inferred name with the default name of its kind and `media_type` as
// fallback. Fails with "file media payload is empty" for empty data.
platform::Result<FileParts> ChatFileContentPart(const event::MediaEvent* media, std::string data,
                                                std::string_view media_type, std::string_view filename);

// A chat-completions file part from a media: a provider file id as file_id,
// anything else loaded (http(s) URLs downloaded). Errors: "file media url is
// required", those of LoadBinaryMedia and ChatFileContentPart.
platform::Result<FileParts> ChatFileContentPartFromMedia(const platform::cancel::Context& ctx,
                                                         const event::MediaEvent* media,
                                                         const platform::http::Client& http);

// A Responses input_file from a media: a provider file id as file_id, an
// http(s) URL as file_url (not downloaded), anything else loaded as
// file_data. Errors: "file media url is required", "file media payload is
// empty" and those of LoadBinaryMedia.
platform::Result<FileParts> ResponseInputFileFromMedia(const platform::cancel::Context& ctx,
                                                       const event::MediaEvent* media,
                                                       const platform::http::Client& http);

}  // namespace kelvar::model::openai_api

#endif  // KELVAR_MODEL_OPENAI_API_MEDIA_LOAD_H_
