/*
 * Stores tools in a name-keyed map plus a vector of names in first-insert order. Definitions and
 * Names walk the vector and look each name up in the map, so Disable and Replace must keep the two
 * in step. The transparent comparator lets string_view names be looked up without building a
 * string.
 */
#include "kelvar/tool/registry.h"

#include <algorithm>

namespace kelvar::tool {

std::vector<DefinitionPtr> MemoryRegistry::Definitions() const {
  std::vector<DefinitionPtr> out;
  out.reserve(order_.size());
  for (const std::string& name : order_) {
    if (auto it = defs_.find(name); it != defs_.end()) out.push_back(it->second);
  }
  return out;
}

void MemoryRegistry::Disable(std::string_view name) {
  auto it = defs_.find(name);
  if (it == defs_.end()) return;
  defs_.erase(it);
  // The name was found in defs_, so order_ holds it exactly once and find does not return end.
  order_.erase(std::find(order_.begin(), order_.end(), name));
}

DefinitionPtr MemoryRegistry::Lookup(std::string_view name) const {
  auto it = defs_.find(name);
  return it == defs_.end() ? nullptr : it->second;
}

std::vector<std::string> MemoryRegistry::Names() const {
  std::vector<std::string> names;
  names.reserve(order_.size());
  for (const std::string& name : order_) {
    if (defs_.contains(name)) names.push_back(name);
  }
  return names;
}

void MemoryRegistry::Register(DefinitionPtr definition) {
  // Filters out taken names, then defers to Replace, which in that case always inserts.
  if (!definition || definition->Name().empty() || defs_.contains(definition->Name())) return;
  Replace(std::move(definition));
}

void MemoryRegistry::Replace(DefinitionPtr definition) {
  if (!definition) return;
  std::string name = definition->Name();
  if (name.empty()) return;
  // try_emplace inserts only for a new name. For a taken name, only the pointer is swapped and
  // order_ is untouched, so a, b, a again lists as a=2, b=1.
  auto [it, inserted] = defs_.try_emplace(name, definition);
  if (inserted) {
    order_.push_back(std::move(name));
  } else {
    it->second = std::move(definition);
  }
}

std::unique_ptr<MemoryRegistry> MakeRegistry() { return std::make_unique<MemoryRegistry>(); }

}  // namespace kelvar::tool
