#include "orvel-cli/auth/masked_output.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>

#include "platform/text/visible_text.h"

namespace orvel::auth {
namespace {

using platform::text::KnownSecrets;

// The bytes after which a text may be cut without cutting an occurrence of
// a secret in two: ASCII bytes (a cut never splits a character) that no form
// of any value can hold.
std::array<bool, 256> CuttableBytes(const KnownSecrets& known) {
  std::array<bool, 256> table{};
  for (size_t c = 0; c < 0x80; ++c) table[c] = !known.MayHold(static_cast<char>(c));
  return table;
}

// Whether MakeVisibleKeepingLines would leave `text` as it is, for the
// common case of plain ASCII.
bool PlainAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= 0x20 && c < 0x7f) || c == '\n' || c == '\t'; });
}

}  // namespace

MaskedStreamBuf::MaskedStreamBuf(std::streambuf* sink, const OutputSecrets& secrets, Options options)
    : sink_(sink), secrets_(secrets), options_(options) {}

MaskedStreamBuf::~MaskedStreamBuf() {
  std::lock_guard<std::mutex> lock(mu_);
  Refresh();
  Emit(buffer_.size());
  sink_->pubsync();
}

void MaskedStreamBuf::Refresh() {
  auto current = secrets_.Current();
  if (current == known_) return;
  known_ = std::move(current);
  cuttable_ = CuttableBytes(*known_);
  scanned_ = 0;
  cut_ = 0;
  Scan();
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
    Scan();
    if (buffer_.size() >= options_.chunk && cut_ > 0) Emit(cut_);
  }
  if (options_.line_buffered && !buffer_.empty() && buffer_.back() == '\n') {
    Emit(buffer_.size());
    if (sink_->pubsync() != 0) failed_ = true;
  }
}

void MaskedStreamBuf::Emit(size_t size) {
  if (size == 0) return;
  if (!failed_) {
    std::string_view out(buffer_.data(), size);
    std::string masked;
    if (!known_->empty()) {
      masked = known_->Mask(out);
      out = masked;
    }
    std::string visible;
    if (options_.visible && !PlainAscii(out)) {
      visible = platform::text::MakeVisibleKeepingLines(out);
      out = visible;
    }
    if (sink_->sputn(out.data(), static_cast<std::streamsize>(out.size())) !=
        static_cast<std::streamsize>(out.size())) {
      failed_ = true;
    }
  }
  buffer_.erase(0, size);
  scanned_ = buffer_.size();
  cut_ = cut_ > size ? cut_ - size : 0;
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
  Refresh();
  Emit(buffer_.size());
  if (sink_->pubsync() != 0) failed_ = true;
  return failed_ ? -1 : 0;
}

MaskedStandardStreams::MaskedStandardStreams(const OutputSecrets& secrets)
    : old_out_(std::cout.rdbuf()),
      old_err_(std::cerr.rdbuf()),
      out_(old_out_, secrets, {.line_buffered = ::isatty(STDOUT_FILENO) == 1}),
      err_(old_err_, secrets, {.line_buffered = true, .visible = true}),
      err_flags_(std::cerr.flags()) {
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
