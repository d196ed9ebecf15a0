// -----------------------------------------------------------------------------
// File: media_type.h
// -----------------------------------------------------------------------------
//
// Media types (MIME types) of the media that model requests carry: parsing a
// type, the table of file extensions and types, and the few choices the
// request builders make from them.
//
// Example:
//
//   ParseMediaType("Image/PNG; charset=x");      // "image/png"
//   NormalizedContentType("text/html; q");        // "text/html; q" (does not parse)
//   TypeByExtension(".JPG");                      // "image/jpeg"
//   ExtensionFromMediaType("audio/mpeg");         // ".mp3"
//   MediaTypeFromName("/tmp/photo.jpeg");         // "image/jpeg"
//
// The table is built in and fixed, so results do not depend on the machine.
// Pure functions; safe from any thread.

#ifndef KELVAR_MODEL_OPENAI_API_MEDIA_TYPE_H_
#define KELVAR_MODEL_OPENAI_API_MEDIA_TYPE_H_

#include <optional>
#include <string>
#include <string_view>

namespace kelvar::model::openai_api {

// The bare type of a media type text ("type/subtype" or a lone "type", with
// optional "; name=value" parameters), lower-cased and without parameters;
// nullopt when the text does not parse.
std::optional<std::string> ParseMediaType(std::string_view text);

// "" stays ""; a text that parses gives its bare type; any other text is
// returned unchanged.
std::string NormalizedContentType(std::string_view text);

// The media type the table registers for a file extension (with its leading
// ".", compared without regard to case), or "".
std::string TypeByExtension(std::string_view ext);

// The extension for a media type (compared in lower case): ".mp3" for
// audio/mp3 and audio/mpeg, ".wav" for audio/wav, audio/wave and audio/x-wav,
// ".mp4" for video/mp4; else the alphabetically first extension the table
// registers for the type; "" when there is none or the type does not parse.
std::string ExtensionFromMediaType(std::string_view media_type);

// The extension of a name: from the last "." of its last "/"-separated
// element, lower-cased; "" when that element has no ".".
std::string ExtensionOfName(std::string_view name);

// TypeByExtension of ExtensionOfName(name).
std::string MediaTypeFromName(std::string_view name);

}  // namespace kelvar::model::openai_api

#endif  // KELVAR_MODEL_OPENAI_API_MEDIA_TYPE_H_
