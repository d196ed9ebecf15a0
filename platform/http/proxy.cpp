/*
 * Turns proxy settings into a ProxyConfig and picks a proxy per URL. The constructor normalizes
 * the two proxy URLs and splits the NO_PROXY list once into Rule entries; FromEnvironment only
 * gathers the variables for it. ProxyFor chooses by scheme and asks UseProxy, which sends loopback
 * hosts direct and then scans the rules in order, stopping at the first match.
 */
#include "platform/http/proxy.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/text/utf8.h"

namespace platform::http {
namespace {

// The first of the two variables that is set and non-empty.
std::string EnvAny(const char* upper, const char* lower) {
  // Upper-case name first; an empty value is skipped like an unset one, so the lower-case variable
  // then gets its turn.
  for (const char* name : {upper, lower}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return v;
  }
  return {};
}

// The 4 or 16 bytes of an IP address text, or "" when it is not one.
std::string IpBytes(std::string_view text) {
  std::string s(text);
  unsigned char buf[16];
  // inet_pton needs a NUL-terminated string, hence the copy; IPv4 is tried first, giving 4 bytes,
  // then IPv6, giving 16.
  if (inet_pton(AF_INET, s.c_str(), buf) == 1) return std::string(reinterpret_cast<char*>(buf), 4);
  if (inet_pton(AF_INET6, s.c_str(), buf) == 1) return std::string(reinterpret_cast<char*>(buf), 16);
  return {};
}

// An IPv4 address mapped into IPv6 (::ffff:a.b.c.d) compared as IPv4.
std::string Unmap(const std::string& ip) {
  static const std::string kPrefix("\0\0\0\0\0\0\0\0\0\0\xff\xff", 12);
  if (ip.size() == 16 && ip.compare(0, 12, kPrefix) == 0) return ip.substr(12);
  return ip;
}

bool IsLoopback(const std::string& ip) {
  if (ip.size() == 4) return static_cast<unsigned char>(ip[0]) == 127;
  return ip == std::string(15, '\0') + '\x01';
}

bool PrefixMatches(const std::string& ip, const std::string& net, int bits) {
  if (ip.size() != net.size()) return false;
  // Compares the first `bits` bits, most significant first; bits 12 checks byte 0 whole and the
  // top four bits of byte 1.
  for (int i = 0; i < bits; ++i) {
    int byte = i / 8;
    int mask = 0x80 >> (i % 8);
    if ((ip[byte] & mask) != (net[byte] & mask)) return false;
  }
  return true;
}

// A proxy setting as a URL with a scheme: "proxy:3128" means "http://proxy:3128".
std::string NormalizeProxy(std::string_view value) {
  if (value.empty()) return {};
  auto parsed = ParseUrl(value);
  if (parsed.ok() && !parsed->scheme.empty() && !parsed->host.empty()) return std::string(value);
  return "http://" + std::string(value);
}

}  // namespace

ProxyConfig::ProxyConfig(std::string_view http_proxy, std::string_view https_proxy, std::string_view no_proxy, bool cgi)
    : http_proxy_(cgi ? std::string() : NormalizeProxy(http_proxy)), https_proxy_(NormalizeProxy(https_proxy)) {
  size_t start = 0;
  // Uses <= so the piece after the last comma is handled too; empty pieces, as in "a,,b", are
  // skipped.
  while (start <= no_proxy.size()) {
    size_t comma = no_proxy.find(',', start);
    if (comma == std::string_view::npos) comma = no_proxy.size();
    std::string entry = text::AsciiLower(text::TrimSpace(no_proxy.substr(start, comma - start)));
    start = comma + 1;
    if (entry.empty()) continue;
    Rule rule;
    if (entry == "*") {
      rule.any = true;
      no_proxy_.push_back(rule);
      continue;
    }
    if (size_t slash = entry.find('/'); slash != std::string::npos) {
      rule.ip = Unmap(IpBytes(entry.substr(0, slash)));
      std::string bits = entry.substr(slash + 1);
      int max_bits = static_cast<int>(rule.ip.size()) * 8;
      // A CIDR entry counts only with a valid address and one to three digits not above the
      // address width; anything else is dropped silently.
      if (!rule.ip.empty() && !bits.empty() && bits.size() <= 3 &&
          bits.find_first_not_of("0123456789") == std::string::npos && std::stoi(bits) <= max_bits) {
        rule.is_ip = true;
        rule.prefix_bits = std::stoi(bits);
        no_proxy_.push_back(rule);
      }
      continue;
    }
    std::string host = entry;
    // A bracketed host may carry a port after "]:"; unbracketed, exactly one colon means
    // host:port, while more mean a bare IPv6 address without port.
    if (host.front() == '[') {
      size_t close = host.find(']');
      if (close == std::string::npos) continue;
      if (close + 1 < host.size() && host[close + 1] == ':') rule.port = host.substr(close + 2);
      host = host.substr(1, close - 1);
    } else if (std::count(host.begin(), host.end(), ':') == 1) {
      size_t colon = host.find(':');
      rule.port = host.substr(colon + 1);
      host = host.substr(0, colon);
    }
    if (host.empty()) continue;
    if (std::string ip = IpBytes(host); !ip.empty()) {
      rule.is_ip = true;
      rule.ip = Unmap(ip);
      no_proxy_.push_back(rule);
      continue;
    }
    // "*.example.com" and ".example.com" both become ".example.com", subdomains only;
    // "example.com" also gets match_bare, so the bare host matches.
    if (host.rfind("*.", 0) == 0) host.erase(0, 1);
    rule.match_bare = host.front() != '.';
    rule.domain = rule.match_bare ? "." + host : host;
    no_proxy_.push_back(rule);
  }
}

ProxyConfig ProxyConfig::FromEnvironment() {
  const char* cgi = std::getenv("REQUEST_METHOD");
  return ProxyConfig(EnvAny("HTTP_PROXY", "http_proxy"), EnvAny("HTTPS_PROXY", "https_proxy"),
                     EnvAny("NO_PROXY", "no_proxy"), cgi != nullptr && *cgi != '\0');
}

std::string ProxyConfig::ProxyFor(const Url& url) const {
  const std::string* proxy = nullptr;
  if (url.scheme == "https") {
    proxy = &https_proxy_;
  } else if (url.scheme == "http") {
    proxy = &http_proxy_;
  }
  if (proxy == nullptr || proxy->empty() || !UseProxy(url)) return {};
  return *proxy;
}

bool ProxyConfig::UseProxy(const Url& url) const {
  std::string host = text::AsciiLower(url.host);
  if (host.empty()) return true;
  if (host == "localhost") return false;
  std::string ip = Unmap(IpBytes(host));
  // Checked before the rules, so no NO_PROXY value can send loopback through a proxy.
  if (!ip.empty() && IsLoopback(ip)) return false;
  std::string port = url.port;
  if (port.empty()) port = url.scheme == "https" ? "443" : "80";
  for (const Rule& rule : no_proxy_) {
    if (rule.any) return false;
    bool port_ok = rule.port.empty() || rule.port == port;
    if (rule.is_ip) {
      if (ip.empty()) continue;
      // A CIDR rule ignores the port; a single-address rule needs it to match. IP rules never
      // match a host name, as no lookup is done.
      if (rule.prefix_bits >= 0 ? PrefixMatches(ip, rule.ip, rule.prefix_bits) : (ip == rule.ip && port_ok)) {
        return false;
      }
      continue;
    }
    bool host_ok = (host.size() >= rule.domain.size() &&
                    host.compare(host.size() - rule.domain.size(), rule.domain.size(), rule.domain) == 0) ||
                   (rule.match_bare && host == rule.domain.substr(1));
    if (host_ok && port_ok) return false;
  }
  return true;
}

}  // namespace platform::http
