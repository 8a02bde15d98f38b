// Paths travel through the kit as UTF-8. Windows names files in UTF-16, so
// its programs turn their arguments into UTF-8 and every path back into
// UTF-16 for the wide file functions; these are the two conversions, and
// the check of UTF-8 that both they and the escaping of messages use.
#pragma once

#include <cstddef>
#include <string>

namespace kit {

// The length of the valid UTF-8 sequence at text[at], 1 to 4, or 0 when the
// byte there does not begin one. Valid is the shortest form of a code point
// up to U+10FFFF that is not a surrogate (RFC 3629).
size_t utf8_sequence_length(const std::string& text, size_t at);

// Whether all of text is valid UTF-8.
bool is_utf8(const std::string& text);

// UTF-16 as UTF-8. A surrogate without its partner, which Windows allows in
// names, becomes the three bytes that would encode it (as WTF-8 does), so
// that utf16_of gives it back; messages show those bytes as escapes.
std::string utf8_of(const char16_t* text, size_t length);
std::string utf8_of(const std::u16string& text);

// UTF-8, with such lone surrogates, as UTF-16; a byte that begins no
// sequence becomes U+FFFD.
std::u16string utf16_of(const std::string& text);

#ifdef _WIN32
// The same as wide strings of Windows, whose wchar_t is 16 bits.
std::wstring wide_of(const std::string& text);
// Text in the system's ANSI code page, as Windows reads a narrow name, as
// UTF-8.
std::string utf8_of_ansi(const std::string& text);
#endif

} // namespace kit
