// -----------------------------------------------------------------------------
// File: embedded.h
// -----------------------------------------------------------------------------
//
// The raw files of the skill bundle as the build embedded them (see
// embed_files.cmake). Only bundle.cpp reads them; everyone else goes through
// SkillVariant().

#ifndef ORVEL_CLI_ASSETS_INTERNAL_EMBEDDED_H_
#define ORVEL_CLI_ASSETS_INTERNAL_EMBEDDED_H_

#include <cstddef>

namespace orvel::assets::internal {

struct EmbeddedFile {
  const char* path;  // relative, "/"-separated, e.g. "chart-data/SKILL.md"
  const unsigned char* data;
  size_t size;
};

// In byte order of their paths.
extern const EmbeddedFile kSkillFiles[];
extern const size_t kSkillFileCount;

}  // namespace orvel::assets::internal

#endif  // ORVEL_CLI_ASSETS_INTERNAL_EMBEDDED_H_
