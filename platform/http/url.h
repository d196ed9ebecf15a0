// -----------------------------------------------------------------------------
// File: url.h
// -----------------------------------------------------------------------------
//
// Small URL helpers shared by the programs: splitting a URL into its parts,
// percent-escaping for queries and path segments, and masking credentials
// before a URL is shown in an error or a log.
//
// Example:
//
//   auto url = ParseUrl("https://user:pw@api.example.com:8443/v1/x?a=1");
//   url->host;                     // "api.example.com"
//   url->HostPort();               // "api.example.com:8443"
//   RedactUrl("https://user:pw@api.example.com/v1");  // "https://***@api.example.com/v1"
//   WithoutUserInfo("https://user:pw@api.example.com/v1");  // "https://api.example.com/v1"
//   UserInfoCredentials("https://user:p%40ss@host/");       // {"user", "p%40ss", "p@ss"}
//   "/search?q=" + QueryEscape("a b&c");               // "/search?q=a+b%26c"
//
// Pure functions; safe from any thread.

#ifndef PLATFORM_HTTP_URL_H_
#define PLATFORM_HTTP_URL_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace platform::http {

// The parts of a URL in the generic syntax scheme://userinfo@host:port/path?query#fragment.
// Every part is kept as written (still percent-escaped), except `scheme`,
// which is lower-cased, and `host`, which loses the brackets of an IPv6
// address.
struct Url {
  std::string scheme{};        // "" when the URL has none (a relative reference)
  bool has_authority = false;  // the URL had "//" after the scheme
  std::string user_info{};     // "user:password", without the "@"
  std::string host{};
  std::string port{};       // digits, or ""
  std::string path{};       // "/v1/x", may be ""
  std::string raw_query{};  // without the "?"
  std::string fragment{};   // without the "#"

  // The host with its port when one was given; an IPv6 host is put back in
  // brackets ("[::1]:8080").
  std::string HostPort() const;
};

// Splits `text` into its parts. Fails (code kInvalidArgument) on a control
// character anywhere ("invalid control character in URL"), a port that is
// not all digits ("invalid port \":x\" after host"), an unclosed IPv6 bracket
// ("missing ']' in host") and a text that starts with ":" ("missing protocol
// scheme").
Result<Url> ParseUrl(std::string_view text);

// How RedactUrl masks. The default is what every error and log of the
// platform shows.
struct UrlMask {
  // What the user information reads as.
  std::string_view text = "***";
  // Whether "?", "#", "<" and ">" end a URL as they do in URL syntax. A
  // reader of free text (a config line, a program's output) may turn this
  // off: the user information then runs to the last "@" before a "/", a
  // blank or a quote, so that a password holding such a character unescaped
  // ("http://u:p#w@proxy") is masked whole, at the price of masking a query
  // that holds an "@" right after the host.
  bool url_syntax_ends = true;
};

// `text` with the user information of every URL inside it (from its "://"
// to the last "@" before the URL ends) replaced by `mask.text`
// ("https://u:p@h/x" gives "https://***@h/x"). Works on whole messages too,
// so an error text that quotes a URL can be passed as it is. Text without
// credentials is returned unchanged.
std::string RedactUrl(std::string_view text, const UrlMask& mask = {});

// `url`, one URL, without the user information of its authority
// ("https://u:p@h/x" gives "https://h/x", up to the last "@" before the
// path, query or fragment); unchanged when it has none or no "://".
std::string WithoutUserInfo(std::string_view url);

// The credentials in `url`'s user information (the part WithoutUserInfo
// drops): the user name and the password, each as written and, when that
// differs, percent-decoded; empty ones left out. None when `url` has no user
// information or no "://". For a mask of known secrets.
std::vector<std::string> UserInfoCredentials(std::string_view url);

// Escapes `s` for a query parameter: letters, digits and "-_.~" stay, a blank
// becomes "+", every other byte becomes "%XX" (upper-case hex).
std::string QueryEscape(std::string_view s);

// Escapes `s` as one path segment: letters, digits, "-_.~" and "$&+:=@" stay,
// every other byte (the "/" included) becomes "%XX".
std::string PathEscape(std::string_view s);

// Decodes "%XX" escapes, and "+" as a blank when `plus_as_space`. A "%" not
// followed by two hex digits fails with "invalid URL escape \"%..\"" (code
// kInvalidArgument).
Result<std::string> Unescape(std::string_view s, bool plus_as_space = false);

}  // namespace platform::http

#endif  // PLATFORM_HTTP_URL_H_
