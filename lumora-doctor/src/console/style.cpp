/*
 * Wraps text in ANSI SGR sequences and decides from the environment and standard output whether
 * styles are wanted.
 */
#include "lumora-doctor/src/console/style.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace lumora_doctor::console {

std::string Styler::Paint(std::string_view text, std::initializer_list<std::string_view> styles) const {
  // Disabled or no styles: the text comes back unchanged, never with an empty sequence around it.
  if (!enabled_ || styles.size() == 0) return std::string(text);
  std::string out = "\x1b[";
  bool first = true;
  for (std::string_view style : styles) {
    if (!first) out += ';';
    out += style;
    first = false;
  }
  out += 'm';
  out += text;
  out += "\x1b[0m";
  return out;
}

bool StylesWantedOnStdout() {
  auto env = [](const char* name) -> std::string {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
  };
  // Precedence: a non-empty NO_COLOR, then CLICOLOR_FORCE set to anything but "0" (even empty),
  // then CLICOLOR of "0", then a terminal whose TERM is not "dumb".
  if (!env("NO_COLOR").empty()) return false;
  const char* force = std::getenv("CLICOLOR_FORCE");
  if (force != nullptr && std::string(force) != "0") return true;
  if (env("CLICOLOR") == "0") return false;
  return isatty(STDOUT_FILENO) == 1 && env("TERM") != "dumb";
}

}  // namespace lumora_doctor::console
