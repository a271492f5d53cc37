#pragma once
// Code page 437: the PC character set of the screen cells, and its mapping
// to and from Unicode.

#include <cstdint>
#include <optional>
#include <string>

namespace protocol {

// The Unicode code point shown for a cell code, glyphs 0-31 and 127 included
// (0 shows as a blank).
char32_t cp437ToUnicode(std::uint8_t code);
// The cell code of a Unicode character, when code page 437 has it. Code
// points below 128 map to themselves.
std::optional<std::uint8_t> unicodeToCp437(char32_t codePoint);

// Appends the UTF-8 form of a code point.
void appendUtf8(char32_t c, std::string& out);

}  // namespace protocol
