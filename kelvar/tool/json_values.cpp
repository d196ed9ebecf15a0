/*
 * Implements the non-template Value overloads and the helpers the header's templates share.
 * Writing JSON to text and reading it back gives plain values. A failing writer becomes an error
 * map that names the value's demangled type.
 */
#include "kelvar/tool/json_values.h"

#include <cxxabi.h>

#include <cstdlib>

namespace kelvar::tool {

namespace pj = platform::json;

namespace internal {

nlohmann::json Replain(const std::string& text) {
  auto parsed = pj::Parse(text);
  // Text that fails to parse comes back as a JSON string holding that text, not as an error.
  if (!parsed.ok()) return text;
  return std::move(*parsed);
}

nlohmann::json EncodeError(const platform::Error& error, const std::type_info& type) {
  int status = 0;
  // __cxa_demangle returns a malloc'd buffer, hence std::free as the deleter. A nonzero status
  // falls back to the raw mangled name.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                   std::free);
  std::string name = (status == 0 && demangled) ? demangled.get() : type.name();
  nlohmann::json out = nlohmann::json::object();
  out["_marshal_error"] = error.text();
  out["_type"] = name;
  return out;
}

}  // namespace internal

nlohmann::json Value(std::nullptr_t) { return nullptr; }

nlohmann::json Value(const nlohmann::json& value) { return internal::Replain(pj::Write(value)); }

nlohmann::json Value(const nlohmann::ordered_json& value) { return internal::Replain(pj::Write(value)); }

}  // namespace kelvar::tool
