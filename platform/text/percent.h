// -----------------------------------------------------------------------------
// File: percent.h
// -----------------------------------------------------------------------------
//
// Percent-decoding of free text, lenient as browsers are: a "%" that starts
// no escape is kept. (platform::http::Unescape is the strict decoder, for
// text that must be a valid part of a URL.)
//
// Example:
//
//   DecodePercent("a%2Fb%zz");        // "a/b%zz"
//   DecodePercent("a+b%2B", true);    // "a b+"

#ifndef PLATFORM_TEXT_PERCENT_H_
#define PLATFORM_TEXT_PERCENT_H_

#include <string>
#include <string_view>

namespace platform::text {

// `text` with every "%XX" (two hexadecimal digits, either case) decoded to
// its byte, and "+" read as a blank when `plus_as_space`. A "%" that starts
// no such escape is kept as it is. One level only: "%252F" becomes "%2F".
std::string DecodePercent(std::string_view text, bool plus_as_space = false);

}  // namespace platform::text

#endif  // PLATFORM_TEXT_PERCENT_H_
