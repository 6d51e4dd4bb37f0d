// Tests of the 8x16 font: its layout, that every glyph is drawn and distinct, that it is the 8x8
// font's design in the taller cell, and the box pieces, shades and blocks that must join their
// neighbours.
#include "dos/font8x16.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "dos/font8x8.h"

namespace {

constexpr int kRows = 16;
using Rows = std::array<std::uint8_t, kRows>;

Rows glyph(int code) {
    Rows rows{};
    const auto font = dos::font8x16();
    for (std::size_t i = 0; i < kRows; ++i)
        rows[i] = font[static_cast<std::size_t>(code) * kRows + i];
    return rows;
}

bool ink(const Rows& rows, int row, int col) {
    return (rows[static_cast<std::size_t>(row)] >> (7 - col)) & 1;
}

// The glyph as sixteen lines of '.' and 'X', for failure messages.
std::string render(int code) {
    const Rows rows = glyph(code);
    std::string out = "glyph " + std::to_string(code) + ":\n";
    for (int row = 0; row < kRows; ++row) {
        for (int col = 0; col < 8; ++col) out += ink(rows, row, col) ? 'X' : '.';
        out += '\n';
    }
    return out;
}

bool empty(const Rows& rows) {
    for (auto r : rows) {
        if (r != 0) return false;
    }
    return true;
}

int column_ink(const Rows& rows, int col) {
    int n = 0;
    for (int row = 0; row < kRows; ++row) n += ink(rows, row, col);
    return n;
}

int ink_count(const Rows& rows) {
    int n = 0;
    for (auto r : rows) n += std::popcount(r);
    return n;
}

// ---------------------------------------------------------------- layout

TEST(Font8x16, GlyphOfCodeCIsBytes16CTo16CPlus15TopRowFirstBit7Left) {
    // 'L' is asymmetric in both directions: a stem on the left, a foot at the bottom.
    const auto font = dos::font8x16();
    const std::size_t base = 16 * 'L';
    EXPECT_EQ(font[base + 1], 0) << render('L'); // the blank rows above the cap line
    EXPECT_TRUE(font[base + 2] & 0x80) << render('L');
    EXPECT_EQ(font[base + 2] & 0x0F, 0) << render('L'); // nothing right of the stem at the top
    EXPECT_GT(std::popcount(font[base + 12]), 5) << render('L'); // the foot, on the baseline
    EXPECT_EQ(font[base + 13], 0) << render('L');
    EXPECT_NE(glyph('K'), glyph('L'));
    EXPECT_NE(glyph('M'), glyph('L'));
}

// ---------------------------------------------------------------- coverage

TEST(Font8x16, BlanksAreEmpty) {
    for (int code : {0, int{' '}, 255}) EXPECT_TRUE(empty(glyph(code))) << render(code);
}

TEST(Font8x16, EveryOtherGlyphHasInk) {
    for (int code = 1; code <= 254; ++code) {
        if (code == ' ') continue;
        EXPECT_FALSE(empty(glyph(code))) << render(code);
    }
}

// Code page 437 has no two codes for one character, apart from the three blanks (0, 32, 255).
TEST(Font8x16, AllNonBlankGlyphsAreDifferent) {
    for (int a = 1; a <= 254; ++a) {
        if (a == ' ') continue;
        for (int b = a + 1; b <= 254; ++b) {
            if (b == ' ') continue;
            EXPECT_NE(glyph(a), glyph(b)) << render(a) << render(b);
        }
    }
}

// The rightmost column stays free for text, plain and accented, so that letters stand apart
// (the VGA adds a blank ninth column besides); only the underscore runs through.
TEST(Font8x16, RightmostColumnIsBlankForText) {
    for (int code = 32; code <= 165; ++code) {
        if (code == '_' || code == 127 || (code >= 155 && code <= 159)) continue;
        EXPECT_EQ(column_ink(glyph(code), 7), 0) << render(code);
    }
}

// ---------------------------------------------------------------- the 8x8 design, taller

// Text keeps the small font's letters: each row of the small glyph shows on its tall rows (the
// cap line, middle and baseline on one, the rest on two), with no ink where the small glyph has
// none and ink in at least one where it has ink; rows 0, 1 and 15 stay blank.
TEST(Font8x16, TextIsTheSmallFontsDesignRowForRow) {
    const std::pair<int, int> tall_rows[8] = {{2, 2}, {3, 4},   {5, 6},   {7, 7},
                                              {8, 9}, {10, 11}, {12, 12}, {13, 14}};
    const auto small = dos::font8x8_full();
    const std::string by_hand = "!,.:;?"; // and the faces and the heart, codes 1 to 3
    for (int code = 33; code <= 254; ++code) {
        if (code >= 176 && code <= 223) continue;   // drawn for the cell, below
        if (code == 0xF4 || code == 0xF5) continue; // the integral's halves, stretched
        if (code < 128 && by_hand.find(static_cast<char>(code)) != std::string::npos) continue;
        const Rows g = glyph(code);
        EXPECT_EQ(g[0] | g[1] | g[15], 0) << render(code);
        for (int r = 0; r < 8; ++r) {
            const std::uint8_t s = small[static_cast<std::size_t>(code * 8 + r)];
            const auto [first, last] = tall_rows[r];
            const auto both = static_cast<std::uint8_t>(g[first] | g[last]);
            EXPECT_EQ(both, s) << "small row " << r << "\n" << render(code);
        }
    }
}

// Horizontal bars stay one pixel thin while stems are drawn on both rows.
TEST(Font8x16, BarsAreThinAndStemsFull) {
    const Rows e = glyph('E');
    for (int row = 2; row <= 12; ++row)
        EXPECT_TRUE(ink(e, row, 0) && ink(e, row, 1)) << render('E');
    // E's three bars, right of the stem: one row each.
    int bar_rows = 0;
    for (int row = 0; row < kRows; ++row) bar_rows += ink(e, row, 4);
    EXPECT_EQ(bar_rows, 3) << render('E');
    EXPECT_TRUE(ink(e, 2, 4)) << render('E');  // on the cap line
    EXPECT_TRUE(ink(e, 12, 4)) << render('E'); // and the baseline
    // The small e's bars, on its doubled rows too.
    for (int col : {2, 3}) {
        int rows = 0;
        for (int row = 0; row < kRows; ++row) rows += ink(glyph('e'), row, col);
        EXPECT_EQ(rows, 3) << render('e');
    }
}

// Capitals and digits stand on the baseline (row 12) and reach the cap line (row 2); the rows
// above and below stay free; only the descenders of g j p q y reach below, to row 14.
TEST(Font8x16, CapitalsDigitsAndDescenders) {
    for (char c : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")) {
        const Rows rows = glyph(c);
        EXPECT_EQ(rows[1], 0) << render(c);
        EXPECT_NE(rows[2], 0) << render(c);
        EXPECT_NE(rows[12], 0) << render(c);
        EXPECT_EQ(rows[13] | rows[14], 0) << render(c);
    }
    for (char c = 'a'; c <= 'z'; ++c) {
        const bool descender = std::string("gjpqy").find(c) != std::string::npos;
        EXPECT_EQ(glyph(c)[14] != 0, descender) << render(c);
    }
}

// Letters that are mirror images of themselves are drawn so, within their seven columns.
TEST(Font8x16, SymmetricCapitalsAreMirrorSymmetric) {
    for (char c : std::string("AHMOUVWX")) {
        const Rows rows = glyph(c);
        for (int row = 0; row < kRows; ++row) {
            for (int col = 0; col < 3; ++col) {
                EXPECT_EQ(ink(rows, row, col), ink(rows, row, 6 - col))
                    << "row " << row << " col " << col << " of\n"
                    << render(c);
            }
        }
    }
}

// A diaeresis is two dots over the plain letter, blank rows between: below the accent, the
// accented letter is the plain one, row for row.
TEST(Font8x16, DiaeresisLettersAreTheBaseLetterWithTwoDotsAbove) {
    struct Case {
        int code;
        char base;
    };
    for (const Case& c : {Case{0x84, 'a'}, Case{0x89, 'e'}, Case{0x8B, 'i'}, Case{0x94, 'o'},
                          Case{0x81, 'u'}, Case{0x98, 'y'}}) {
        const Rows accented = glyph(c.code);
        const Rows base = glyph(c.base);
        EXPECT_EQ(std::popcount(accented[2]), 4) << render(c.code); // two dots, 2 pixels each
        EXPECT_EQ(accented[3] | accented[4], 0) << render(c.code);
        for (int row = 5; row < kRows; ++row) {
            EXPECT_EQ(accented[row], base[row]) << "row " << row << "\n"
                                                << render(c.code) << render(c.base);
        }
    }
}

// Points and the dots of ! ? : ; are two pixels square and sit on the baseline, the upper dots
// of : and ; at the top of the small letters; a comma's tail reaches below the baseline.
TEST(Font8x16, DotsAreSquareAndOnTheBaseline) {
    const std::uint8_t dot = 0x30; // columns 2 and 3
    for (int code : {int{'.'}, int{','}, int{':'}, int{';'}, int{'!'}, int{'?'}}) {
        const Rows g = glyph(code);
        EXPECT_EQ(g[11], dot) << render(code);
        EXPECT_EQ(g[12], dot) << render(code);
        EXPECT_EQ(g[9] | g[10], 0) << render(code);
    }
    for (int code : {int{':'}, int{';'}}) {
        const Rows g = glyph(code);
        EXPECT_EQ(g[5] & g[6], dot) << render(code);
        EXPECT_EQ(g[4] | g[7], 0) << render(code);
    }
    for (int code : {int{','}, int{';'}}) EXPECT_NE(glyph(code)[14], 0) << render(code);
    EXPECT_EQ(glyph('.')[13] | glyph(':')[13], 0);
}

// The creature and the heart, drawn for the cell: the face is as wide as it is high on the
// 40-column screen (a pixel there is about 1.5 times as wide as high) and has two eyes.
TEST(Font8x16, FacesAndHeartAreCompact) {
    for (int code : {1, 2, 3}) {
        int top = kRows, bottom = -1;
        for (int row = 0; row < kRows; ++row) {
            if (glyph(code)[static_cast<std::size_t>(row)] == 0) continue;
            top = std::min(top, row);
            bottom = std::max(bottom, row);
        }
        EXPECT_LE(bottom - top + 1, 12) << render(code);
        EXPECT_GE(bottom - top + 1, 8) << render(code);
    }
    // The dark face's eyes: holes inside the ink, one on each side.
    const Rows face = glyph(2);
    bool left = false, right = false;
    for (int row = 4; row < 9; ++row) {
        left = left || !ink(face, row, 2);
        right = right || !ink(face, row, 5);
    }
    EXPECT_TRUE(left && right) << render(2);
}

// ---------------------------------------------------------------- box drawing

enum Arm { None, Single, Double };

struct BoxPiece {
    int code;
    Arm up, down, left, right;
};

// Every box piece of code page 437 with the arms it has.
constexpr BoxPiece kBoxPieces[] = {
    {0xB3, Single, Single, None, None},     {0xB4, Single, Single, Single, None},
    {0xB5, Single, Single, Double, None},   {0xB6, Double, Double, Single, None},
    {0xB7, None, Double, Single, None},     {0xB8, None, Single, Double, None},
    {0xB9, Double, Double, Double, None},   {0xBA, Double, Double, None, None},
    {0xBB, None, Double, Double, None},     {0xBC, Double, None, Double, None},
    {0xBD, Double, None, Single, None},     {0xBE, Single, None, Double, None},
    {0xBF, None, Single, Single, None},     {0xC0, Single, None, None, Single},
    {0xC1, Single, None, Single, Single},   {0xC2, None, Single, Single, Single},
    {0xC3, Single, Single, None, Single},   {0xC4, None, None, Single, Single},
    {0xC5, Single, Single, Single, Single}, {0xC6, Single, Single, None, Double},
    {0xC7, Double, Double, None, Single},   {0xC8, Double, None, None, Double},
    {0xC9, None, Double, None, Double},     {0xCA, Double, None, Double, Double},
    {0xCB, None, Double, Double, Double},   {0xCC, Double, Double, None, Double},
    {0xCD, None, None, Double, Double},     {0xCE, Double, Double, Double, Double},
    {0xCF, Single, None, Double, Double},   {0xD0, Double, None, Single, Single},
    {0xD1, None, Single, Double, Double},   {0xD2, None, Double, Single, Single},
    {0xD3, Double, None, None, Single},     {0xD4, Single, None, None, Double},
    {0xD5, None, Single, None, Double},     {0xD6, None, Double, None, Single},
    {0xD7, Double, Double, Single, Single}, {0xD8, Single, Single, Double, Double},
    {0xD9, Single, None, Single, None},     {0xDA, None, Single, None, Single},
};

// The ink along one edge of a glyph: the top or bottom row left to right (8 bits), or the left
// or right column top to bottom (16 bits).
enum Edge { Top, Bottom, Left, Right };

unsigned edge(int code, Edge e) {
    const Rows rows = glyph(code);
    if (e == Top) return rows[0];
    if (e == Bottom) return rows[kRows - 1];
    unsigned bits = 0;
    for (int row = 0; row < kRows; ++row) bits = bits << 1 | ink(rows, row, e == Left ? 0 : 7);
    return bits;
}

// Where the strokes cross an edge: vertical strokes in column 4 (single) or 2 and 6 (double),
// horizontal ones in row 7 (single) or rows 5 and 9 (double), each one pixel thin.
unsigned vertical_strokes(Arm a) {
    return a == Single ? 0x80u >> 4 : a == Double ? (0x80u >> 2 | 0x80u >> 6) : 0;
}
unsigned horizontal_strokes(Arm a) {
    const auto row = [](int r) { return 0x8000u >> r; };
    return a == Single ? row(7) : a == Double ? row(5) | row(9) : 0;
}

TEST(Font8x16, BoxPiecesHaveInkOnTheirEdgesExactlyWhereTheirArmsLeave) {
    for (const BoxPiece& p : kBoxPieces) {
        EXPECT_EQ(edge(p.code, Top), vertical_strokes(p.up)) << "up\n" << render(p.code);
        EXPECT_EQ(edge(p.code, Bottom), vertical_strokes(p.down)) << "down\n" << render(p.code);
        EXPECT_EQ(edge(p.code, Left), horizontal_strokes(p.left)) << "left\n" << render(p.code);
        EXPECT_EQ(edge(p.code, Right), horizontal_strokes(p.right)) << "right\n" << render(p.code);
    }
}

// Any two pieces whose arms meet, of the same kind, continue each other's strokes; pieces of
// different kinds never seem to join.
TEST(Font8x16, BoxPiecesLineUpWithEveryNeighbour) {
    for (const BoxPiece& a : kBoxPieces) {
        for (const BoxPiece& b : kBoxPieces) {
            if (a.right == b.left) {
                EXPECT_EQ(edge(a.code, Right), edge(b.code, Left))
                    << render(a.code) << render(b.code);
            } else {
                EXPECT_NE(edge(a.code, Right), edge(b.code, Left))
                    << render(a.code) << render(b.code);
            }
            if (a.down == b.up) {
                EXPECT_EQ(edge(a.code, Bottom), edge(b.code, Top))
                    << render(a.code) << render(b.code);
            } else {
                EXPECT_NE(edge(a.code, Bottom), edge(b.code, Top))
                    << render(a.code) << render(b.code);
            }
        }
    }
}

// Ink lies on the strokes only, and every arm is one unbroken run from its edge to the first
// stroke across it.
TEST(Font8x16, BoxPiecesHaveInkOnlyOnTheirStrokes) {
    for (const BoxPiece& p : kBoxPieces) {
        const Arm v = p.up != None ? p.up : p.down;
        const Arm h = p.left != None ? p.left : p.right;
        const Rows rows = glyph(p.code);
        for (int row = 0; row < kRows; ++row) {
            for (int col = 0; col < 8; ++col) {
                const bool on_vertical = (vertical_strokes(v) >> (7 - col)) & 1;
                const bool on_horizontal = (horizontal_strokes(h) >> (15 - row)) & 1;
                if (!on_vertical && !on_horizontal) {
                    EXPECT_FALSE(ink(rows, row, col)) << "row " << row << " col " << col << "\n"
                                                      << render(p.code);
                }
            }
        }
        const int up_end = h == Double ? 5 : 7;    // first horizontal stroke row from the top
        const int down_end = h == Double ? 9 : 7;  // and from the bottom
        const int left_end = v == Double ? 2 : 4;  // first vertical stroke column from the left
        const int right_end = v == Double ? 6 : 4; // and from the right
        for (int col = 0; col < 8; ++col) {
            if (!((vertical_strokes(v) >> (7 - col)) & 1)) continue;
            for (int row = 0; p.up != None && row <= up_end; ++row)
                EXPECT_TRUE(ink(rows, row, col)) << "up, row " << row << "\n" << render(p.code);
            for (int row = kRows - 1; p.down != None && row >= down_end; --row)
                EXPECT_TRUE(ink(rows, row, col)) << "down, row " << row << "\n" << render(p.code);
        }
        for (int row = 0; row < kRows; ++row) {
            if (!((horizontal_strokes(h) >> (15 - row)) & 1)) continue;
            for (int col = 0; p.left != None && col <= left_end; ++col)
                EXPECT_TRUE(ink(rows, row, col)) << "left, col " << col << "\n" << render(p.code);
            for (int col = 7; p.right != None && col >= right_end; --col)
                EXPECT_TRUE(ink(rows, row, col)) << "right, col " << col << "\n" << render(p.code);
        }
    }
}

// A corner closes: both lines of a double corner, and a single line meeting a double one,
// leave no gap where they turn (every stroke pixel touches another, across or along).
TEST(Font8x16, BoxPieceStrokesHaveNoLooseEnds) {
    for (const BoxPiece& p : kBoxPieces) {
        const Rows rows = glyph(p.code);
        for (int row = 0; row < kRows; ++row) {
            for (int col = 0; col < 8; ++col) {
                if (!ink(rows, row, col)) continue;
                int neighbours = 0;
                for (const auto& [dr, dc] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) {
                    const int r = row + dr, c = col + dc;
                    if (r < 0 || r >= kRows || c < 0 || c > 7) {
                        ++neighbours; // the stroke runs on into the next cell
                    } else {
                        neighbours += ink(rows, r, c);
                    }
                }
                EXPECT_GE(neighbours, 2) << "row " << row << " col " << col << "\n"
                                         << render(p.code);
            }
        }
    }
}

// ---------------------------------------------------------------- shades and blocks

// The shades cover a quarter, a half and three quarters of the cell, spread evenly in a pattern
// that repeats every two rows and four columns, so that a field of shaded cells shows no seams
// from top to bottom, and the 75 % shade is the 25 % one inverted.
TEST(Font8x16, ShadesCoverAQuarterAHalfAndThreeQuarters) {
    struct Case {
        int code;
        int per_row;
    };
    for (const Case& c : {Case{176, 2}, Case{177, 4}, Case{178, 6}}) {
        const Rows rows = glyph(c.code);
        EXPECT_EQ(ink_count(rows), kRows * c.per_row) << render(c.code);
        for (int row = 0; row < kRows; ++row) {
            EXPECT_EQ(std::popcount(rows[row]), c.per_row) << "row " << row << "\n"
                                                           << render(c.code);
            EXPECT_EQ(rows[row], rows[(row + 2) % kRows]) << "row " << row << "\n"
                                                          << render(c.code);
            EXPECT_EQ(rows[row] >> 4, rows[row] & 0x0F) << "row " << row << "\n" << render(c.code);
        }
    }
    for (int code : {176, 177}) EXPECT_EQ(glyph(code)[0] & glyph(code)[1], 0) << render(code);
    for (int row = 0; row < kRows; ++row) {
        EXPECT_EQ(static_cast<std::uint8_t>(~glyph(176)[row]), glyph(178)[row]) << render(178);
    }
    // One shade cell stacked on another continues its pattern.
    for (int code : {176, 177, 178}) EXPECT_EQ(glyph(code)[15], glyph(code)[1]) << render(code);
}

TEST(Font8x16, BlocksFillTheirPartOfTheCell) {
    struct Case {
        int code;
        int rows_from, rows_to, cols_from, cols_to; // the inked rectangle, inclusive
    };
    for (const Case& c : {Case{219, 0, 15, 0, 7}, Case{220, 8, 15, 0, 7}, Case{221, 0, 15, 0, 3},
                          Case{222, 0, 15, 4, 7}, Case{223, 0, 7, 0, 7}}) {
        const Rows rows = glyph(c.code);
        for (int row = 0; row < kRows; ++row) {
            for (int col = 0; col < 8; ++col) {
                const bool inside = row >= c.rows_from && row <= c.rows_to && col >= c.cols_from &&
                                    col <= c.cols_to;
                EXPECT_EQ(ink(rows, row, col), inside) << "row " << row << " col " << col << "\n"
                                                       << render(c.code);
            }
        }
    }
}

// The two halves of the integral sign stand one above the other and join into one sign.
TEST(Font8x16, IntegralHalvesJoin) {
    EXPECT_NE(edge(0xF4, Bottom), 0u) << render(0xF4);
    EXPECT_EQ(edge(0xF4, Bottom), edge(0xF5, Top)) << render(0xF4) << render(0xF5);
}

} // namespace
