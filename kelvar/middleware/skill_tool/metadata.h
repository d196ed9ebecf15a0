// -----------------------------------------------------------------------------
// File: metadata.h
// -----------------------------------------------------------------------------
//
// What the skill tool knows of one skill without loading it: the catalogue
// entry (`Metadata`), read from the skill file's optional YAML front matter,
// and the rules that turn file names and asked names into skill names.
//
// Example:
//
//   Metadata m = ParseMetadata(text, "research");   // front matter may rename it
//   NormalizeSkillName(" design-review.md ");        // "design-review"
//
// Stateless; every function is safe from any thread.

#ifndef KELVAR_MIDDLEWARE_SKILL_TOOL_METADATA_H_
#define KELVAR_MIDDLEWARE_SKILL_TOOL_METADATA_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace kelvar::middleware::skill_tool {

// One catalogue entry. The JSON keys of the catalogue's text form are in the
// comments; a member left out of it is empty (false for the flags).
struct Metadata {
  std::string name{};                             // "name"
  std::string display_name{};                     // "display_name"
  std::string description{};                      // "description"
  std::string path{};                             // "path": the file, relative to its source
  std::string source{};                           // "source": the source's name
  std::string license{};                          // "license"
  std::string compatibility{};                    // "compatibility"
  std::vector<std::string> allowed_tools{};       // "allowed_tools"
  std::map<std::string, std::string> metadata{};  // "metadata"
  bool overrides = false;                         // "overrides": replaced an earlier source's entry
  bool deprecated = false;                        // "deprecated"

  bool operator==(const Metadata&) const = default;
};

// The skill name of a file name, directory name or asked name: blanks
// trimmed, one trailing ".md" removed, then the last extension (from the last
// "." after the last "/"), then blanks again. "" means no name.
std::string NormalizeSkillName(std::string_view text);

// The entry of a skill file's text whose name, before any front matter, is
// `logical_name`. A missing, unterminated or undecodable front matter leaves
// the name as the display name and every other field empty.
Metadata ParseMetadata(std::string_view text, std::string_view logical_name);

// The lexical path from `base` to `target`, or `target` unchanged when there
// is none (one absolute, the other relative).
std::string RelativeSkillPath(std::string_view base, std::string_view target);

// The catalogue of a JSON array text. Fails with the JSON reader's error for
// a text that is not an array of entry objects.
platform::Result<std::vector<Metadata>> DecodeCatalogue(std::string_view text);

}  // namespace kelvar::middleware::skill_tool

#endif  // KELVAR_MIDDLEWARE_SKILL_TOOL_METADATA_H_
