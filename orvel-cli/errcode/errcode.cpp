/*
 * Builds coded errors, whose text is "[CODE] message", and finds codes along an error's chain of
 * causes. FirstCodeWhere walks from the error itself through each cause() and returns the first
 * code a predicate accepts. FirstCode and HasCode accept only kCodedErrorCodes. ShownCode also
 * accepts the not-found codes, and CodeFirst uses it to move a leading context behind the code the
 * text shows.
 */
#include "orvel-cli/errcode/errcode.h"

#include <algorithm>

namespace orvel::errcode {
namespace {

// A linear search, which is enough for lists of 18 and 4 codes.
template <size_t N>
bool IsOneOf(std::string_view code, const std::array<Code, N>& codes) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// The code of the first error along the chain whose code `counts`.
template <typename Counts>
std::optional<std::string> FirstCodeWhere(const platform::Error& error, Counts counts) {
  // The walk ends when cause() returns nullptr, so an error without causes is checked alone.
  for (const platform::Error* e = &error; e != nullptr; e = e->cause()) {
    if (counts(e->code())) return e->code();
  }
  return std::nullopt;
}

// The code a reader sees first in the text: that of the first coded or
// not-found error along the chain.
std::optional<std::string> ShownCode(const platform::Error& error) {
  return FirstCodeWhere(
      error, [](std::string_view code) { return IsOneOf(code, kCodedErrorCodes) || IsOneOf(code, kNotFoundCodes); });
}

std::string Bracketed(Code code, std::string_view message) {
  std::string text = "[";
  text += code;
  text += "] ";
  text += message;
  return text;
}

}  // namespace

// The code goes into the text and is also given as the error's own code, so both Is and FirstCode
// can see it.
platform::Error Make(Code code, std::string_view message) { return platform::Error(Bracketed(code, message), code); }

platform::Error Make(Code code, std::string_view message, platform::Error cause) {
  // The cause stays in the chain, so codes inside it are still found by the walk above.
  return platform::Wrap(Bracketed(code, message), std::move(cause), code);
}

std::optional<std::string> FirstCode(const platform::Error& error) {
  return FirstCodeWhere(error, [](std::string_view code) { return IsOneOf(code, kCodedErrorCodes); });
}

bool HasCode(const platform::Error& error, Code code) {
  auto first = FirstCode(error);
  return first.has_value() && *first == code;
}

// Trace: for "list claude: [IO_WRITE_FAILED] x" the marker "[IO_WRITE_FAILED] " is found at 11.
// context_end is 13, so the result is the marker plus "list claude: " plus "x".
std::string CodeFirst(const platform::Error& error, std::string_view text) {
  auto code = ShownCode(error);
  if (!code.has_value()) return std::string(text);
  // An empty message leaves the marker as "[CODE] ", with its trailing blank.
  const std::string marker = Bracketed(*code, "");
  if (text.substr(0, marker.size()) == marker) return std::string(text);
  // A context joins its cause with ": " (platform::Wrap).
  const size_t at = text.find(": " + marker);
  // If the code is not preceded by ": ", for example because masking changed the text, the text is
  // returned as it is.
  if (at == std::string_view::npos) return std::string(text);
  const size_t context_end = at + 2;
  std::string out = marker;
  out += text.substr(0, context_end);
  out += text.substr(context_end + marker.size());
  return out;
}

platform::Error CloudNotFound(std::string_view name) {
  // Built without Make, with a code from kNotFoundCodes, so FirstCode passes over it while Is
  // still matches.
  return platform::Error(Bracketed(kCfgCloudNotFound, "cloud 不存在: " + std::string(name)), kCfgCloudNotFound);
}

platform::Error EnvNotFound(std::string_view name) {
  return platform::Error(Bracketed(kCfgEnvNotFound, "env 不存在: " + std::string(name)), kCfgEnvNotFound);
}

platform::Error MerchantNotFound(std::string_view id) {
  return platform::Error(Bracketed(kCfgMerchantNotFound, "merchant 不存在: " + std::string(id)), kCfgMerchantNotFound);
}

platform::Error ProjectNotFound(std::string_view id) {
  return platform::Error(Bracketed(kCfgProjectNotFound, "project 不存在: " + std::string(id)), kCfgProjectNotFound);
}

}  // namespace orvel::errcode
