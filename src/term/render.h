// What a cell of the PC screen becomes on a terminal: its glyphs (a pair of terminal columns
// per cell in the 40-column mode without wide lines), its colours in the terminal's numbering,
// and the screen as plain text.
#pragma once

#include <cstdint>
#include <string>

#include "dos/screen.h"
#include "term/glyph_set.h"

namespace term {

// A 40-column cell takes two terminal columns where the terminal has no wide lines. Each glyph
// is drawn there as a wide glyph would look that cannot be centred: box pieces keep their arms
// joined across the pair, blocks and shades cover it, the half blocks keep their half, and text
// stands in the first column with a blank after it.
enum class Pair : std::uint8_t {
    Text,  // the glyph, then a blank
    Right, // the glyph, then its horizontal stroke running on (─ or ═): ─ ┌ ├ ┼ ╔ ...
    Left,  // the stroke of its left arm, then the glyph: ┐ ┘ ┤ ╗ ╝ ╣ ...
    Fill,  // the glyph in both columns: ░ ▒ ▓ █ ▄ ▀
    LeftHalf,  // ▌: a full block, then a blank
    RightHalf, // ▐: a blank, then a full block
    Vertical,  // │ ║: in the half that faces what it borders (pair_codes)
};
Pair pair_kind(std::uint8_t ch);

// Whether a cell shows anything: every code but the blanks 0, 32 and 255.
bool drawn(std::uint8_t ch);

// The code page 437 characters of the two terminal columns of a cell. A vertical line stands
// in the first column when the cell on its right is drawn, in the second when only the cell on
// its left is; with neither, in the half of the cell nearer the screen's edge (`right_half`:
// the cell is in the screen's right half), so that a frame keeps its place when the cells
// inside it are blanked. A neighbour off the screen counts as blank.
struct PairCodes {
    std::uint8_t first = ' ';
    std::uint8_t second = ' ';
    bool operator==(const PairCodes&) const = default;
};
PairCodes pair_codes(std::uint8_t ch, bool left_drawn, bool right_drawn, bool right_half);
// The same for the cell (x, y) of a 40-column screen, its neighbours looked at.
PairCodes pair_codes(const dos::Screen& screen, int x, int y);

// The cell a pair of terminal columns shows: the inverse of pair_codes, for reading a
// terminal's picture back into cells.
std::uint8_t unpair(std::uint8_t first, std::uint8_t second);

// The terminal glyph of a code page 437 character: Unicode, or its ASCII stand-in.
char32_t glyph(std::uint8_t ch, bool ascii);

// The terminal glyphs of one cell: `second` is only used for a pair.
struct CellGlyphs {
    char32_t first = U' ';
    char32_t second = U' ';
    bool operator==(const CellGlyphs&) const = default;
};
// The glyphs of cell (x, y): a pair on a 40-column screen, else one glyph.
CellGlyphs cell_glyphs(const dos::Screen& screen, int x, int y, bool ascii);
CellGlyphs cell_glyphs(const dos::Screen& screen, int x, int y, const GlyphSet& glyphs);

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
std::string screen_text(const dos::Screen& screen, const GlyphSet& glyphs);

// The rows of the terminal the PC screen needs: all 25 of its rows, or 24 with one given up.
inline constexpr int kLeastRows = dos::kRows - 1;

// On a terminal of 24 rows, the row of the PC screen (1 to 25) that is not shown: of the top
// row, the bottom row and the row above the bottom one (the bottom row then drawn in its
// place), the one whose loss hides least. A row loses a cell for every glyph it shows that
// is not a frame line (a blank or a box-drawing piece of codes 179 to 218 loses nothing); a
// row holding the visible cursor is never given up. On a tie the top row goes first, then the
// bottom one. So the title gives up whichever edge row holds fewer stars, the options and
// farewell screens their empty top row, and the playfield its frame's top line, keeping the
// field, the status line and the score.
int row_given_up(const dos::Screen& screen);

// Where the terminal shows the rows of the PC screen when row `gone` (1 to 25, or 0 for none)
// is given up: row `y` (1 to 25) at this many rows below the first shown one, or -1 for the
// row given up.
inline int shown_row(int y, int gone) {
    if (gone <= 0 || y < gone) return y - 1;
    return y == gone ? -1 : y - 2;
}

// The note shown while the terminal is too small for the PC screen: lines apart by '\n', each
// shown centred on a row of its own.
std::string too_small_message(int width, int height);

} // namespace term
