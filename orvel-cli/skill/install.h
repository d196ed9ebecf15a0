// -----------------------------------------------------------------------------
// File: install.h
// -----------------------------------------------------------------------------
//
// Installing the skill bundle into an agent tool's folder below a base
// directory (a project or the user's home), removing it again, and telling
// where it is installed.
//
// Install replaces the whole install folder: whatever was there before (an
// earlier install, its known-data sections, files a user added) is gone.
// Files get mode 0644, the wrapper scripts (".sh") 0755, folders 0755.
//
// The replacement is all or nothing (platform/fs/staged_folder.h): the new
// bundle is written into a hidden folder beside the install folder
// (".orvel-cli.new-XXXXXX") and swapped in whole, so a run killed at any
// moment leaves the former install, known-data sections and all, or the new
// one, complete. Uninstall takes the folder away in one step the same way.
// Install, Uninstall and List first clear up what killed runs left beside
// the folder, so a half-written bundle is never counted as installed.
//
// All three look at each tool's folder through InstallSite::Find
// (install_site.h), as the update_skill commands do: in the home, links up
// to the tool's skill folder are followed; a link where none is followed
// (in a project, anywhere from the project folder down) fails the tool with
// the coded refusal, before anything is written, removed or counted. One
// tool's failure is that tool's: Install, Uninstall and List go through every
// tool all the same and tell each failure with its tool.
//
// A person's link at the skill folder stays: install replaces the folder it
// leads to, uninstall leaves that folder empty.
//
// Example:
//
//   auto done = skill::Install(SkillBaseAt(cwd, home), "all");   // 18 tools
//   if (!done.ok()) return done.error();               // "base dir is required"
//   for (const auto& r : *done) out << r.path << (r.error ? r.error->text() : "") << "\n";
//
// Runs in one parent folder take turns: each holds a lock on that folder
// (never a lock file) while it works there; List does not wait for it.

#ifndef ORVEL_CLI_SKILL_INSTALL_H_
#define ORVEL_CLI_SKILL_INSTALL_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvel-cli/skill/install_site.h"
#include "orvel-cli/skill/platform.h"
#include "platform/result.h"

namespace orvel::skill {

struct InstallResult {
  Platform platform;
  std::string path;                        // the install folder
  std::optional<platform::Error> error{};  // why it was not installed
};

struct UninstallResult {
  Platform platform;
  std::string path;                        // the install folder
  bool removed = false;                    // something was there and is gone
  std::optional<platform::Error> error{};  // why it could not be looked at or removed
};

struct Status {
  Platform platform;
  std::string path;  // the install folder (not the entry file)
  bool installed = false;
  std::optional<platform::Error> error{};  // why its state is unknown (a refused link)
};

// Installs for every platform of PlatformsFor(ai), in order. A blank base is
// "base dir is required"; an unknown type "unsupported ai type \"x\"". A
// platform that fails carries its error (the coded errors of
// install_site.h, "load assets <type>: ...", a write's) and the others are
// installed all the same.
platform::Result<std::vector<InstallResult>> Install(const SkillBase& base, std::string_view ai);

// Removes the install folder of every platform of PlatformsFor(ai), in
// order; a missing folder is no error. Errors as Install's; a platform that
// fails (the link refusal, a looping link of the home) carries its error and
// the others are removed all the same.
platform::Result<std::vector<UninstallResult>> Uninstall(const SkillBase& base, std::string_view ai);

// The state of all 18 platforms in table order: installed as
// InstallSite::Find says (anything at the entry file's path, after the
// clean-up above). A platform Find fails for (the link refusal, a looping
// link), or that is not installed and that Install would refuse (a link of
// the home that leads nowhere, a file where a folder belongs,
// InstallSite::CheckWayToMake), carries that error and counts as not
// installed; only a blank base fails the list.
platform::Result<std::vector<Status>> List(const SkillBase& base);

// The path inside an install folder for a bundle path: the root "SKILL.md"
// becomes the platform's entry file; every other path stays.
std::string InstallAssetPath(const Platform& platform, std::string_view rel);

}  // namespace orvel::skill

#endif  // ORVEL_CLI_SKILL_INSTALL_H_
