// Code page 437, the PC's character set: each byte as a Unicode codepoint (with the graphic
// symbols the PC shows for codes 1 to 31), the reverse for typed characters, and ASCII stand-ins.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dos {

// The glyph the PC shows for a byte. Code 0 is a blank (U+0020), 1..31 are the graphic symbols
// (☺ ☻ ♥ ...), 127 is ⌂, 255 is a no-break space.
char32_t cp437_to_unicode(std::uint8_t code);

// The byte that shows `cp`, for characters typed on a Unicode keyboard. ASCII 32..126 map to
// themselves; U+0020 gives 32, never 0. Controls (U+0000..U+001F, U+007F) and codepoints outside
// the table give nothing: keyboard controls are decoded elsewhere.
std::optional<std::uint8_t> unicode_to_cp437(char32_t cp);

// UTF-8 bytes of a codepoint; surrogates and values past U+10FFFF become U+FFFD.
std::string utf8_encode(char32_t cp);

// UTF-8 bytes of the glyph the PC shows for a byte.
std::string cp437_to_utf8(std::uint8_t code);

// A printable ASCII character (32..126) that stands in for the glyph on terminals without UTF-8.
char cp437_to_ascii(std::uint8_t code);

} // namespace dos
