#include "orvel-cli/auth/masked_output.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>

#include "platform/text/visible_text.h"

namespace orvel::auth {
namespace {

using platform::text::KnownSecrets;
using platform::text::SecretStream;

// The bytes after which a text may be cut without cutting an occurrence of
// a secret in two: ASCII bytes (a cut never splits a character) that no form
// of any value can hold.
std::array<bool, 256> CuttableBytes(const KnownSecrets& known) {
  std::array<bool, 256> table{};
  for (size_t c = 0; c < 0x80; ++c) table[c] = !known.MayHold(static_cast<char>(c));
  return table;
}

// The length of the UTF-8 character that `text` ends in the middle of, as far
// as it goes; 0 when `text` ends on a character boundary.
size_t UnfinishedCharacter(std::string_view text) {
  for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto c = static_cast<unsigned char>(text[text.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return need > back ? back : 0;
  }
  return 0;
}

}  // namespace

MaskedStreamBuf::MaskedStreamBuf(std::streambuf* sink, const OutputSecrets& secrets, Options options)
    : sink_(sink), secrets_(secrets), options_(options) {}

MaskedStreamBuf::~MaskedStreamBuf() {
  std::lock_guard<std::mutex> lock(mu_);
  Emit(/*finish=*/true);
  sink_->pubsync();
}

void MaskedStreamBuf::Refresh() {
  auto current = secrets_.Current();
  if (current == known_ && known_ != nullptr) return;
  // What the old stream holds back may only begin a secret of the old set;
  // the text not yet masked meets the new one whole.
  if (stream_ != nullptr) Pass(stream_->Finish(), /*finish=*/false);
  stream_.reset();
  known_ = std::move(current);
  if (options_.line_buffered) {
    stream_ = std::make_unique<SecretStream>(*known_);
  } else {
    cuttable_ = CuttableBytes(*known_);
    scanned_ = 0;
    cut_ = 0;
    Scan();
  }
}

void MaskedStreamBuf::Scan() {
  // Only the last cuttable byte matters: look from the end back to what
  // was scanned before.
  for (size_t i = buffer_.size(); i > scanned_; --i) {
    if (cuttable_[static_cast<unsigned char>(buffer_[i - 1])]) {
      cut_ = i;
      break;
    }
  }
  scanned_ = buffer_.size();
}

void MaskedStreamBuf::Append(std::string_view text) {
  Refresh();
  // Taken a chunk at a time, so that one large write is masked in pieces
  // rather than copied whole.
  while (!text.empty()) {
    const size_t take = std::min(text.size(), options_.chunk);
    buffer_.append(text.substr(0, take));
    text.remove_prefix(take);
    if (!options_.line_buffered) Scan();
    if (buffer_.size() >= options_.chunk) Emit(/*finish=*/false);
  }
  if (options_.line_buffered && !buffer_.empty() && buffer_.back() == '\n') {
    Emit(/*finish=*/false);
    if (sink_->pubsync() != 0) failed_ = true;
  }
}

void MaskedStreamBuf::Emit(bool finish) {
  Refresh();
  if (stream_ != nullptr) {
    if (!buffer_.empty()) Pass(stream_->Feed(buffer_), /*finish=*/false);
    buffer_.clear();
    if (finish) Pass(stream_->Finish(), /*finish=*/true);
    return;
  }
  const size_t size = finish ? buffer_.size() : cut_;
  if (size == 0) return;
  const std::string_view piece(buffer_.data(), size);
  Pass(known_->empty() ? std::string(piece) : known_->Mask(piece), /*finish=*/true);
  buffer_.erase(0, size);
  scanned_ = buffer_.size();
  cut_ = cut_ > size ? cut_ - size : 0;
}

void MaskedStreamBuf::Pass(std::string_view masked, bool finish) {
  if (failed_) return;
  std::string_view out = masked;
  std::string whole;
  std::string visible;
  if (options_.visible) {
    // A character cut in two by the stream would be shown as U+FFFD: its
    // first bytes wait for the rest.
    whole = partial_;
    whole.append(masked);
    const size_t keep = finish ? 0 : UnfinishedCharacter(whole);
    partial_ = whole.substr(whole.size() - keep);
    whole.resize(whole.size() - keep);
    out = whole;
    if (!platform::text::IsPlainAsciiLines(out)) {
      visible = platform::text::MakeVisibleKeepingLines(out);
      out = visible;
    }
  }
  if (out.empty()) return;
  if (sink_->sputn(out.data(), static_cast<std::streamsize>(out.size())) != static_cast<std::streamsize>(out.size())) {
    failed_ = true;
  }
}

std::streamsize MaskedStreamBuf::xsputn(const char* s, std::streamsize n) {
  std::lock_guard<std::mutex> lock(mu_);
  if (failed_) return 0;
  Append(std::string_view(s, static_cast<size_t>(n)));
  return failed_ ? 0 : n;
}

MaskedStreamBuf::int_type MaskedStreamBuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
}

int MaskedStreamBuf::sync() {
  std::lock_guard<std::mutex> lock(mu_);
  Emit(/*finish=*/true);
  if (sink_->pubsync() != 0) failed_ = true;
  return failed_ ? -1 : 0;
}

MaskedStandardStreams::MaskedStandardStreams(const OutputSecrets& secrets, std::function<void()> on_output_reader_gone)
    : old_out_(std::cout.rdbuf()),
      old_err_(std::cerr.rdbuf()),
      out_sink_(STDOUT_FILENO, std::move(on_output_reader_gone)),
      err_sink_(STDERR_FILENO),
      out_(&out_sink_, secrets, {.line_buffered = ::isatty(STDOUT_FILENO) == 1}),
      err_(&err_sink_, secrets, {.line_buffered = true, .visible = true}),
      err_flags_(std::cerr.flags()) {
  // Whatever the C library still holds goes first, in order.
  std::cout.flush();
  std::cerr.flush();
  std::cout.rdbuf(&out_);
  std::cerr.rdbuf(&err_);
  // Whole lines rather than every insertion: a line is masked as one text.
  std::cerr.unsetf(std::ios::unitbuf);
}

MaskedStandardStreams::~MaskedStandardStreams() {
  std::cout.flush();
  std::cerr.flush();
  std::cout.rdbuf(old_out_);
  std::cerr.rdbuf(old_err_);
  std::cerr.flags(err_flags_);
}

}  // namespace orvel::auth
