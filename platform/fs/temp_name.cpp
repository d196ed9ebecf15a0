/*
 * Matches a folder entry's name against a temporary's prefix followed by a six-character
 * alphanumeric suffix.
 */
#include "platform/fs/temp_name.h"

#include <algorithm>
#include <cctype>

namespace platform::fs {

bool IsTempName(std::string_view name, std::string_view prefix) {
  // A suffix of any other length is rejected before its characters are looked at.
  if (name.size() != prefix.size() + kTempSuffixSize || !name.starts_with(prefix)) return false;
  const std::string_view suffix = name.substr(prefix.size());
  return std::all_of(suffix.begin(), suffix.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

}  // namespace platform::fs
