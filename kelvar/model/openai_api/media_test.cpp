/*
 * Table-driven tests of the pure helpers, with no I/O: the precedence of kind inference, provider
 * ids and http detection, file names across URL forms, default names and extension lookups, media
 * type parsing, and the precedence of audio formats.
 */
#include "kelvar/model/openai_api/media.h"

#include <gtest/gtest.h>

#include "kelvar/model/openai_api/media_type.h"
#include "kelvar/testing/media_records.h"

namespace kelvar::model::openai_api {
namespace {

using testing::M;

// The cases follow the precedence: an explicit kind wins ("File" stays "file" despite ".png"),
// then the type's top level, then the extension. A query is ignored in the http case, and in the
// "extension of the display name" case the name is used because the URL is a provider id. A ".pdf"
// extension and a data: URL give "".
TEST(MediaTest, NormalizedMediaKind) {
  struct Case {
    const char* name;
    event::MediaEvent media;
    const char* want;
  } cases[] = {
      {"kind in capitals", M("IMAGE", "x"), "image"},
      {"kind kept as given", M("File", "x.png"), "file"},
      {"media type", M("", "x", "video/mp4"), "video"},
      {"media type in capitals", M("", "x", "Audio/WAV"), "audio"},
      {"extension of the url", M("", "/tmp/clip.MOV"), "video"},
      {"extension of an http url", M("", "https://h/a/photo.webp?x=1"), "image"},
      {"extension of the display name", M("", "file-abc", "", "song.mp3"), "audio"},
      {"pdf has no kind", M("", "/tmp/report.pdf"), ""},
      {"data url has no name", M("", "data:,abc"), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizedMediaKind(&c.media), c.want) << c.name;
  EXPECT_EQ(NormalizedMediaKind(nullptr), "");
}

TEST(MediaTest, OpenAIFileIDAndHttpURLs) {
  // Only a bare "file-" prefix or "openai:file-" counts; a path that merely contains "file-abc"
  // does not.
  EXPECT_EQ(OpenAIFileID("file-abc"), "file-abc");
  EXPECT_EQ(OpenAIFileID("openai:file-abc"), "file-abc");
  EXPECT_EQ(OpenAIFileID("openai:xyz"), "");
  EXPECT_EQ(OpenAIFileID("/tmp/file-abc"), "");
  // The scheme is compared without case, and a port or a bare host still counts.
  EXPECT_TRUE(IsHTTPURL("HTTPS://example.com/a"));
  EXPECT_TRUE(IsHTTPURL("http://127.0.0.1:8080"));
  EXPECT_FALSE(IsHTTPURL("ftp://example.com/a"));
  EXPECT_FALSE(IsHTTPURL("/tmp/a.png"));
  EXPECT_FALSE(IsHTTPURL("data:image/png;base64,AA=="));
}

// "fallback" is expected wherever no name can be derived: a bare host, "/", ".", ftp, data:,
// provider ids in both forms, and an empty URL. Decoding drops the query and fragment
// ("a%20b.png?q=1#f" gives "a b.png"), and a trailing '/' is ignored ("docs", "y.mp4").
TEST(MediaTest, InferredFilename) {
  struct Case {
    event::MediaEvent media;
    const char* want;
  } cases[] = {
      {M("", "https://h/x.png", "", "shown.png"), "shown.png"},
      {M("", "https://h/docs/"), "docs"},
      {M("", "https://h/a%20b.png?q=1#f"), "a b.png"},
      {M("", "https://h"), "fallback"},
      {M("", "https://h/"), "fallback"},
      {M("", "file:///tmp/dir/x.wav"), "x.wav"},
      {M("", "/tmp/dir/y.mp4/"), "y.mp4"},
      {M("", "relative/z.txt"), "z.txt"},
      {M("", "."), "fallback"},
      {M("", "ftp://h/x.png"), "fallback"},
      {M("", "data:image/png;base64,AA=="), "fallback"},
      {M("", "file-abc"), "fallback"},
      {M("", "openai:file-abc"), "fallback"},
      {M("", ""), "fallback"},
  };
  for (const Case& c : cases) EXPECT_EQ(InferredFilename(&c.media, "fallback"), c.want) << c.media.url;
  EXPECT_EQ(InferredFilename(nullptr, "fallback"), "fallback");
}

TEST(MediaTest, DefaultFilenameAndExtensions) {
  // "audio/x-wav" maps to ".wav" through the explicit aliases, since the table lists only
  // "audio/wav". "image/jpeg" gives ".jpeg" because the sorted table puts ".jpeg" before ".jpg".
  // Parameters are dropped, and unparsable types fall back to the kind's default.
  EXPECT_EQ(DefaultFilename("audio", "audio/mpeg"), "input.mp3");
  EXPECT_EQ(DefaultFilename("audio", "audio/x-wav"), "input.wav");
  EXPECT_EQ(DefaultFilename("file", ""), "input.bin");
  EXPECT_EQ(DefaultFilename("image", ""), "input.png");
  EXPECT_EQ(DefaultFilename("video", ""), "input.mp4");
  EXPECT_EQ(DefaultFilename("audio", ""), "input.mp3");
  EXPECT_EQ(DefaultFilename("image", "image/jpeg"), "input.jpeg");  // the first of .jpeg and .jpg
  EXPECT_EQ(DefaultFilename("file", "application/pdf; charset=x"), "input.pdf");
  EXPECT_EQ(DefaultFilename("file", "not a type"), "input.bin");

  EXPECT_EQ(ExtensionFromMediaType("Video/MP4"), ".mp4");
  EXPECT_EQ(ExtensionFromMediaType("application/x-unknown"), "");
  EXPECT_EQ(TypeByExtension(".JPG"), "image/jpeg");
  // The dot in "a.b" belongs to a directory, and only the last path element is examined.
  EXPECT_EQ(MediaTypeFromName("/a.b/photo"), "");
  EXPECT_EQ(MediaTypeFromName("/tmp/photo.Png"), "image/png");
}

TEST(MediaTest, ParseMediaType) {
  // The bare type is lower-cased and parameters, including quoted ones, are dropped. A type
  // without a subtype is accepted, but "text/" and a parameter missing its '=' are refused.
  // NormalizedContentType returns unparsable text unchanged.
  EXPECT_EQ(ParseMediaType("Image/PNG"), "image/png");
  EXPECT_EQ(ParseMediaType(" text/html ; charset=\"utf-8\""), "text/html");
  EXPECT_EQ(ParseMediaType("text"), "text");
  EXPECT_EQ(ParseMediaType("text/"), std::nullopt);
  EXPECT_EQ(ParseMediaType("text/html; charset"), std::nullopt);
  EXPECT_EQ(ParseMediaType(""), std::nullopt);
  EXPECT_EQ(NormalizedContentType("Image/JPEG; q=1"), "image/jpeg");
  EXPECT_EQ(NormalizedContentType("a b"), "a b");
  EXPECT_EQ(NormalizedContentType(""), "");
}

TEST(MediaTest, AudioInputFormat) {
  // The media's own type comes first, ahead of both the "audio/mpeg" argument and the ".mp3" name.
  // An ogg type is skipped in favour of the extension, and only the base name's extension counts,
  // so "dir.mp3/a" gives none.
  const event::MediaEvent typed = M("audio", "x", "Audio/Wav");
  const event::MediaEvent untyped = M("audio", "x");
  EXPECT_EQ(AudioInputFormat(&typed, "audio/mpeg", "a.mp3"), "wav");  // the media's own type first
  EXPECT_EQ(AudioInputFormat(&untyped, "audio/mpeg", "a.wav"), "mp3");
  EXPECT_EQ(AudioInputFormat(&untyped, "audio/ogg", "a.WAV"), "wav");
  EXPECT_EQ(AudioInputFormat(&untyped, "audio/ogg", "a.ogg"), std::nullopt);
  EXPECT_EQ(AudioInputFormat(nullptr, "", "dir.mp3/a"), std::nullopt);
}

}  // namespace
}  // namespace kelvar::model::openai_api
