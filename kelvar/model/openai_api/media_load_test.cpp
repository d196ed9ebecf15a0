/*
 * Tests LoadBinaryMedia on each source (data: URLs, local paths, file: URLs and downloads from a
 * fake HTTP server), then ImageInputURL and the file-part builders. Results and exact error texts
 * are checked in table-driven cases. The fixture supplies a background context, an HTTP client, a
 * temporary directory and the server, and Load and ErrorOf wrap LoadBinaryMedia with them. The 64
 * MiB bound is checked at exactly the limit and one byte past it, using a sparse file and a
 * streamed response that stalls after the limit.
 */
#include "kelvar/model/openai_api/media_load.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kelvar/testing/media_records.h"
#include "platform/testing/fake_http_server.h"
#include "platform/testing/program.h"
#include "platform/text/base64.h"

namespace kelvar::model::openai_api {
namespace {

using platform::testing::FakeHttpServer;
using platform::testing::FakeResponse;
using platform::testing::FakeStream;
using testing::M;

class MediaLoadTest : public ::testing::Test {
 protected:
  // Every load uses the fixture's never-cancelled context and its client.
  platform::Result<LoadedMedia> Load(const event::MediaEvent& media) { return LoadBinaryMedia(ctx_, &media, http_); }

  // Returns "<ok>" on success, so a case that expects an error fails with a readable mismatch
  // instead of reading error() from a success.
  std::string ErrorOf(const event::MediaEvent& media) {
    auto r = Load(media);
    return r.ok() ? "<ok>" : r.error().text();
  }

  // A file of `size` zero bytes that takes no room on disk.
  std::string SparseFile(const std::string& name, off_t size) {
    // ftruncate extends the file without writing, so a file of 67108865 bytes costs neither disk
    // space nor write time. EXPECT is used here because gtest's ASSERT macros can only be used in
    // functions that return void.
    std::string path = dir_.Join(name);
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(ftruncate(fd, size), 0);
    close(fd);
    return path;
  }

  // Background is never cancelled; the Downloads test derives a cancelled context from it.
  platform::cancel::Context ctx_ = platform::cancel::Background();
  platform::http::Client http_;
  platform::testing::TempDir dir_;
  FakeHttpServer server_;
};

// Each case gives the expected base64, media type and file name. The cases cover padding
// completion, an ignored extra parameter, an empty type taking the media's, '+' and percent
// decoding, "input.bin" when no type or kind is known, "input.png" from the kind alone, and a
// given name "shown.png" winning over the default.
TEST_F(MediaLoadTest, DataURLs) {
  struct Case {
    event::MediaEvent media;
    const char* data;
    const char* type;
    const char* filename;
  } cases[] = {
      {M("", "data:image/png;base64,SGk="), "SGk=", "image/png", "input.png"},
      {M("", "data:image/png;base64,SGk"), "SGk=", "image/png", "input.png"},  // padding completed
      {M("", "data:image/png;charset=x;base64,SGk"), "SGk=", "image/png", "input.png"},
      {M("", "data:;base64,SGk=", "audio/mpeg"), "SGk=", "audio/mpeg", "input.mp3"},
      {M("", "data:text/plain,Hello+World"), "SGVsbG8gV29ybGQ=", "text/plain", "input.txt"},
      {M("", "data:,a%2Cb"), "YSxi", "", "input.bin"},
      {M("image", "data:,x"), "eA==", "", "input.png"},
      {M("", "data:image/png;base64,SGk=", "", "shown.png"), "SGk=", "image/png", "shown.png"},
  };
  // ASSERT stops the test at the first failed load, since the expectations below it would
  // dereference a failed result; the URL is streamed to identify the case.
  for (const Case& c : cases) {
    auto loaded = Load(c.media);
    ASSERT_TRUE(loaded.ok()) << c.media.url << ": " << loaded.error().text();
    EXPECT_EQ(loaded->data, c.data) << c.media.url;
    EXPECT_EQ(loaded->media_type, c.type) << c.media.url;
    EXPECT_EQ(loaded->filename, c.filename) << c.media.url;
  }
}

// The decoder and percent-decoder messages pass through verbatim. "DATA:" in capitals is not a
// data URL, and "openai:file-abc" is no provider id for the loader, only an unknown scheme.
TEST_F(MediaLoadTest, LoadErrors) {
  struct Case {
    event::MediaEvent media;
    const char* error;
  } cases[] = {
      {M("", ""), "media url is required"},
      {M("", "data:image/png"), "invalid data url"},
      {M("", "data:image/png;base64,S*k="), "illegal base64 data at input byte 1"},
      {M("", "data:text/plain,%zz"), "invalid URL escape \"%zz\""},
      {M("", "ftp://example.com/x.png"), "unsupported media url scheme: ftp"},
      {M("", "openai:file-abc"), "unsupported media url scheme: openai"},
      {M("", "DATA:,x"), "unsupported media url scheme: data"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.media), c.error) << c.media.url;
  // A null media gets the same message as an empty URL.
  EXPECT_EQ(LoadBinaryMedia(ctx_, nullptr, http_).error().text(), "media url is required");

  const std::string missing = dir_.Join("missing.png");
  // The file system's error text, with the full path, is returned unchanged.
  EXPECT_EQ(ErrorOf(M("", missing)), "open " + missing + ": no such file or directory");
  // A provider id is no provider id where a file is expected: it is a local name.
  EXPECT_EQ(ErrorOf(M("", "file-abc")), "open file-abc: no such file or directory");
}

TEST_F(MediaLoadTest, LocalFiles) {
  // The type comes from the ".jpg" extension and the name from the path's base.
  const std::string jpg = dir_.WriteFile("photo.jpg", "JPEGDATA");
  auto loaded = Load(M("", jpg));
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  EXPECT_EQ(loaded->data, platform::text::Base64Encode("JPEGDATA"));
  EXPECT_EQ(loaded->media_type, "image/jpeg");
  EXPECT_EQ(loaded->filename, "photo.jpg");

  // A file: URL is percent-decoded; the media's own type is kept as it is.
  const std::string spaced = dir_.WriteFile("my clip.bin", "V");
  // "%20" in the file: URL is decoded to reach "my clip.bin", while the media's own "Video/MP4" is
  // kept without lower-casing.
  loaded = Load(M("", "file://" + dir_.Join("my%20clip.bin"), "Video/MP4"));
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  EXPECT_EQ(loaded->media_type, "Video/MP4");
  EXPECT_EQ(loaded->filename, "my clip.bin");

  // Images that are not URLs travel as data: URLs.
  const event::MediaEvent photo = M("image", jpg);
  // A local JPEG becomes a data: URL carrying the type guessed from its extension.
  EXPECT_EQ(*ImageInputURL(ctx_, &photo, http_), "data:image/jpeg;base64," + platform::text::Base64Encode("JPEGDATA"));
  const event::MediaEvent bare = M("image", dir_.WriteFile("noext", "P"));
  // With no extension and no type, the "image/png" default applies.
  EXPECT_EQ(*ImageInputURL(ctx_, &bare, http_), "data:image/png;base64,UA==");
  const event::MediaEvent remote = M("image", "https://example.com/a.png");
  // An https image URL comes back exactly as given.
  EXPECT_EQ(*ImageInputURL(ctx_, &remote, http_), "https://example.com/a.png");
  const event::MediaEvent none = M("image", "");
  EXPECT_EQ(ImageInputURL(ctx_, &none, http_).error().text(), "image media url is required");
}

TEST_F(MediaLoadTest, FileAboveTheLimitIsRefused) {
  // The file is kMaxMediaBytes + 1 = 67108865 bytes, so the file reader's too-large error must map
  // to the module's message.
  const std::string big = SparseFile("big.wav", static_cast<off_t>(kMaxMediaBytes) + 1);
  EXPECT_EQ(ErrorOf(M("audio", big)), "media payload exceeds 67108864 bytes");
}

TEST_F(MediaLoadTest, Downloads) {
  // The header is capitalized and carries a parameter, so the load must normalize it to
  // "image/png".
  server_.Respond("GET", "/img/cat.png",
                  FakeResponse{.status = 200, .body = "PNG"}.WithHeader("Content-Type", "Image/PNG; charset=binary"));
  server_.Respond("GET", "/missing.png", FakeResponse::Text("gone", 404));

  auto loaded = Load(M("", server_.Url("/img/cat.png")));
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  EXPECT_EQ(loaded->data, "UE5H");
  EXPECT_EQ(loaded->media_type, "image/png");
  // The name comes from the last element of the URL path.
  EXPECT_EQ(loaded->filename, "cat.png");

  // The media's own type wins over the response header.
  loaded = Load(M("", server_.Url("/img/cat.png"), "image/webp"));
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->media_type, "image/webp");

  // A 404 fails before the body is read.
  EXPECT_EQ(ErrorOf(M("", server_.Url("/missing.png"))), "download media failed: status=404");

  // The context is cancelled before the call, so the loader must return "context canceled" without
  // completing the request.
  auto [ctx, cancel] = platform::cancel::WithCancel(ctx_);
  cancel();
  const event::MediaEvent cat = M("", server_.Url("/img/cat.png"));
  EXPECT_EQ(LoadBinaryMedia(ctx, &cat, http_).error().text(), "context canceled");
}

TEST_F(MediaLoadTest, DownloadOfExactlyTheLimitPasses) {
  // The body is exactly kMaxMediaBytes, which must pass. Its base64 length is (67108864 + 2) / 3 *
  // 4 = 89478488.
  server_.Handle("GET", "/exact.bin",
                 [](const auto&) { return FakeResponse{.status = 200, .body = std::string(kMaxMediaBytes, 'a')}; });
  auto loaded = Load(M("file", server_.Url("/exact.bin")));
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  EXPECT_EQ(loaded->data.size(), (kMaxMediaBytes + 2) / 3 * 4);
}

TEST_F(MediaLoadTest, DownloadAboveTheLimitStopsReading) {
  // The server would go on sending; the client must stop one byte past the
  // limit and hang up instead of waiting for the rest.
  auto gate = std::make_shared<platform::testing::StallGate>();
  // The server writes limit + 1 bytes, then stalls at the gate before the final "b". ReadAll
  // already has enough bytes and must return without waiting. WaitClientGone confirms the client
  // closed the connection, and a client that read to the end would hang at the stall.
  server_.Respond("GET", "/huge.bin", FakeStream().Write(std::string(kMaxMediaBytes + 1, 'a')).Stall(gate).Write("b"));
  EXPECT_EQ(ErrorOf(M("file", server_.Url("/huge.bin"))), "media payload exceeds 67108864 bytes");
  EXPECT_TRUE(gate->WaitClientGone());
}

TEST_F(MediaLoadTest, FileParts) {
  // A provider id with "application/pdf" gives file_id "file-abc", the default name "input.pdf"
  // and no inline data.
  const event::MediaEvent id = M("file", "openai:file-abc", "application/pdf");
  auto part = ChatFileContentPartFromMedia(ctx_, &id, http_);
  ASSERT_TRUE(part.ok());
  EXPECT_EQ(part->file_id, "file-abc");
  EXPECT_EQ(part->filename, "input.pdf");
  EXPECT_TRUE(part->file_data.empty());

  const event::MediaEvent remote = M("video", "https://example.invalid/v/clip.mp4");
  // The Responses builder passes https URLs on as file_url and takes the name from the path.
  part = ResponseInputFileFromMedia(ctx_, &remote, http_);
  ASSERT_TRUE(part.ok());
  EXPECT_EQ(part->file_url, "https://example.invalid/v/clip.mp4");  // not downloaded
  EXPECT_EQ(part->filename, "clip.mp4");

  const event::MediaEvent local = M("file", dir_.WriteFile("notes.txt", "hi"));
  // A local file is loaded inline, keeping its base name.
  part = ResponseInputFileFromMedia(ctx_, &local, http_);
  ASSERT_TRUE(part.ok());
  EXPECT_EQ(part->file_data, "aGk=");
  EXPECT_EQ(part->filename, "notes.txt");

  const event::MediaEvent empty_file = M("file", dir_.WriteFile("empty.txt", ""));
  // An empty file fails in both builders with the same message, and so does an empty URL.
  EXPECT_EQ(ResponseInputFileFromMedia(ctx_, &empty_file, http_).error().text(), "file media payload is empty");
  EXPECT_EQ(ChatFileContentPartFromMedia(ctx_, &empty_file, http_).error().text(), "file media payload is empty");
  const event::MediaEvent no_url = M("file", "");
  EXPECT_EQ(ChatFileContentPartFromMedia(ctx_, &no_url, http_).error().text(), "file media url is required");
  EXPECT_EQ(ResponseInputFileFromMedia(ctx_, &no_url, http_).error().text(), "file media url is required");
}

}  // namespace
}  // namespace kelvar::model::openai_api
