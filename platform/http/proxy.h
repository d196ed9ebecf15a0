// -----------------------------------------------------------------------------
// File: proxy.h
// -----------------------------------------------------------------------------
//
// Choosing a proxy from the environment: HTTP_PROXY (or http_proxy) for
// http URLs, HTTPS_PROXY (or https_proxy) for https URLs, and NO_PROXY (or
// no_proxy) for the hosts that go direct. The upper-case name wins when
// both are set and non-empty. Loopback hosts (localhost, 127.0.0.0/8, ::1)
// never use a proxy.
//
// Example:
//
//   ProxyConfig proxies = ProxyConfig::FromEnvironment();
//   std::string proxy = proxies.ProxyFor(url);   // "" means connect directly
//
// NO_PROXY is a comma-separated list of entries, each optionally with a port:
// "*" (no proxy at all), an IP address, a CIDR range ("10.0.0.0/8"), or a
// domain ("example.com" matches it and its subdomains; ".example.com" and
// "*.example.com" match the subdomains only). A proxy value without a scheme
// gets "http://". When REQUEST_METHOD is set (a CGI environment) HTTP_PROXY
// is ignored, since a client could have set it through a "Proxy:" header.
//
// A ProxyConfig is an immutable value; ProxyFor is safe from any thread.

#ifndef PLATFORM_HTTP_PROXY_H_
#define PLATFORM_HTTP_PROXY_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/http/url.h"

namespace platform::http {

class ProxyConfig {
 public:
  // No proxy for anything.
  ProxyConfig() = default;

  // Built from the three settings as they would appear in the environment.
  ProxyConfig(std::string_view http_proxy, std::string_view https_proxy, std::string_view no_proxy, bool cgi = false);

  // Reads the variables of the current process environment.
  static ProxyConfig FromEnvironment();

  // The proxy URL for a request to `url` (only http and https URLs use
  // proxies), or "" when the request goes direct.
  std::string ProxyFor(const Url& url) const;

 private:
  struct Rule {
    bool any = false;         // "*"
    bool is_ip = false;       // address or CIDR range (stored as bytes)
    std::string ip;           // 4 or 16 bytes
    int prefix_bits = -1;     // CIDR prefix length; -1 for a single address
    std::string domain;       // ".example.com" form
    bool match_bare = false;  // the entry had no leading "." or "*."
    std::string port;         // "" matches every port
  };
  bool UseProxy(const Url& url) const;

  std::string http_proxy_;
  std::string https_proxy_;
  std::vector<Rule> no_proxy_;
};

}  // namespace platform::http

#endif  // PLATFORM_HTTP_PROXY_H_
