// -----------------------------------------------------------------------------
// File: catalogue.h
// -----------------------------------------------------------------------------
//
// Discovery of skills in their sources and the run's catalogue. A source holds
// directory skills (<name>/SKILL.md) and single-file skills (<name>.md); an
// optional enabled-skills list in the workspace filters them by the name their
// file or directory gives. Every listing and read goes through the file
// provider chosen for the source: the configured provider for absolute
// sources, the run's workspace-scoped one for relative sources.
//
// Skill files are only read when they are regular files of at most
// kMaxSkillFileBytes whose real location (links resolved) lies inside their
// source directory; any other candidate counts as unreadable.
//
// Example:
//
//   std::vector<Metadata> catalogue = LoadCatalogue(cfg, scoped_files);
//   run_store.Set(core::kSkillToolMetadataKey, catalogue);
//
// Stateless; safe from any thread as far as the providers are.

#ifndef KELVAR_MIDDLEWARE_SKILL_TOOL_CATALOGUE_H_
#define KELVAR_MIDDLEWARE_SKILL_TOOL_CATALOGUE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fennix/fileprovider/file_provider.h"
#include "kelvar/core/local_store.h"
#include "kelvar/middleware/skill_tool/config.h"
#include "kelvar/middleware/skill_tool/metadata.h"
#include "platform/result.h"

namespace kelvar::middleware::skill_tool {

using FileProviderPtr = std::shared_ptr<const fennix::fileprovider::FileProvider>;

// Skill files are instructions for a model; anything larger is refused.
inline constexpr int64_t kMaxSkillFileBytes = 1 << 20;

// The provider for a source path: the configured one for "/..." paths, the
// scoped one otherwise.
const FileProviderPtr& ProviderForSource(const Config& cfg, const FileProviderPtr& scoped, std::string_view path);

// The text of `file` below `source_path`, read through `files` only when it is
// a regular file of at most kMaxSkillFileBytes whose real path lies inside the
// source's real path; otherwise an error.
platform::Result<std::string> ReadSkillFile(const fennix::fileprovider::FileProvider& files,
                                            std::string_view source_path, std::string_view file);

// The enabled-skills list: nullopt when `enabled_path` is empty or the file
// cannot be read; otherwise the set of names its lines give (possibly empty,
// which enables nothing).
std::optional<std::set<std::string>> LoadEnabledNames(const fennix::fileprovider::FileProvider& scoped,
                                                      std::string_view enabled_path);

// The entries of one source, sorted by name; fails when the source cannot be
// listed.
platform::Result<std::vector<Metadata>> ScanSource(const fennix::fileprovider::FileProvider& files,
                                                   const SourceConfig& source,
                                                   const std::optional<std::set<std::string>>& enabled);

// Every source's entries, a later source replacing (and marking `overrides`)
// an earlier one's entry of the same name, sorted by name. Sources that
// cannot be listed contribute nothing.
std::vector<Metadata> LoadCatalogue(const Config& cfg, const FileProviderPtr& scoped);

// The catalogue held in a run store: the list, or its JSON array text
// (decoding errors are returned); empty without a store or value.
platform::Result<std::vector<Metadata>> SkillsFromLocal(const core::LocalStore* store);

}  // namespace kelvar::middleware::skill_tool

#endif  // KELVAR_MIDDLEWARE_SKILL_TOOL_CATALOGUE_H_
