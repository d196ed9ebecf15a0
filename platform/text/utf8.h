// -----------------------------------------------------------------------------
// File: utf8.h
// -----------------------------------------------------------------------------
//
// Text helpers over UTF-8 strings: Unicode white-space trimming, lossy
// decoding, truncation that never splits a character, and NFC/NFD.
//
// Validity follows the Unicode standard: overlong forms, surrogates
// (U+D800-U+DFFF) and code points above U+10FFFF are invalid.
//
// Example:
//
//   std::string_view name = TrimSpace("\u3000 report.txt\n");  // "report.txt"
//   std::string shown = ToValidUtf8(bytes_from_a_process);
//   std::string_view head = TruncateBytes(shown, 4096);         // whole characters only
//
// Functions returning std::string_view return a view into their argument; the
// caller keeps the argument alive. All functions are pure and thread-safe.

#ifndef PLATFORM_TEXT_UTF8_H_
#define PLATFORM_TEXT_UTF8_H_

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace platform::text {

// True for the code points with Unicode's White_Space property: \t \n \v
// \f \r, space, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000.
bool IsSpace(char32_t c);

// Removes leading and trailing Unicode white space (IsSpace). Invalid bytes
// are not white space and stop the trimming.
std::string_view TrimSpace(std::string_view s);
// TrimSpace as a string of its own.
std::string Trimmed(std::string_view s);

// The first of `values` that is not blank, trimmed; "" when every value is
// blank.
std::string FirstNonEmpty(std::initializer_list<std::string_view> values);

// Removes leading and trailing characters of `chars` (bytes, ASCII).
std::string_view TrimChars(std::string_view s, std::string_view chars);

// `s` without the trailing characters of `chars` (bytes, ASCII).
std::string_view TrimTrailingChars(std::string_view s, std::string_view chars);

// `s` without any trailing "/" (a base URL before a path is appended).
std::string TrimTrailingSlashes(std::string_view s);

// True when `s` is valid UTF-8.
bool IsValidUtf8(std::string_view s);

// `s` with every invalid UTF-8 sequence replaced by U+FFFD (one replacement per
// maximal invalid subpart, as the Unicode standard recommends): "\xE2\x82" is
// one U+FFFD, "\xC0\xAF" two. Valid text is returned unchanged.
std::string ToValidUtf8(std::string_view s);

// Decodes the character at `s[*pos]` and advances *pos; returns U+FFFD for an
// invalid byte (advancing by one). At or past the end it returns U+FFFD and
// leaves *pos alone.
char32_t DecodeRune(std::string_view s, size_t* pos);

// Appends the UTF-8 form of `c`; a surrogate or a value above U+10FFFF is
// appended as U+FFFD.
void AppendRune(std::string* out, char32_t c);

// The number of characters (code points) in `s`; invalid bytes count one each.
size_t RuneCount(std::string_view s);

// The longest prefix of `s` of at most `max_bytes` bytes that does not end
// inside a character. Invalid bytes count as characters of one byte.
std::string_view TruncateBytes(std::string_view s, size_t max_bytes);

// How many bytes at the end of `s` begin a UTF-8 character that is not
// complete yet (the first one to three bytes of a valid sequence); 0 when
// `s` ends on a character boundary or in bytes no continuation could make
// valid. Output that arrives in pieces keeps such a tail until the rest comes.
size_t IncompleteUtf8Tail(std::string_view s);

// The first `max_runes` characters of `s` (all of `s` when it has fewer),
// counted as RuneCount does.
std::string_view TruncateRunes(std::string_view s, size_t max_runes);

// Unicode normalisation forms C and D; invalid UTF-8 is returned unchanged.
std::string ToNfc(std::string_view s);
std::string ToNfd(std::string_view s);

// `s` with every character mapped to its simple Unicode lower-case form;
// invalid bytes become U+FFFD.
std::string ToLower(std::string_view s);

// ASCII lower/upper case (other bytes unchanged), and ASCII-case-insensitive
// comparison.
std::string AsciiLower(std::string_view s);
std::string AsciiUpper(std::string_view s);
bool EqualFoldAscii(std::string_view a, std::string_view b);

}  // namespace platform::text

#endif  // PLATFORM_TEXT_UTF8_H_
