// -----------------------------------------------------------------------------
// File: registry.h
// -----------------------------------------------------------------------------
//
// The tools of one step. The run loop makes a fresh registry per step, every
// middleware puts its tools in with Replace (in chain order), the model stage
// offers Definitions() to the model and the tool stage finds each requested
// call with Lookup.
//
// Example:
//
//   std::unique_ptr<Registry> registry = MakeRegistry();
//   registry->Replace(read_tool);
//   registry->Replace(write_tool);
//   if (DefinitionPtr def = registry->Lookup("file_read")) ...
//
// A registry holds no lock: it is filled by the tool-configuring hooks one
// after another and read afterwards, all by the run's producer thread.

#ifndef KELVAR_TOOL_REGISTRY_H_
#define KELVAR_TOOL_REGISTRY_H_

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kelvar/tool/definition.h"

namespace kelvar::tool {

class Registry {
 public:
  virtual ~Registry() = default;

  // The definitions in the order in which their names were first put in.
  virtual std::vector<DefinitionPtr> Definitions() const = 0;
  // Removes the tool of that name, if any.
  virtual void Disable(std::string_view name) = 0;
  // The tool of exactly that name (case-sensitive), or null.
  virtual DefinitionPtr Lookup(std::string_view name) const = 0;
  // The names in the order of Definitions().
  virtual std::vector<std::string> Names() const = 0;
  // Adds a tool whose name is not yet taken; a taken name keeps its tool.
  virtual void Register(DefinitionPtr definition) = 0;
  // Adds a tool, or swaps the tool of a taken name keeping its position.
  // A null definition or one with an empty name is ignored.
  virtual void Replace(DefinitionPtr definition) = 0;
};

class MemoryRegistry final : public Registry {
 public:
  std::vector<DefinitionPtr> Definitions() const override;
  void Disable(std::string_view name) override;
  DefinitionPtr Lookup(std::string_view name) const override;
  std::vector<std::string> Names() const override;
  void Register(DefinitionPtr definition) override;
  void Replace(DefinitionPtr definition) override;

 private:
  std::vector<std::string> order_;                          // first-put order of names
  std::map<std::string, DefinitionPtr, std::less<>> defs_;  // name -> definition
};

// A new, empty registry.
std::unique_ptr<MemoryRegistry> MakeRegistry();

}  // namespace kelvar::tool

#endif  // KELVAR_TOOL_REGISTRY_H_
