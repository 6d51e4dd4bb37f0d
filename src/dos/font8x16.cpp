// The 8x16 font of all 256 codes: the 8x8 font's glyphs set into the taller cell by fixed rules,
// box pieces, blocks and shades drawn for it, and the glyphs that the rules draw poorly by hand.
#include "dos/font8x16.h"

#include <array>
#include <cstddef>
#include <utility>

#include "dos/font8x8_table.h"

namespace dos {

namespace {

constexpr int kTall = 16;
using Tall = std::array<std::uint8_t, kTall>;

// ---------------------------------------------------------------- text and pictures

constexpr bool small_ink(int code, int row, int col) {
    if (row < 0 || row > 7 || col < 0 || col > 7) return false;
    const auto& small = font8x8_table::kFont;
    return (small[static_cast<std::size_t>(code * 8 + row)] >> (7 - col)) & 1;
}

// The rows of the tall glyph that show each row of the small one, first and last.
constexpr std::array<std::pair<int, int>, 8> kTextRows = {
    {{2, 2}, {3, 4}, {5, 6}, {7, 7}, {8, 9}, {10, 11}, {12, 12}, {13, 14}}};

constexpr void set(Tall& g, int row, int col) {
    g[static_cast<std::size_t>(row)] |= static_cast<std::uint8_t>(0x80 >> col);
}

// Ink pixels in a row, side by side, through (row, col) of the small glyph.
constexpr int run_across(int code, int row, int col) {
    int from = col, to = col;
    while (small_ink(code, row, from - 1)) --from;
    while (small_ink(code, row, to + 1)) ++to;
    return to - from + 1;
}

// Text and pictures. Each row of the small glyph shows on one or two rows of the tall one:
// the cap line, the middle row and the baseline (rows 0, 3 and 6, where the small font's bars
// lie) once, the rows between and the descender twice, so that capitals stand 11 rows high on
// rows 2 to 12 with descenders to row 14, and the rows 0, 1 and 15 part the lines of text. A pixel
// of a horizontal bar (three or more across, nothing above or below it) on a doubled row is
// drawn once, so bars stay one pixel thin while stems and diagonals keep their weight: on the
// upper of the two rows in the top half of the glyph, on the lower one below.
constexpr Tall text_glyph(int code) {
    Tall g{};
    for (int row = 0; row < 8; ++row) {
        const auto [first, last] = kTextRows[static_cast<std::size_t>(row)];
        for (int col = 0; col < 8; ++col) {
            if (!small_ink(code, row, col)) continue;
            const bool bar = !small_ink(code, row - 1, col) && !small_ink(code, row + 1, col) &&
                             run_across(code, row, col) >= 3;
            if (!bar || row < 3) set(g, first, col);
            if (!bar || row >= 3) set(g, last, col);
        }
    }
    return g;
}

// A glyph that fills its cell (the inverse dots, the integral's halves that join): every row of
// the small glyph twice, from the top edge to the bottom edge.
constexpr Tall stretched_glyph(int code) {
    Tall g{};
    for (int row = 0; row < kTall; ++row) {
        g[static_cast<std::size_t>(row)] =
            font8x8_table::kFont[static_cast<std::size_t>(code * 8 + row / 2)];
    }
    return g;
}

// The shades: the small glyph's pattern repeats every two rows, so it fills 16 rows as well.
constexpr Tall shade_glyph(int code) {
    Tall g{};
    for (int row = 0; row < kTall; ++row) {
        g[static_cast<std::size_t>(row)] =
            font8x8_table::kFont[static_cast<std::size_t>(code * 8 + row % 8)];
    }
    return g;
}

// ---------------------------------------------------------------- box pieces

enum Arm { None, Single, Double };

struct Piece {
    Arm up, down, left, right;
};

// Codes 179 to 218, each with the arms it has.
constexpr Piece kPieces[] = {
    {Single, Single, None, None},     // 179 │
    {Single, Single, Single, None},   // 180 ┤
    {Single, Single, Double, None},   // 181 ╡
    {Double, Double, Single, None},   // 182 ╢
    {None, Double, Single, None},     // 183 ╖
    {None, Single, Double, None},     // 184 ╕
    {Double, Double, Double, None},   // 185 ╣
    {Double, Double, None, None},     // 186 ║
    {None, Double, Double, None},     // 187 ╗
    {Double, None, Double, None},     // 188 ╝
    {Double, None, Single, None},     // 189 ╜
    {Single, None, Double, None},     // 190 ╛
    {None, Single, Single, None},     // 191 ┐
    {Single, None, None, Single},     // 192 └
    {Single, None, Single, Single},   // 193 ┴
    {None, Single, Single, Single},   // 194 ┬
    {Single, Single, None, Single},   // 195 ├
    {None, None, Single, Single},     // 196 ─
    {Single, Single, Single, Single}, // 197 ┼
    {Single, Single, None, Double},   // 198 ╞
    {Double, Double, None, Single},   // 199 ╟
    {Double, None, None, Double},     // 200 ╚
    {None, Double, None, Double},     // 201 ╔
    {Double, None, Double, Double},   // 202 ╩
    {None, Double, Double, Double},   // 203 ╦
    {Double, Double, None, Double},   // 204 ╠
    {None, None, Double, Double},     // 205 ═
    {Double, Double, Double, Double}, // 206 ╬
    {Single, None, Double, Double},   // 207 ╧
    {Double, None, Single, Single},   // 208 ╨
    {None, Single, Double, Double},   // 209 ╤
    {None, Double, Single, Single},   // 210 ╥
    {Double, None, None, Single},     // 211 ╙
    {Single, None, None, Double},     // 212 ╘
    {None, Single, None, Double},     // 213 ╒
    {None, Double, None, Single},     // 214 ╓
    {Double, Double, Single, Single}, // 215 ╫
    {Single, Single, Double, Double}, // 216 ╪
    {Single, None, Single, None},     // 217 ┘
    {None, Single, None, Single},     // 218 ┌
};

// Where the strokes run: one pixel thin, a single line in column 4 (the middle of the VGA's
// nine-pixel cell) or row 7, a double one in columns 2 and 6 or rows 5 and 9.
constexpr int kCol = 4, kColOut = 2, kColIn = 6; // kColOut left of kColIn
constexpr int kRow = 7, kRowTop = 5, kRowLow = 9;

constexpr void vertical(Tall& g, int col, int from, int to) {
    for (int row = from; row <= to; ++row) set(g, row, col);
}
constexpr void horizontal(Tall& g, int row, int from, int to) {
    for (int col = from; col <= to; ++col) set(g, row, col);
}

constexpr Tall box_glyph(const Piece& p) {
    Tall g{};
    const bool u = p.up != None, d = p.down != None, l = p.left != None, r = p.right != None;
    const Arm v = u ? p.up : p.down;
    const Arm h = l ? p.left : p.right;
    if (v != Double && h != Double) {
        // Single lines meet in the middle, or run straight through.
        if (u) vertical(g, kCol, 0, kRow);
        if (d) vertical(g, kCol, kRow, 15);
        if (l) horizontal(g, kRow, 0, kCol);
        if (r) horizontal(g, kRow, kCol, 7);
    } else if (v == Double && h == Double) {
        // Two lines each way: each line is broken where an arm leaves across it, and joins the
        // line it meets at the corner.
        for (const auto& [col, side] : {std::pair{kColOut, l}, std::pair{kColIn, r}}) {
            if (u) vertical(g, col, 0, kRowTop);
            if (d) vertical(g, col, kRowLow, 15);
            if (!side) vertical(g, col, u ? 0 : kRowTop, d ? 15 : kRowLow);
        }
        for (const auto& [row, side] : {std::pair{kRowTop, u}, std::pair{kRowLow, d}}) {
            if (l) horizontal(g, row, 0, kColOut);
            if (r) horizontal(g, row, kColIn, 7);
            if (!side) horizontal(g, row, l ? 0 : kColOut, r ? 7 : kColIn);
        }
    } else if (h == Double) {
        // A single vertical with a double horizontal: the two lines reach the vertical; the
        // vertical stops at the nearer one when they run on through, else reaches both; a
        // vertical that crosses both ways runs straight through.
        for (int row : {kRowTop, kRowLow}) horizontal(g, row, l ? 0 : kCol, r ? 7 : kCol);
        const bool through = l && r && !(u && d);
        if (u) vertical(g, kCol, 0, through ? kRowTop : kRowLow);
        if (d) vertical(g, kCol, through ? kRowLow : kRowTop, 15);
    } else {
        // A double vertical with a single horizontal: the same turned a quarter.
        for (int col : {kColOut, kColIn}) vertical(g, col, u ? 0 : kRow, d ? 15 : kRow);
        const bool through = u && d && !(l && r);
        if (l) horizontal(g, kRow, 0, through ? kColOut : kColIn);
        if (r) horizontal(g, kRow, through ? kColIn : kColOut, 7);
    }
    return g;
}

// ---------------------------------------------------------------- blocks

// 219 full, 220 lower half, 221 left half, 222 right half, 223 upper half.
constexpr Tall block_glyph(int code) {
    Tall g{};
    const int top = code == 220 ? 8 : 0, bottom = code == 223 ? 7 : 15;
    const std::uint8_t bits = code == 221 ? 0xF0 : code == 222 ? 0x0F : 0xFF;
    for (int row = top; row <= bottom; ++row) g[static_cast<std::size_t>(row)] = bits;
    return g;
}

// ---------------------------------------------------------------- drawn by hand

struct Drawn {
    int code;
    Tall rows;
};

// Rows written as the 8x8 font's are ('.' blank, 'X' ink, eight of them), sixteen a glyph.
template <class... Rows> consteval Drawn drawn(int code, const Rows&... rows) {
    static_assert(sizeof...(rows) == kTall, "a glyph has 16 rows");
    return {code, {font8x8_table::row_bits(rows)...}};
}

// clang-format off
constexpr Drawn kDrawn[] = {
    // The faces and the heart are the game's creature and its prize: rounder and less tall
    // than the rules make them.
    drawn(0x01, // ☺
          "........",
          "........",
          "........",
          "..XXXX..",
          ".X....X.",
          "X......X",
          "X.X..X.X",
          "X.X..X.X",
          "X......X",
          "X.X..X.X",
          "X..XX..X",
          ".X....X.",
          "..XXXX..",
          "........",
          "........",
          "........"),
    drawn(0x02, // ☻
          "........",
          "........",
          "........",
          "..XXXX..",
          ".XXXXXX.",
          "XXXXXXXX",
          "XX.XX.XX",
          "XX.XX.XX",
          "XXXXXXXX",
          "X.XXXX.X",
          "XX....XX",
          ".XXXXXX.",
          "..XXXX..",
          "........",
          "........",
          "........"),
    drawn(0x03, // ♥
          "........",
          "........",
          "........",
          ".XX.XX..",
          "XXXXXXX.",
          "XXXXXXX.",
          "XXXXXXX.",
          "XXXXXXX.",
          ".XXXXX..",
          ".XXXXX..",
          "..XXX...",
          "...X....",
          "........",
          "........",
          "........",
          "........"),
    // Points, commas and the dots of ! and ?: two pixels square on the baseline, where the
    // rules would stretch them to three or four rows or leave them one.
    drawn(0x21, // !
          "........",
          "........",
          "..XX....",
          ".XXXX...",
          ".XXXX...",
          ".XXXX...",
          ".XXXX...",
          "..XX....",
          "..XX....",
          "........",
          "........",
          "..XX....",
          "..XX....",
          "........",
          "........",
          "........"),
    drawn(0x2C, // ,
          "........",
          "........",
          "........",
          "........",
          "........",
          "........",
          "........",
          "........",
          "........",
          "........",
          "........",
          "..XX....",
          "..XX....",
          "..XX....",
          ".XX.....",
          "........"),
    drawn(0x2E, // .
          "........",
          "........",
          "........",
          "........",
          "........",
          "........",
          "........",
          "........",
          "........",
          "........",
          "........",
          "..XX....",
          "..XX....",
          "........",
          "........",
          "........"),
    drawn(0x3A, // :
          "........",
          "........",
          "........",
          "........",
          "........",
          "..XX....",
          "..XX....",
          "........",
          "........",
          "........",
          "........",
          "..XX....",
          "..XX....",
          "........",
          "........",
          "........"),
    drawn(0x3B, // ;
          "........",
          "........",
          "........",
          "........",
          "........",
          "..XX....",
          "..XX....",
          "........",
          "........",
          "........",
          "........",
          "..XX....",
          "..XX....",
          "..XX....",
          ".XX.....",
          "........"),
    drawn(0x3F, // ?
          "........",
          "........",
          ".XXXX...",
          "XX..XX..",
          "XX..XX..",
          "....XX..",
          "...XX...",
          "..XX....",
          "..XX....",
          "........",
          "........",
          "..XX....",
          "..XX....",
          "........",
          "........",
          "........"),
};
// clang-format on

consteval std::array<std::uint8_t, 4096> build() {
    std::array<std::uint8_t, 4096> font{};
    for (int code = 0; code < 256; ++code) {
        Tall g{};
        if (code >= 176 && code <= 178) {
            g = shade_glyph(code);
        } else if (code >= 179 && code <= 218) {
            g = box_glyph(kPieces[code - 179]);
        } else if (code >= 219 && code <= 223) {
            g = block_glyph(code);
        } else if (code == 0x08 || code == 0x0A || code == 0xF4 || code == 0xF5) {
            g = stretched_glyph(code);
        } else {
            g = text_glyph(code);
        }
        for (const Drawn& d : kDrawn) {
            if (d.code == code) g = d.rows;
        }
        for (std::size_t row = 0; row < kTall; ++row) {
            font[static_cast<std::size_t>(code) * kTall + row] = g[row];
        }
    }
    return font;
}

// Built at compile time: a front end draws its first frame without building it first.
constexpr std::array<std::uint8_t, 4096> kFont = build();

} // namespace

std::span<const std::uint8_t, 4096> font8x16() {
    return kFont;
}

} // namespace dos
