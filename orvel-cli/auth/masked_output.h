// -----------------------------------------------------------------------------
// File: masked_output.h
// -----------------------------------------------------------------------------
//
// Where orvel-cli's text leaves the program. Every byte written to standard
// output and standard error (command output, the banner, errors, warnings,
// diagnostics, the --debug dump) passes a MaskedStreamBuf, which replaces
// every token of OutputSecrets, in every form it takes, by "***". A mask at
// each place that builds a message misses the next message; this one does
// not. Files the user asked for (a CSV export) are data and are not masked.
//
// Standard error carries only text for people, so there control characters
// from outside (a platform's ESC, BEL or CR) are also shown as escapes
// (platform/text/visible_text.h); standard output may carry JSON and other
// data, whose fields are made visible where they are placed in text for
// people instead.
//
// Example:
//
//   int main(...) {
//     MaskedStandardStreams masked(ProcessOutputSecrets());  // std::cout and std::cerr
//     std::cout << answer;                                   // tokens read "***"
//   }
//
// A token split across two writes, two chunks or two lines is found whole,
// and a large output is masked in one pass with bounded memory:
//   - line-buffered, text is passed on at the end of every write that ends a
//     line, masked as one stream (platform/text/secret_stream.h): only the
//     few bytes that may still begin a token wait for what follows;
//   - otherwise text is held until a chunk has gathered and cut only after a
//     byte that no form of any secret can hold, each piece masked whole (the
//     faster path, for the large answers a pipe or a file receives); output
//     without any such byte is held until a flush.
// A flush passes everything on.

// Thread-safe: every write and flush takes the buffer's lock, so a write
// of one call is never mixed with another thread's.

#ifndef ORVEL_CLI_AUTH_MASKED_OUTPUT_H_
#define ORVEL_CLI_AUTH_MASKED_OUTPUT_H_

#include <array>
#include <cstddef>
#include <functional>
#include <ios>
#include <memory>
#include <mutex>
#include <streambuf>
#include <string>
#include <string_view>

#include "orvel-cli/auth/descriptor_sink.h"
#include "orvel-cli/auth/output_secrets.h"
#include "platform/text/known_secrets.h"
#include "platform/text/secret_stream.h"

namespace orvel::auth {

class MaskedStreamBuf : public std::streambuf {
 public:
  struct Options {
    bool line_buffered = false;  // pass text on at the end of every write that ends a line
    bool visible = false;        // control characters shown as escapes
    size_t chunk = 256 << 10;    // how much is gathered before it is masked and passed on
  };

  // Passes masked text on to `sink`; `sink` and `secrets` must outlive it.
  MaskedStreamBuf(std::streambuf* sink, const OutputSecrets& secrets, Options options);
  MaskedStreamBuf(const MaskedStreamBuf&) = delete;
  MaskedStreamBuf& operator=(const MaskedStreamBuf&) = delete;
  // Passes on what is left.
  ~MaskedStreamBuf() override;

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  void Append(std::string_view text);
  // Takes the current secrets; with a new set, what the stream of the old
  // one holds back is passed on first, and cut points are found anew.
  void Refresh();
  // Looks for the last cuttable byte of the buffer not looked at yet.
  void Scan();
  // Masks and passes on what may go (everything with `finish`): through the
  // stream when line-buffered, else the buffer up to its last cut point.
  void Emit(bool finish);
  // Passes masked text on to the sink, made visible when asked.
  void Pass(std::string_view masked, bool finish);

  std::streambuf* sink_;
  const OutputSecrets& secrets_;
  const Options options_;
  std::mutex mu_;  // guards everything below
  std::shared_ptr<const platform::text::KnownSecrets> known_;
  std::unique_ptr<platform::text::SecretStream> stream_;  // masks by *known_ (line-buffered)
  std::array<bool, 256> cuttable_{};                      // bytes that no form of a secret holds
  size_t scanned_ = 0;                                    // bytes of buffer_ looked at for a cut
  size_t cut_ = 0;                                        // just after the last cuttable byte, or 0
  std::string buffer_;                                    // text written and not yet masked
  std::string partial_;                                   // masked bytes of a character not yet whole (visible mode)
  bool failed_ = false;
};

// Puts masked buffers under std::cout and std::cerr for its lifetime and
// the original ones back when destroyed (after passing everything on); the
// masked text goes straight to descriptors 1 and 2 (DescriptorSink).
// Standard output is line-buffered on a terminal; standard error always is,
// and shows control characters visibly.
//
// When a write finds that standard output's reader has gone (a closed pipe),
// `on_output_reader_gone` runs once on the writing thread (it must not write
// to std::cout) and OutputReaderGone() is true from then on. Standard error
// losing its reader changes nothing: it carries no answer.
class MaskedStandardStreams {
 public:
  explicit MaskedStandardStreams(const OutputSecrets& secrets, std::function<void()> on_output_reader_gone = {});
  MaskedStandardStreams(const MaskedStandardStreams&) = delete;
  MaskedStandardStreams& operator=(const MaskedStandardStreams&) = delete;
  ~MaskedStandardStreams();

  bool OutputReaderGone() const { return out_sink_.ReaderGone(); }

 private:
  std::streambuf* old_out_;
  std::streambuf* old_err_;
  DescriptorSink out_sink_;
  DescriptorSink err_sink_;
  MaskedStreamBuf out_;
  MaskedStreamBuf err_;
  std::ios::fmtflags err_flags_;
};

}  // namespace orvel::auth

#endif  // ORVEL_CLI_AUTH_MASKED_OUTPUT_H_
