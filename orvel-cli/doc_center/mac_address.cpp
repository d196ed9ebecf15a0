/*
 * Finds a MAC address to identify the machine. LocalMACAddress lists interfaces through getifaddrs
 * and passes them to MACAddressFromInterfaces. That picks the first interface, by index, that is
 * up, not loopback and has an address NormalizeMACAddress accepts. Normalizing requires six bytes,
 * non-zero and unicast, and yields lower-case hex pairs joined by colons.
 */
#include "orvel-cli/doc_center/mac_address.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#if defined(__APPLE__)
#include <net/if_dl.h>
#else
#include <netpacket/packet.h>
#endif

#include "orvel-cli/errcode/errcode.h"
#include "platform/text/hex.h"

namespace orvel::doc_center {
namespace {

using platform::Error;
using platform::Result;
using platform::text::HexValue;

// Two lower-case hex digits per byte, joined by ':': {0x0a, 0xbc} gives "0a:bc", and no bytes give
// "". buf holds two digits and the terminator.
std::string HexPairs(const std::vector<uint8_t>& bytes) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02x", bytes[i]);
    if (i > 0) out += ':';
    out += buf;
  }
  return out;
}

}  // namespace

// Reads pairs of hex digits separated by single ':' or '-' characters, which may be mixed. A
// trailing separator fails the pos + 1 check. Example: "02-1a:2b-3c-4d-5e" gives
// "02:1a:2b:3c:4d:5e".
Result<std::string> NormalizeMACAddress(std::string_view text) {
  std::vector<uint8_t> bytes;
  size_t pos = 0;
  bool ok = true;
  while (ok && pos < text.size()) {
    if (pos + 2 > text.size()) {
      ok = false;
      break;
    }
    int hi = HexValue(text[pos]), lo = HexValue(text[pos + 1]);
    if (hi < 0 || lo < 0) ok = false;
    bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
    pos += 2;
    if (pos < text.size()) {
      ok = ok && (text[pos] == ':' || text[pos] == '-') && pos + 1 < text.size();
      ++pos;
    }
  }
  if (!ok || bytes.size() != 6) return errcode::Make(errcode::kInpInvalid, "必须是 6 字节 MAC 地址");
  bool zero = std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
  // A set low bit in the first byte marks a group (multicast) address, so 01:00:5e:00:00:01 is
  // rejected, as is 00:00:00:00:00:00.
  if (zero || (bytes[0] & 1) != 0) return errcode::Make(errcode::kInpInvalid, "必须是单播物理网卡 MAC 地址");
  return HexPairs(bytes);
}

// The stable sort orders by index and keeps listing order among equal indexes. Each address is
// rendered and normalized again, so lengths other than six bytes are skipped.
Result<std::string> MACAddressFromInterfaces(std::vector<NetInterface> interfaces) {
  std::stable_sort(interfaces.begin(), interfaces.end(),
                   [](const NetInterface& a, const NetInterface& b) { return a.index < b.index; });
  for (const NetInterface& i : interfaces) {
    if (!i.up || i.loopback || i.hardware_addr.empty()) continue;
    if (auto mac = NormalizeMACAddress(HexPairs(i.hardware_addr)); mac.ok()) return mac;
  }
  return Error("未找到可用的物理网卡 MAC 地址");
}

Result<std::string> LocalMACAddress() {
  struct ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return Error::FromErrno(errno, "getifaddrs");
  std::vector<NetInterface> interfaces;
  for (struct ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr) continue;
    NetInterface ni;
#if defined(__APPLE__)
    // getifaddrs lists one entry per address, and only link-layer entries carry the hardware
    // address: AF_LINK with sdl_alen bytes on Apple systems, AF_PACKET with sll_halen bytes
    // elsewhere.
    if (a->ifa_addr->sa_family != AF_LINK) continue;
    const auto* dl = reinterpret_cast<const struct sockaddr_dl*>(a->ifa_addr);
    const auto* mac = reinterpret_cast<const uint8_t*>(LLADDR(dl));
    ni.hardware_addr.assign(mac, mac + dl->sdl_alen);
#else
    if (a->ifa_addr->sa_family != AF_PACKET) continue;
    const auto* ll = reinterpret_cast<const struct sockaddr_ll*>(a->ifa_addr);
    ni.hardware_addr.assign(ll->sll_addr, ll->sll_addr + ll->sll_halen);
#endif
    ni.name = a->ifa_name;
    // if_nametoindex gives 0 for an unknown name, which sorts such an interface first.
    ni.index = static_cast<int>(::if_nametoindex(a->ifa_name));
    ni.up = (a->ifa_flags & IFF_UP) != 0;
    ni.loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
    interfaces.push_back(std::move(ni));
  }
  ::freeifaddrs(list);
  return MACAddressFromInterfaces(std::move(interfaces));
}

}  // namespace orvel::doc_center
