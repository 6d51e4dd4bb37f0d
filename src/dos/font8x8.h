// The 8x8 bitmap font for codes 0..127, laid out as the PC BIOS keeps its graphics font.
#pragma once

#include <cstdint>
#include <span>

namespace dos {

// 128 glyphs of 8 bytes: the glyph of code c is bytes 8c..8c+7, byte i is pixel row i from the
// top, bit 7 (0x80) is the leftmost pixel, a set bit is ink. The bitmaps are drawn in
// font8x8.cpp; the game enlarges them for its banner, one cell per pixel.
std::span<const std::uint8_t, 1024> font8x8();

} // namespace dos
