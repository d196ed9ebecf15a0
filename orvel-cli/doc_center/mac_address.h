// -----------------------------------------------------------------------------
// File: mac_address.h
// -----------------------------------------------------------------------------
//
// The network hardware address that identifies this machine to the help
// centre: of the interfaces that are up and not loopback, in order of their
// index, the first with a unicast, non-zero 6-byte address, written as six
// lower-case hexadecimal pairs joined by ":".
//
// Example:
//
//   auto mac = doc_center::LocalMACAddress();   // "3c:22:fb:01:02:03"
//   if (!mac.ok()) return mac.error();        // "未找到可用的物理网卡 MAC 地址"
//
// Thread-safe.

#ifndef ORVEL_CLI_DOC_CENTER_MAC_ADDRESS_H_
#define ORVEL_CLI_DOC_CENTER_MAC_ADDRESS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace orvel::doc_center {

struct NetInterface {
  int index = 0;
  std::string name{};
  bool up = false;
  bool loopback = false;
  std::vector<uint8_t> hardware_addr{};
};

// The address of this machine (above); the system's error when the
// interfaces cannot be listed.
platform::Result<std::string> LocalMACAddress();

// The choice above over a given list.
platform::Result<std::string> MACAddressFromInterfaces(std::vector<NetInterface> interfaces);

// "xx:xx:xx:xx:xx:xx" lower-case for a 6-byte unicast non-zero address;
// [INP_INVALID] "必须是 6 字节 MAC 地址" or "必须是单播物理网卡 MAC 地址".
platform::Result<std::string> NormalizeMACAddress(std::string_view text);

}  // namespace orvel::doc_center

#endif  // ORVEL_CLI_DOC_CENTER_MAC_ADDRESS_H_
