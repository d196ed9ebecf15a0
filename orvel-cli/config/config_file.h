// -----------------------------------------------------------------------------
// File: config_file.h
// -----------------------------------------------------------------------------
//
// config.json: the Store as JSON, indented by two spaces, record members in
// declared order, map keys in byte order, empty members left out. A missing
// file means the defaults of MakeStore(); a file is decoded over those
// defaults, so fields it lacks keep their default values.
//
// The file is replaced atomically (a temporary file renamed over it) and is
// always left with mode 0600 in a directory created with mode 0700. A
// config.json that is a symbolic link (into a dotfiles folder, as GNU stow
// makes it) stays one: the file it leads to is replaced, by a temporary
// beside that file, and tightened to 0600 (ReplaceStateFile, state_file.h).
//
// Example:
//
//   auto store = config::Load("");              // ~/.orvel-cli/config.json
//   if (!store.ok()) return store.error();      // "读取配置失败: ..." / "解析配置失败: ..."
//   store->user = {"7", "ann"};
//   PLATFORM_RETURN_IF_ERROR(config::Save("", *store));
//
//   auto saved = config::Update("", [&](Store& s) { s.user = {"7", "ann"}; return platform::OkStatus(); });

#ifndef ORVEL_CLI_CONFIG_CONFIG_FILE_H_
#define ORVEL_CLI_CONFIG_CONFIG_FILE_H_

#include <functional>
#include <string>

#include "orvel-cli/config/store.h"
#include "platform/result.h"

namespace orvel::config {

// <home>/.orvel-cli/config.json, or the literal "$HOME/.orvel-cli/config.json"
// when the home directory is unknown.
std::string DefaultConfigPath();

// Reads and normalises the store at `path` (empty: DefaultConfigPath()).
// A missing file gives MakeStore(), normalised; nothing is written.
// Errors: "读取配置失败: <cause>", "解析配置失败: <cause>".
platform::Result<Store> Load(const std::string& path);

// Normalises `store` (the caller's copy changes) and writes it to `path`
// (empty: DefaultConfigPath()). Errors: "创建配置目录失败: <cause>",
// "写入配置失败: <cause>" (links that loop or lead to a folder among them);
// the old file is untouched on failure.
platform::Status Save(const std::string& path, Store& store);

// A read-modify-write of the store at `path` (empty: DefaultConfigPath())
// under the state files' lock on "<path>.lock" (state_lock.h), so that two commands changing the
// file at once never lose each other's change: Load, `change` (its error is
// returned and nothing is written), Save. Returns the store as saved
// (normalised). Errors: Load's and Save's, "锁定配置失败: <cause>".
platform::Result<Store> Update(const std::string& path, const std::function<platform::Status(Store&)>& change);

// The file content for `store` as Save writes it (no trailing newline).
std::string Encode(const Store& store);

// Decodes file content over the defaults of MakeStore() (not normalised).
platform::Result<Store> Decode(std::string_view content);

}  // namespace orvel::config

#endif  // ORVEL_CLI_CONFIG_CONFIG_FILE_H_
