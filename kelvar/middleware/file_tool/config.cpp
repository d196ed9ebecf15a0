/*
 * Fills in the file tools' settings. WithDefaults takes the config by value. For each of the ten
 * names and descriptions that is empty or only whitespace, it stores a fixed fallback. The
 * provider, the secrets and any text that is not blank are returned as given.
 */
#include "kelvar/middleware/file_tool/config.h"

#include <string_view>

#include "platform/text/utf8.h"

namespace kelvar::middleware::file_tool {
namespace {

// Blankness is judged on the trimmed text, but text that is not blank is kept untrimmed: " cat "
// stays " cat ", while "  " becomes the fallback.
void DefaultText(std::string& value, std::string_view fallback) {
  if (platform::text::TrimSpace(value).empty()) value = std::string(fallback);
}

}  // namespace

Config WithDefaults(Config cfg) {
  DefaultText(cfg.read_tool_name, "file_read");
  DefaultText(cfg.write_tool_name, "file_write");
  DefaultText(cfg.edit_tool_name, "file_edit");
  DefaultText(cfg.list_tool_name, "file_list");
  DefaultText(cfg.grep_tool_name, "file_grep");
  DefaultText(cfg.read_description,
              "Read a text file from the current workspace. Only relative paths inside this workspace are allowed.");
  DefaultText(cfg.write_description,
              "Write a file inside the current workspace and overwrite existing content. Only relative paths are "
              "allowed.");
  DefaultText(cfg.edit_description,
              "Replace the first occurrence of a string in a file. Use this for targeted edits without rewriting the "
              "whole file.");
  DefaultText(cfg.list_description, "List files in a directory inside the current workspace.");
  DefaultText(cfg.grep_description, "Search for a regex pattern inside files under the current workspace.");
  return cfg;
}

}  // namespace kelvar::middleware::file_tool
