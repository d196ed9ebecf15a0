/*
 * Turns a parameters schema into the lists a call is checked against: the required names, the
 * known names (required first, then the other properties) and a ready listing text. Check then
 * matches a call's top-level member names against these. Unknown names are found by ASCII
 * case-insensitive comparison, and required ones through the JSON reader's own lookup. Every fault
 * goes into one error that ends with the listing.
 */
#include "kelvar/tool/argument_check.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/json/json.h"
#include "platform/text/quote.h"
#include "platform/text/utf8.h"

namespace kelvar::tool {
namespace {

bool Contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// `what` in the singular or plural, then the quoted names apart by ", ".
std::string NameList(std::string_view what, const std::vector<std::string>& quoted) {
  // With one name: missing required argument "a"; with two: unknown arguments "x", "y".
  std::string out(what);
  out += quoted.size() == 1 ? " " : "s ";
  for (size_t i = 0; i < quoted.size(); ++i) {
    if (i > 0) out += ", ";
    out += quoted[i];
  }
  return out;
}

}  // namespace

ArgumentCheck::ArgumentCheck(const nlohmann::json& schema) {
  if (!schema.is_object()) return;
  checks_ = true;
  if (auto required = schema.find("required"); required != schema.end() && required->is_array()) {
    for (const nlohmann::json& name : *required) {
      // Non-string entries are skipped, and a repeated name is kept once; a required name absent
      // from properties is still known.
      if (name.is_string() && !Contains(required_, name.get_ref<const std::string&>())) {
        required_.push_back(name.get<std::string>());
      }
    }
  }
  known_ = required_;
  std::vector<std::string> optional;
  if (auto properties = schema.find("properties"); properties != schema.end() && properties->is_object()) {
    // A parsed object keeps its members in byte order.
    for (const auto& [name, property] : properties->items()) {
      if (!Contains(required_, name)) optional.push_back(name);
    }
  }
  known_.insert(known_.end(), optional.begin(), optional.end());
  if (auto extra = schema.find("additionalProperties"); extra != schema.end()) {
    // Only an additionalProperties that is present and neither null nor false opens the check:
    // true or a schema object opens it, and a missing one leaves it closed.
    open_ = !extra->is_null() && !(extra->is_boolean() && !extra->get<bool>());
  }
  for (const std::string& name : required_) {
    if (!listing_.empty()) listing_ += ", ";
    listing_ += name + " (required)";
  }
  for (const std::string& name : optional) {
    if (!listing_.empty()) listing_ += ", ";
    listing_ += name;
  }
}

platform::Status ArgumentCheck::Check(std::string_view tool, const nlohmann::json& args) const {
  if (!checks_ || !(args.is_null() || args.is_object())) return platform::OkStatus();
  std::vector<std::string> unknown;
  // An open schema skips this loop, so it never reports unknown names; otherwise a member is known
  // when it equals a known name ignoring ASCII case.
  if (!open_ && args.is_object()) {
    for (const auto& item : args.items()) {
      // Not a structured binding: clang 14, which builds the fuzz targets,
      // cannot capture one.
      const std::string& name = item.key();
      bool known = std::any_of(known_.begin(), known_.end(),
                               [&](const std::string& k) { return platform::text::EqualFoldAscii(k, name); });
      if (!known) unknown.push_back(platform::text::Quote(name));
    }
  }
  std::vector<std::string> missing;
  // Found by the readers' own lookup, so that what counts as given here is
  // what they read.
  auto reader = platform::json::ObjectReader::Make(args, "tool arguments");
  for (const std::string& name : required_) {
    // If no reader can be made from the arguments, every required name counts as missing.
    if (!reader.ok() || reader->Find(name) == nullptr) missing.push_back(platform::text::Quote(name));
  }
  if (unknown.empty() && missing.empty()) return platform::OkStatus();
  std::string text(tool);
  text += ": ";
  if (!unknown.empty()) text += NameList("unknown argument", unknown) + "; ";
  if (!missing.empty()) text += NameList("missing required argument", missing) + "; ";
  // Each fault list ends in "; ", so the tail always follows a separator; a schema with no known
  // names ends with "it takes no arguments".
  text += known_.empty() ? "it takes no arguments" : "the arguments are: " + listing_;
  return platform::Error(std::move(text));
}

}  // namespace kelvar::tool
