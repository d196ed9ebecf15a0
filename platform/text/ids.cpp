#include "platform/text/ids.h"

#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string_view>

#include "platform/text/base32hex.h"
#include "platform/text/md5.h"
#include "platform/text/utf8.h"

namespace platform::text {
namespace {

// The first non-blank line of the machine-id files, else the host name; empty
// when neither is available.
std::string HostIdentity() {
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::ifstream in(path);
    std::string line;
    if (in && std::getline(in, line)) {
      std::string_view id = TrimSpace(line);
      if (!id.empty()) return std::string(id);
    }
  }
  char host[256] = {};
  if (gethostname(host, sizeof(host) - 1) == 0 && host[0] != '\0') return host;
  return {};
}

// Three bytes that tell this machine apart: the start of the MD5 digest of the
// host identity, or random bytes when there is none.
std::string ComputeMachineId() {
  const std::string identity = HostIdentity();
  if (identity.empty()) return RandomBytes(3);
  const std::array<unsigned char, 16> digest = Md5(identity);
  return std::string(digest.begin(), digest.begin() + 3);
}

const std::string& MachineId() {
  static const std::string id = ComputeMachineId();
  return id;
}

uint32_t NextCounter() {
  static std::atomic<uint32_t> counter = [] {
    uint32_t seed = 0;
    for (char c : RandomBytes(3)) seed = (seed << 8) | static_cast<unsigned char>(c);
    return seed;
  }();
  return counter.fetch_add(1, std::memory_order_relaxed) & 0xFFFFFF;
}

// Appends the low `bytes` bytes of `value`, most significant first.
void AppendBigEndian(std::string* out, uint32_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out->push_back(static_cast<char>(value >> shift));
}

}  // namespace

std::string RandomBytes(size_t n) {
  std::string out(n, '\0');
  size_t filled = 0;
  while (filled < n) {
    const ssize_t got = getrandom(out.data() + filled, n - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Ids and keys made from predictable bytes would be worse than stopping.
      std::fprintf(stderr, "fatal: no cryptographic random source (errno %d)\n", errno);
      std::abort();
    }
    filled += static_cast<size_t>(got);
  }
  return out;
}

std::string MakeSortableId() {
  std::string raw;
  raw.reserve(12);
  AppendBigEndian(&raw, static_cast<uint32_t>(std::time(nullptr)), 4);
  raw += MachineId();
  AppendBigEndian(&raw, static_cast<uint32_t>(getpid()), 2);
  AppendBigEndian(&raw, NextCounter(), 3);
  return EncodeBase32Hex(raw);
}

std::string MakeUuidV4() {
  std::string bytes = RandomBytes(16);
  bytes[6] = static_cast<char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    const auto b = static_cast<unsigned char>(bytes[i]);
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
  return out;
}

}  // namespace platform::text
