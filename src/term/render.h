// What a cell of the PC screen becomes on a terminal: its glyphs (two terminal columns per cell
// in the 40-column mode), its colours in the terminal's numbering, and the screen as plain text.
#pragma once

#include <cstdint>
#include <string>

#include "dos/screen.h"

namespace term {

// The code page 437 character for the second terminal column of a 40-column cell: the
// continuation of a horizontal stroke (─ or ═) for pieces with an arm to the right, the block
// or shade itself for blocks and shades, otherwise a blank.
std::uint8_t second_column(std::uint8_t ch);

// The terminal glyphs of one cell: `second` is only used in the 40-column mode.
struct CellGlyphs {
    char32_t first = U' ';
    char32_t second = U' ';
    bool operator==(const CellGlyphs&) const = default;
};
CellGlyphs cell_glyphs(std::uint8_t ch, bool ascii);

// A DOS colour number (0 black, 1 blue, ... 7 light grey, 8 to 15 bright) in the ANSI order
// of terminal colours (0 black, 1 red, 2 green, 3 yellow, 4 blue, ...).
int dos_to_ansi(int dos_color);

// How an attribute is shown on a terminal with `colors` colours.
struct CellStyle {
    int fg = -1;          // terminal colour, -1 for none (a terminal without colours)
    int bg = -1;          // terminal colour, -1 for none
    bool bold = false;    // stands in for the bright foreground with fewer than 16 colours
    bool blink = false;   // attribute bit 7
    bool reverse = false; // stands in for a background on a terminal without colours
    bool operator==(const CellStyle&) const = default;
};
CellStyle cell_style(std::uint8_t attr, int colors);

// The screen as lines of plain text (UTF-8, or ASCII stand-ins), as it is left on the terminal
// when the program ends: trailing blanks trimmed, trailing empty rows dropped.
std::string screen_text(const dos::Screen& screen, bool ascii);

// The note shown while the terminal is too small for the PC screen.
std::string too_small_message(int width, int height);

} // namespace term
