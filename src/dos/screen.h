// The PC's text screen: 25 rows of 40 or 80 cells, each a code page 437 byte and an attribute
// byte, plus the cursor and its shape. Pure data; the console decides how it changes.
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

struct Screen {
    Mode mode = Mode::C80;
    std::array<Cell, kRows * kMaxCols> cells{}; // row-major, kMaxCols per row whatever the mode
    int cur_x = 1;                              // cursor column, from 1
    int cur_y = 1;                              // cursor row, from 1
    std::uint8_t cursor_start = 6;              // start scan line; bit 5 hides the cursor
    std::uint8_t cursor_end = 7;                // end scan line

    int cols() const { return mode == Mode::BW40 || mode == Mode::C40 ? 40 : 80; }
    bool on_screen(int x, int y) const { return x >= 1 && x <= cols() && y >= 1 && y <= kRows; }
    bool cursor_visible() const { return (cursor_start & 0x20) == 0; }

    Cell& at(int x, int y) { return cells[static_cast<std::size_t>((y - 1) * kMaxCols + (x - 1))]; }
    const Cell& at(int x, int y) const {
        return cells[static_cast<std::size_t>((y - 1) * kMaxCols + (x - 1))];
    }

    // Snapshots for tests and text front ends.
    std::string row_utf8(int y) const;  // one row of the current width, as UTF-8
    std::string text() const;           // all rows, each ended by '\n'
    std::string row_cp437(int y) const; // the raw code page 437 bytes of a row
    bool operator==(const Screen&) const = default;
};

} // namespace dos
