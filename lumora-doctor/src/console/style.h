// -----------------------------------------------------------------------------
// File: style.h
// -----------------------------------------------------------------------------
//
// Terminal text styles. A Styler either wraps each piece in an ANSI SGR
// sequence (ESC "[" parameters "m") followed by a reset, or returns it as it
// is; whether styles are wanted on standard output follows the usual
// terminal conventions (see StylesWantedOnStdout).
//
// Example:
//
//   Styler style(StylesWantedOnStdout());
//   console.PrintAndLog(style.Paint("[PASS]", {kBold, kGreen}) + " " + id);

#ifndef LUMORA_DOCTOR_SRC_CONSOLE_STYLE_H_
#define LUMORA_DOCTOR_SRC_CONSOLE_STYLE_H_

#include <initializer_list>
#include <string>
#include <string_view>

namespace lumora_doctor::console {

// SGR parameters of the styles the doctor uses.
inline constexpr std::string_view kBold = "1";
inline constexpr std::string_view kDim = "2";
inline constexpr std::string_view kRed = "31";
inline constexpr std::string_view kGreen = "32";
inline constexpr std::string_view kYellow = "33";
inline constexpr std::string_view kCyan = "36";

class Styler {
 public:
  explicit Styler(bool enabled) : enabled_(enabled) {}

  // `text` styled with all of `styles` and followed by a reset; `text`
  // unchanged when styles are off or `styles` is empty.
  std::string Paint(std::string_view text, std::initializer_list<std::string_view> styles) const;

 private:
  bool enabled_;
};

// True when styled output is wanted on standard output: NO_COLOR set (not
// empty) or CLICOLOR=0 turn styles off, CLICOLOR_FORCE set to anything but
// "0" turns them on, and otherwise they are on when standard output is a
// terminal whose TERM is not "dumb".
bool StylesWantedOnStdout();

}  // namespace lumora_doctor::console

#endif  // LUMORA_DOCTOR_SRC_CONSOLE_STYLE_H_
