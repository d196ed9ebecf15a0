/*
 * ObjectReader reads typed fields out of a parsed JSON object. Make turns a JSON null into a
 * reader with no object, so that every lookup comes back empty. Find picks a member by the record
 * rule and treats a null member as absent. Each Get calls Find, checks the JSON type and writes
 * `out` only on success. The integer Gets share IntegralIn, which takes signed, unsigned and whole
 * floating values inside the target's bounds.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json/json.h"

namespace platform::json {
namespace {

// `v` as an integer within [lo, hi], when it is a number with such a value.
bool IntegralIn(const nlohmann::json& v, int64_t lo, int64_t hi, int64_t* out) {
  switch (v.type()) {
    case nlohmann::json::value_t::number_integer: {
      const auto i = v.get<int64_t>();
      if (i < lo || i > hi) return false;
      *out = i;
      return true;
    }
    case nlohmann::json::value_t::number_unsigned: {
      const auto u = v.get<uint64_t>();
      // Both callers pass a negative `lo`, so an unsigned value can fail only against `hi`.
      if (u > static_cast<uint64_t>(hi)) return false;
      *out = static_cast<int64_t>(u);
      return true;
    }
    case nlohmann::json::value_t::number_float: {
      const auto d = v.get<double>();
      // Bounds as doubles: hi + 1 is exact for both int and int64 limits.
      // hi / 2 + 1 is whole on purpose: hi + 1 itself would overflow.
      const double upper = static_cast<double>(hi / 2 + 1) * 2;  // NOLINT(bugprone-integer-division)
      // For int, hi is 2147483647, so upper is 1073741824 * 2 = 2147483648 and 2^31 is refused
      // while 2147483647.0 passes. NaN fails every comparison and infinities fail `d < upper` or
      // the `lo` test, so the negated test rejects both.
      if (!(d == std::trunc(d) && d >= static_cast<double>(lo) && d < upper)) return false;
      *out = static_cast<int64_t>(d);
      return true;
    }
    default: return false;
  }
}

}  // namespace

Result<ObjectReader> ObjectReader::Make(const nlohmann::json& object, std::string_view record) {
  // A null pointer makes Find return nullptr, so every Get leaves its output untouched.
  if (object.is_null()) return ObjectReader(nullptr);
  if (!object.is_object()) {
    return platform::json::CannotUnmarshal(TypeName(object), std::string(record));
  }
  return ObjectReader(&object);
}

const nlohmann::json* ObjectReader::Find(std::string_view key) const {
  if (object_ == nullptr) return nullptr;
  const auto& members = object_->get_ref<const nlohmann::json::object_t&>();
  const nlohmann::json* found = nullptr;
  // An exact name is what the matcher would pick anyway, because an exact match beats any
  // case-folded one, so the walk is skipped.
  if (auto it = members.find(key); it != members.end()) {
    found = &it->second;  // the rule's first step, without a walk
  } else {
    MemberMatcher matcher(key, Match::kRecord);
    // The map yields names in ascending byte order, so the matcher ends on the folded name that is
    // last in byte order.
    for (const auto& [name, value] : members) {
      if (matcher.Offer(name)) found = &value;
    }
  }
  // A null member is reported as absent, which is what lets a JSON null leave a field as it was.
  return found != nullptr && !found->is_null() ? found : nullptr;
}

Error ObjectReader::TypeError(std::string_view key, const nlohmann::json& got, std::string_view want) const {
  return platform::json::CannotUnmarshalField(TypeName(got), std::string(key), std::string(want));
}

Status ObjectReader::Get(std::string_view key, std::string* out) const {
  const nlohmann::json* v = Find(key);
  if (v == nullptr) return OkStatus();
  if (!v->is_string()) return TypeError(key, *v, "string");
  *out = v->get_ref<const std::string&>();
  return OkStatus();
}

Status ObjectReader::Get(std::string_view key, bool* out) const {
  const nlohmann::json* v = Find(key);
  if (v == nullptr) return OkStatus();
  if (!v->is_boolean()) return TypeError(key, *v, "bool");
  *out = v->get<bool>();
  return OkStatus();
}

Status ObjectReader::Get(std::string_view key, int64_t* out) const {
  const nlohmann::json* v = Find(key);
  if (v == nullptr) return OkStatus();
  int64_t i;
  if (!IntegralIn(*v, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), &i)) {
    return TypeError(key, *v, "int64");
  }
  *out = i;
  return OkStatus();
}

Status ObjectReader::Get(std::string_view key, int* out) const {
  const nlohmann::json* v = Find(key);
  if (v == nullptr) return OkStatus();
  int64_t i;
  if (!IntegralIn(*v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), &i)) {
    return TypeError(key, *v, "int");
  }
  *out = static_cast<int>(i);
  return OkStatus();
}

Status ObjectReader::Get(std::string_view key, double* out) const {
  const nlohmann::json* v = Find(key);
  if (v == nullptr) return OkStatus();
  // Integer and unsigned values convert to double as well, so any JSON number is accepted.
  if (!v->is_number()) return TypeError(key, *v, "float64");
  *out = v->get<double>();
  return OkStatus();
}

Status ObjectReader::Get(std::string_view key, std::vector<std::string>* out) const {
  const nlohmann::json* v = Find(key);
  if (v == nullptr) return OkStatus();
  if (!v->is_array()) return TypeError(key, *v, "[]string");
  // Filling a local first keeps `*out` unchanged when a later element has the wrong type.
  std::vector<std::string> items;
  items.reserve(v->size());
  for (const auto& item : *v) {
    if (item.is_null()) {
      items.emplace_back();
    } else if (item.is_string()) {
      items.push_back(item.get_ref<const std::string&>());
    } else {
      // The error names the offending element's type against "string", not the array's type.
      return TypeError(key, item, "string");
    }
  }
  *out = std::move(items);
  return OkStatus();
}

Status ObjectReader::Get(std::string_view key, std::map<std::string, std::string>* out) const {
  const nlohmann::json* v = Find(key);
  if (v == nullptr) return OkStatus();
  if (!v->is_object()) return TypeError(key, *v, "map[string]string");
  std::map<std::string, std::string> items;
  for (const auto& [name, item] : v->get_ref<const nlohmann::json::object_t&>()) {
    if (item.is_null()) {
      // The object keeps one member per name, so emplace never meets a duplicate key.
      items.emplace(name, std::string());
    } else if (item.is_string()) {
      items.emplace(name, item.get_ref<const std::string&>());
    } else {
      return TypeError(key, item, "string");
    }
  }
  *out = std::move(items);
  return OkStatus();
}

Status ObjectReader::Get(std::string_view key, nlohmann::json* out) const {
  const nlohmann::json* v = Find(key);
  // This is a deep copy of the member; absent and null members both leave `*out` as it was.
  if (v != nullptr) *out = *v;
  return OkStatus();
}

}  // namespace platform::json
