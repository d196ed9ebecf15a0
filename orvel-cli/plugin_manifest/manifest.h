// -----------------------------------------------------------------------------
// File: manifest.h
// -----------------------------------------------------------------------------
//
// The plugin manifest that the desktop host reads to offer orvel-cli's
// commands as MCP tools: fixed plugin metadata, an exec backend that runs
// orvel-cli, and one tool per runnable command of the live command tree,
// with a JSON-schema input built from the command's flags and an exec recipe
// that says which sub-command to run and how inputs become flags. A fixed
// rule table hides commands and flags, forces flags, marks inputs required
// and runs a command in the background.
//
// Because the manifest is built from the tree on every call, it always
// describes the executable that prints it; new command groups appear in it
// without any change here.
//
// Example:
//
//   auto root = commands::MakeRootCommand();
//   nlohmann::ordered_json m = plugin_manifest::BuildManifest(*root);
//   PLATFORM_RETURN_IF_ERROR(plugin_manifest::WriteManifest(out, m, /*compact=*/false));
//
// Pure functions over a tree the caller owns; thread-safe when the tree is
// not changed meanwhile.

#ifndef ORVEL_CLI_PLUGIN_MANIFEST_MANIFEST_H_
#define ORVEL_CLI_PLUGIN_MANIFEST_MANIFEST_H_

#include <iosfwd>

#include <nlohmann/json.hpp>

#include "orvel-cli/command/command.h"
#include "platform/result.h"

namespace orvel::plugin_manifest {

// The domain whose requests bypass the desktop host's proxy.
inline constexpr const char* kBypassHost = "orvel-aws.example";

// The manifest for the tree below `root` (tools sorted by name).
nlohmann::ordered_json BuildManifest(const command::Command& root);

// The manifest as JSON (one line when `compact`, else indented by two
// spaces), then a line feed. Fails only when the stream does.
platform::Status WriteManifest(std::ostream& out, const nlohmann::ordered_json& manifest, bool compact);

}  // namespace orvel::plugin_manifest

#endif  // ORVEL_CLI_PLUGIN_MANIFEST_MANIFEST_H_
