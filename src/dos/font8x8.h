// The 8x8 bitmap font of code page 437, laid out as the PC BIOS keeps its graphics font.
#pragma once

#include <cstdint>
#include <span>

namespace dos {

// 256 glyphs of 8 bytes: the glyph of code c is bytes 8c..8c+7, byte i is pixel row i from the
// top, bit 7 (0x80) is the leftmost pixel, a set bit is ink. The bitmaps are drawn in
// font8x8.cpp; the pixel renderer draws every code with them.
std::span<const std::uint8_t, 2048> font8x8_full();

// The first 128 glyphs alone, codes 0..127: the part of the table the PC held in ROM at
// F000:FA6E, which the game enlarges for its banner, one cell per pixel.
std::span<const std::uint8_t, 1024> font8x8();

} // namespace dos
