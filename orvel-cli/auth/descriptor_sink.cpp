/*
 * Hands each write straight to the descriptor through WriteAll and latches the first failure:
 * afterwards every write returns 0 without writing, and sync reports -1, so a flushing stream goes
 * bad.
 */
#include "orvel-cli/auth/descriptor_sink.h"

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/process/pipe.h"

namespace orvel::auth {

DescriptorSink::DescriptorSink(int fd, std::function<void()> on_reader_gone)
    : fd_(fd), on_reader_gone_(std::move(on_reader_gone)) {}

std::streamsize DescriptorSink::xsputn(const char* s, std::streamsize n) {
  if (failed_.load()) return 0;
  auto written = platform::process::WriteAll(fd_, std::string_view(s, static_cast<size_t>(n)));
  if (written.ok()) return n;
  failed_.store(true);
  // Reached only on the first failure, since failed_ returns early after it, so the callback runs
  // at most once.
  if (written.error().Is("errno:" + std::to_string(EPIPE))) {
    reader_gone_.store(true);
    if (on_reader_gone_) on_reader_gone_();
  }
  return 0;
}

DescriptorSink::int_type DescriptorSink::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
}

int DescriptorSink::sync() { return failed_.load() ? -1 : 0; }

}  // namespace orvel::auth
