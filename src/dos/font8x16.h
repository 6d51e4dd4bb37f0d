// The 8x16 bitmap font of code page 437, the glyphs a VGA card shows in its 400-line text modes.
#pragma once

#include <cstdint>
#include <span>

namespace dos {

// 256 glyphs of 16 bytes: the glyph of code c is bytes 16c..16c+15, byte i is pixel row i from
// the top, bit 7 (0x80) is the leftmost pixel, a set bit is ink.
//
// Made from the 8x8 font (font8x8.h) by fixed rules, so the two faces are one design: text and
// pictures stand on rows 2 to 14, capitals 11 rows high, the small glyph's rows shown once or
// twice, horizontal bars one pixel thin; box pieces, blocks and shades are drawn for the taller
// cell (thin lines meeting at the cell's edges); a few glyphs are drawn by hand where the rules
// look poor (font8x16.cpp).
std::span<const std::uint8_t, 4096> font8x16();

} // namespace dos
