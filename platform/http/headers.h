// -----------------------------------------------------------------------------
// File: headers.h
// -----------------------------------------------------------------------------
//
// HTTP header fields: an ordered list of name/value pairs with case-insensitive
// lookup, several values per name, and the checks every header must pass
// before it is sent.
//
// Example:
//
//   Headers h;
//   h.Set("content-type", "application/json");
//   h.Add("Accept", "text/event-stream");
//   std::string type = h.Get("Content-Type");   // "application/json"
//   for (const Header& f : h) ...                // in insertion order
//
// Names are kept as they were given (or, for responses, as the server sent
// them); comparisons ignore ASCII case. A `Headers` is a plain value: copy it
// freely; it is not safe to change one from two threads at once.

#ifndef PLATFORM_HTTP_HEADERS_H_
#define PLATFORM_HTTP_HEADERS_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace platform::http {

struct Header {
  std::string name{};
  std::string value{};
};

class Headers {
 public:
  Headers() = default;
  Headers(std::initializer_list<Header> fields);

  // Appends a field, keeping any earlier values of the same name.
  void Add(std::string_view name, std::string_view value);

  // Replaces every value of `name` by `value` (added at the place of the first
  // old value, or at the end when there was none).
  void Set(std::string_view name, std::string_view value);

  // Removes every field named `name`.
  void Del(std::string_view name);

  // The first value of `name`, or "" when there is none.
  std::string Get(std::string_view name) const;

  // The first value of `name`, or nullptr; the pointer stays valid until the
  // headers are changed.
  const std::string* Find(std::string_view name) const;

  // Every value of `name`, in order.
  std::vector<std::string> Values(std::string_view name) const;

  bool Has(std::string_view name) const { return Find(name) != nullptr; }

  bool empty() const { return fields_.empty(); }
  size_t size() const { return fields_.size(); }
  std::vector<Header>::const_iterator begin() const { return fields_.begin(); }
  std::vector<Header>::const_iterator end() const { return fields_.end(); }

 private:
  std::vector<Header> fields_;
};

// The canonical form of a header name: the first letter and every letter after
// a "-" upper case, the other letters lower case ("content-type" gives
// "Content-Type"). A name holding a character that is not allowed in header
// names (a blank, for example) is returned unchanged.
std::string CanonicalHeaderKey(std::string_view name);

// `s` without the optional white space (spaces and tabs) that HTTP allows
// around a field value.
std::string_view TrimOws(std::string_view s);

// Checks a request method: a non-empty HTTP token (so no blank, CR or LF).
// Error (code kInvalidArgument): "invalid method \"<method>\"", control
// characters escaped.
Status ValidateMethod(std::string_view method);

// Checks one field before it is sent. The name must be a non-empty HTTP token
// (letters, digits and !#$%&'*+-.^_`|~); the value must hold no control
// character other than the horizontal tab, so CR, LF and NUL are refused and
// no header can be smuggled into the request. Errors (code
// kInvalidArgument): "invalid header field name \"<name>\"" and
// "invalid header field value for \"<name>\"" (the value is never shown: it
// may be a secret; control characters in the name are escaped).
Status ValidateHeader(std::string_view name, std::string_view value);

// True when `value` may stand as a header field value (or a request line):
// no control character other than the horizontal tab. The one rule behind
// ValidateHeader, the loopback listener's request reader and every caller
// that checks a value before it builds a request.
bool IsHeaderValue(std::string_view value);

}  // namespace platform::http

#endif  // PLATFORM_HTTP_HEADERS_H_
