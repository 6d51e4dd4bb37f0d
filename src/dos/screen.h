// The PC's text screen: 25 rows of 40 or 80 cells, each a code page 437 byte and an attribute
// byte, plus the cursor and its shape, and marks of which rows were written when. Pure data; the
// console decides how it changes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace dos {

struct Cell {
    std::uint8_t ch = ' ';    // code page 437 character
    std::uint8_t attr = 0x07; // bits 0-3 foreground, 4-6 background, 7 blink
    bool operator==(const Cell&) const = default;
};

inline constexpr int kRows = 25;
inline constexpr int kMaxCols = 80;

// Text modes as the BIOS numbers them.
enum class Mode : std::uint8_t { BW40 = 0, C40 = 1, BW80 = 2, C80 = 3 };

// When each row was last written, for the front ends that draw only what changed. The console
// stamps a row with the next value of `stamp` each time it writes to any of its cells; a front
// end that keeps the screen it last drew, marks and all, knows the rows written since: those
// stamped later than that screen's `stamp`. So any number of front ends, each looking when it
// will, learn what changed for them, and nothing is ever cleared. `source` names the console
// whose stamps these are, so that two consoles' stamps are never compared; 0 (a screen made by
// hand) keeps none, and every row counts as written. The mode and the cursor are not stamped:
// a front end compares them itself.
struct Marks {
    std::uint64_t source = 0;
    std::uint64_t stamp = 0;                 // the last stamp given
    std::array<std::uint64_t, kRows> rows{}; // each row's last stamp
};

struct Screen {
    Mode mode = Mode::C80;
    std::array<Cell, kRows * kMaxCols> cells{}; // row-major, kMaxCols per row whatever the mode
    int cur_x = 1;                              // cursor column, from 1
    int cur_y = 1;                              // cursor row, from 1
    std::uint8_t cursor_start = 6;              // start scan line; bit 5 hides the cursor
    std::uint8_t cursor_end = 7;                // end scan line
    Marks marks;                                // last: the export compares the rest as bytes

    int cols() const { return mode == Mode::BW40 || mode == Mode::C40 ? 40 : 80; }
    bool on_screen(int x, int y) const { return x >= 1 && x <= cols() && y >= 1 && y <= kRows; }
    bool cursor_visible() const { return (cursor_start & 0x20) == 0; }

    Cell& at(int x, int y) { return cells[static_cast<std::size_t>((y - 1) * kMaxCols + (x - 1))]; }
    const Cell& at(int x, int y) const {
        return cells[static_cast<std::size_t>((y - 1) * kMaxCols + (x - 1))];
    }

    // Whether row `y` may have been written since `seen`, an earlier screen of the same
    // console: always when either keeps no marks or they are another console's.
    bool written_since(const Screen& seen, int y) const {
        return marks.source == 0 || marks.source != seen.marks.source ||
               marks.rows[static_cast<std::size_t>(y - 1)] > seen.marks.stamp;
    }

    // Whether this screen shows what `seen`, an earlier screen, showed (as == says), comparing
    // only the rows written since where both keep the same console's marks: a front end that
    // keeps the screen it last showed learns at the cost of the rows written whether a present
    // brings anything new.
    bool shows_same(const Screen& seen) const;
    // Becomes `now`, a later screen (as = does), copying only the rows written since where both
    // keep the same console's marks.
    void assign_from(const Screen& now);

    // Snapshots for tests and text front ends.
    std::string row_utf8(int y) const;  // one row of the current width, as UTF-8
    std::string text() const;           // all rows, each ended by '\n'
    std::string row_cp437(int y) const; // the raw code page 437 bytes of a row
    // What is shown: the mode, the cells and the cursor; the marks are left out, so that the
    // same screen from two consoles, or written over with what it held, is the same.
    bool operator==(const Screen& o) const {
        return mode == o.mode && cells == o.cells && cur_x == o.cur_x && cur_y == o.cur_y &&
               cursor_start == o.cursor_start && cursor_end == o.cursor_end;
    }
};

} // namespace dos
