// Tests of the 8x8 font: its layout, that every glyph is drawn and distinct, the shapes the
// banner relies on, and the box pieces, shades and blocks that must join their neighbours.
#include "dos/font8x8.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Rows = std::array<std::uint8_t, 8>;

Rows glyph(int code) {
    Rows rows{};
    const auto font = dos::font8x8_full();
    for (std::size_t i = 0; i < 8; ++i) rows[i] = font[static_cast<std::size_t>(code) * 8 + i];
    return rows;
}

bool ink(const Rows& rows, int row, int col) {
    return (rows[static_cast<std::size_t>(row)] >> (7 - col)) & 1;
}

// The glyph as eight lines of '.' and 'X', for failure messages.
std::string render(int code) {
    const Rows rows = glyph(code);
    std::string out = "glyph " + std::to_string(code) + ":\n";
    for (int row = 0; row < 8; ++row) {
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
    for (int row = 0; row < 8; ++row) n += ink(rows, row, col);
    return n;
}

// ---------------------------------------------------------------- layout

TEST(Font8x8, GlyphOfCodeCIsBytes8CTo8CPlus7TopRowFirstBit7Left) {
    // 'L' is asymmetric in both directions: a stem on the left, a foot at the bottom.
    const auto font = dos::font8x8();
    const std::size_t base = 8 * 'L';
    EXPECT_TRUE(font[base] & 0x80) << render('L');
    EXPECT_FALSE(font[base] & 0x01) << render('L');
    EXPECT_EQ(font[base] & 0x0F, 0) << render('L'); // nothing right of the stem at the top
    EXPECT_GT(std::popcount(font[base + 6]), 5) << render('L'); // the foot
    EXPECT_EQ(font[base + 7], 0) << render('L');
    // Neighbours do not bleed into each other: 'K' (8 bytes earlier) and 'M' are not 'L'.
    EXPECT_NE(glyph('K'), glyph('L'));
    EXPECT_NE(glyph('M'), glyph('L'));
}

// ---------------------------------------------------------------- coverage

// The banner reads the first half of the same table: codes 0..127 as the PC's ROM held them.
TEST(Font8x8, TheRomHalfIsTheFirst128GlyphsOfTheWholeFont) {
    const auto rom = dos::font8x8();
    const auto full = dos::font8x8_full();
    EXPECT_EQ(rom.data(), full.data());
    EXPECT_TRUE(std::equal(rom.begin(), rom.end(), full.begin()));
}

TEST(Font8x8, BlanksAreEmpty) {
    EXPECT_TRUE(empty(glyph(0))) << render(0);
    EXPECT_TRUE(empty(glyph(' '))) << render(' ');
    EXPECT_TRUE(empty(glyph(255))) << render(255); // the no-break space
}

TEST(Font8x8, EveryPictureAndPrintableHasInk) {
    for (int code = 1; code <= 127; ++code) {
        if (code == ' ') continue;
        EXPECT_FALSE(empty(glyph(code))) << render(code);
    }
}

TEST(Font8x8, EveryGlyphOfTheUpperHalfHasInk) {
    for (int code = 128; code <= 254; ++code) EXPECT_FALSE(empty(glyph(code))) << render(code);
}

// Code page 437 has no two codes for one character, apart from the three blanks (0, 32, 255).
TEST(Font8x8, AllNonBlankGlyphsAreDifferent) {
    for (int a = 1; a <= 254; ++a) {
        if (a == ' ') continue;
        for (int b = a + 1; b <= 254; ++b) {
            if (b == ' ') continue;
            EXPECT_NE(glyph(a), glyph(b)) << render(a) << render(b);
        }
    }
}

TEST(Font8x8, PrintableGlyphsAreAllDifferent) {
    for (int a = 33; a <= 126; ++a) {
        for (int b = a + 1; b <= 126; ++b) {
            EXPECT_NE(glyph(a), glyph(b)) << render(a) << render(b);
        }
    }
}

// The PC fonts leave the rightmost column free so that letters stand apart; only the
// underscore runs through, so that a row of them joins up.
TEST(Font8x8, RightmostColumnIsBlankForText) {
    for (int code = 32; code <= 126; ++code) {
        if (code == '_') continue;
        EXPECT_EQ(column_ink(glyph(code), 7), 0) << render(code);
    }
}

// Accented letters are text too: they leave the rightmost column free.
TEST(Font8x8, AccentedLettersLeaveTheRightmostColumnBlank) {
    for (int code = 128; code <= 165; ++code) {
        if (code >= 155 && code <= 159) continue; // currency signs and the f with a hook
        EXPECT_EQ(column_ink(glyph(code), 7), 0) << render(code);
    }
}

// ---------------------------------------------------------------- letter shapes

// Capitals and digits stand on the baseline (row 6), reach the cap line (row 0), and leave the
// bottom row free; letters with descenders are the lower-case g j p q y only.
TEST(Font8x8, CapitalsAndDigitsFillRowsZeroToSix) {
    std::string tall = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (char c : tall) {
        const Rows rows = glyph(c);
        EXPECT_NE(rows[0], 0) << render(c);
        EXPECT_NE(rows[6], 0) << render(c);
        EXPECT_EQ(rows[7], 0) << render(c);
    }
}

TEST(Font8x8, OnlyDescendersReachTheBottomRow) {
    for (char c = 'a'; c <= 'z'; ++c) {
        const bool descender = std::string("gjpqy").find(c) != std::string::npos;
        EXPECT_EQ(glyph(c)[7] != 0, descender) << render(c);
        // Lower case stays below the cap line except for the ascenders and dotted letters.
        const bool tall = std::string("bdfhijklt").find(c) != std::string::npos;
        EXPECT_EQ(glyph(c)[0] != 0, tall) << render(c);
    }
}

// Banner letters in bold strokes: every vertical stroke of these is two pixels wide.
TEST(Font8x8, BannerLettersHaveBoldStems) {
    // Stems in columns 0-1 from top to baseline: M U D L E (U, D and E's left side).
    for (char c : std::string("MUDLE")) {
        const Rows rows = glyph(c);
        for (int row = 0; row <= 5; ++row) {
            EXPECT_TRUE(ink(rows, row, 0) && ink(rows, row, 1)) << "row " << row << " of\n"
                                                                << render(c);
        }
    }
    // M and U also have a right stem in columns 5-6.
    for (char c : std::string("MU")) {
        const Rows rows = glyph(c);
        for (int row = 0; row <= 5; ++row) {
            EXPECT_TRUE(ink(rows, row, 5) && ink(rows, row, 6)) << "row " << row << " of\n"
                                                                << render(c);
        }
    }
}

TEST(Font8x8, BannerLetterStructure) {
    const Rows l = glyph('L');
    const Rows e = glyph('E');
    const Rows x = glyph('X');
    const Rows u = glyph('U');
    // L: nothing right of the stem above the foot; E: bars at the top, middle and bottom.
    for (int row = 0; row <= 5; ++row) EXPECT_EQ(l[row] & 0x3F, 0) << render('L');
    EXPECT_EQ(l[6], 0xFE) << render('L');
    for (int row : {0, 3, 6}) EXPECT_GE(std::popcount(e[row]), 6) << render('E');
    for (int row : {1, 2, 4, 5}) EXPECT_EQ(e[row], 0xC0) << render('E');
    // U is open at the top and closed at the bottom; X crosses in the middle.
    EXPECT_EQ(u[0] & 0x38, 0) << render('U');
    EXPECT_EQ(u[6] & 0x38, 0x38) << render('U');
    EXPECT_TRUE(ink(x, 3, 3)) << render('X');
    EXPECT_FALSE(ink(x, 0, 3)) << render('X');
    EXPECT_FALSE(ink(x, 6, 3)) << render('X');
}

// Letters that are mirror images of themselves are drawn so, within their seven columns.
TEST(Font8x8, SymmetricCapitalsAreMirrorSymmetric) {
    for (char c : std::string("AHMOUVWX")) {
        const Rows rows = glyph(c);
        for (int row = 0; row < 8; ++row) {
            for (int col = 0; col < 3; ++col) {
                EXPECT_EQ(ink(rows, row, col), ink(rows, row, 6 - col))
                    << "row " << row << " col " << col << " of\n"
                    << render(c);
            }
        }
    }
}

// ---------------------------------------------------------------- accents

// A diaeresis is two dots on the top row over the plain letter, a blank row between.
TEST(Font8x8, DiaeresisLettersAreTheBaseLetterWithTwoDotsAbove) {
    struct Case {
        int code;
        char base;
    };
    for (const Case& c : {Case{0x84, 'a'}, Case{0x89, 'e'}, Case{0x8B, 'i'}, Case{0x94, 'o'},
                          Case{0x81, 'u'}, Case{0x98, 'y'}}) {
        const Rows accented = glyph(c.code);
        const Rows base = glyph(c.base);
        EXPECT_EQ(std::popcount(accented[0]), 4) << render(c.code); // two dots, 2 pixels each
        EXPECT_EQ(accented[1], 0) << render(c.code);
        for (int row = 2; row < 8; ++row) {
            EXPECT_EQ(accented[row], base[row]) << "row " << row << "\n"
                                                << render(c.code) << render(c.base);
        }
    }
}

// An accent two rows high stands apart from the letter: row 2 is blank beneath it.
TEST(Font8x8, TwoRowAccentsStandApartFromTheirLetter) {
    for (int code : {0x82, 0x83, 0x85, 0x88, 0x8A, 0x8C, 0x8D, 0x93, 0x95, 0x96, 0x97, 0xA0, 0xA1,
                     0xA2, 0xA3, 0xA4}) {
        const Rows rows = glyph(code);
        EXPECT_NE(rows[0], 0) << render(code);
        EXPECT_NE(rows[1], 0) << render(code);
        EXPECT_EQ(rows[2], 0) << render(code);
        EXPECT_NE(rows[3], 0) << render(code);
        EXPECT_NE(rows[6], 0) << render(code); // on the baseline like every small letter
        EXPECT_EQ(rows[7], 0) << render(code);
    }
}

// ---------------------------------------------------------------- box drawing

enum Arm { None, Single, Double };

struct BoxPiece {
    int code;
    Arm up, down, left, right;
};

// Every box piece of code page 437 with the arms it has.
constexpr BoxPiece kBoxPieces[] = {
    {0xB3, Single, Single, None, None},     // │
    {0xB4, Single, Single, Single, None},   // ┤
    {0xB5, Single, Single, Double, None},   // ╡
    {0xB6, Double, Double, Single, None},   // ╢
    {0xB7, None, Double, Single, None},     // ╖
    {0xB8, None, Single, Double, None},     // ╕
    {0xB9, Double, Double, Double, None},   // ╣
    {0xBA, Double, Double, None, None},     // ║
    {0xBB, None, Double, Double, None},     // ╗
    {0xBC, Double, None, Double, None},     // ╝
    {0xBD, Double, None, Single, None},     // ╜
    {0xBE, Single, None, Double, None},     // ╛
    {0xBF, None, Single, Single, None},     // ┐
    {0xC0, Single, None, None, Single},     // └
    {0xC1, Single, None, Single, Single},   // ┴
    {0xC2, None, Single, Single, Single},   // ┬
    {0xC3, Single, Single, None, Single},   // ├
    {0xC4, None, None, Single, Single},     // ─
    {0xC5, Single, Single, Single, Single}, // ┼
    {0xC6, Single, Single, None, Double},   // ╞
    {0xC7, Double, Double, None, Single},   // ╟
    {0xC8, Double, None, None, Double},     // ╚
    {0xC9, None, Double, None, Double},     // ╔
    {0xCA, Double, None, Double, Double},   // ╩
    {0xCB, None, Double, Double, Double},   // ╦
    {0xCC, Double, Double, None, Double},   // ╠
    {0xCD, None, None, Double, Double},     // ═
    {0xCE, Double, Double, Double, Double}, // ╬
    {0xCF, Single, None, Double, Double},   // ╧
    {0xD0, Double, None, Single, Single},   // ╨
    {0xD1, None, Single, Double, Double},   // ╤
    {0xD2, None, Double, Single, Single},   // ╥
    {0xD3, Double, None, None, Single},     // ╙
    {0xD4, Single, None, None, Double},     // ╘
    {0xD5, None, Single, None, Double},     // ╒
    {0xD6, None, Double, None, Single},     // ╓
    {0xD7, Double, Double, Single, Single}, // ╫
    {0xD8, Single, Single, Double, Double}, // ╪
    {0xD9, Single, None, Single, None},     // ┘
    {0xDA, None, Single, None, Single},     // ┌
};

// The ink along one edge of a glyph, as 8 bits: the top or bottom row left to right, or the left
// or right column top to bottom.
enum Edge { Top, Bottom, Left, Right };

std::uint8_t edge(int code, Edge e) {
    const Rows rows = glyph(code);
    if (e == Top) return rows[0];
    if (e == Bottom) return rows[7];
    std::uint8_t bits = 0;
    for (int row = 0; row < 8; ++row) {
        bits = static_cast<std::uint8_t>(bits << 1 | ink(rows, row, e == Left ? 0 : 7));
    }
    return bits;
}

// Where the strokes cross an edge: vertical strokes in columns 3-4 (single) or 1-2 and 5-6
// (double), horizontal ones in row 3 (single) or rows 2 and 4 (double).
std::uint8_t vertical_strokes(Arm a) {
    return a == Single ? 0b00011000 : a == Double ? 0b01100110 : 0;
}
std::uint8_t horizontal_strokes(Arm a) {
    return a == Single ? 0b00010000 : a == Double ? 0b00101000 : 0;
}

TEST(Font8x8, BoxPiecesHaveInkOnTheirEdgesExactlyWhereTheirArmsLeave) {
    for (const BoxPiece& p : kBoxPieces) {
        EXPECT_EQ(edge(p.code, Top), vertical_strokes(p.up)) << "up\n" << render(p.code);
        EXPECT_EQ(edge(p.code, Bottom), vertical_strokes(p.down)) << "down\n" << render(p.code);
        EXPECT_EQ(edge(p.code, Left), horizontal_strokes(p.left)) << "left\n" << render(p.code);
        EXPECT_EQ(edge(p.code, Right), horizontal_strokes(p.right)) << "right\n" << render(p.code);
    }
}

// Any two pieces whose arms meet, of the same kind, continue each other's strokes; pieces of
// different kinds never seem to join.
TEST(Font8x8, BoxPiecesLineUpWithEveryNeighbour) {
    for (const BoxPiece& a : kBoxPieces) {
        for (const BoxPiece& b : kBoxPieces) {
            // b to the right of a, and b below a.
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

// The strokes of every arm are one unbroken run from the edge to where they meet the rest of
// the piece: no gaps inside a piece, and nothing drawn beside the strokes.
TEST(Font8x8, BoxPiecesHaveInkOnlyOnTheirStrokes) {
    for (const BoxPiece& p : kBoxPieces) {
        const Arm v = p.up != None ? p.up : p.down;
        const Arm h = p.left != None ? p.left : p.right;
        const Rows rows = glyph(p.code);
        for (int row = 0; row < 8; ++row) {
            for (int col = 0; col < 8; ++col) {
                const bool on_vertical = (vertical_strokes(v) >> (7 - col)) & 1;
                const bool on_horizontal = (horizontal_strokes(h) >> (7 - row)) & 1;
                if (!on_vertical && !on_horizontal) {
                    EXPECT_FALSE(ink(rows, row, col)) << "row " << row << " col " << col << "\n"
                                                      << render(p.code);
                }
            }
        }
        // Each arm's strokes run unbroken from the edge to the first stroke across.
        const int up_end = h == Double ? 2 : 3;    // first horizontal stroke row from the top
        const int down_end = h == Double ? 4 : 3;  // and from the bottom
        const int left_end = v == Double ? 1 : 3;  // first vertical stroke column from the left
        const int right_end = v == Double ? 6 : 4; // and from the right
        for (int col = 0; col < 8; ++col) {
            if (!((vertical_strokes(v) >> (7 - col)) & 1)) continue;
            for (int row = 0; p.up != None && row <= up_end; ++row)
                EXPECT_TRUE(ink(rows, row, col)) << "up, row " << row << "\n" << render(p.code);
            for (int row = 7; p.down != None && row >= down_end; --row)
                EXPECT_TRUE(ink(rows, row, col)) << "down, row " << row << "\n" << render(p.code);
        }
        for (int row = 0; row < 8; ++row) {
            if (!((horizontal_strokes(h) >> (7 - row)) & 1)) continue;
            for (int col = 0; p.left != None && col <= left_end; ++col)
                EXPECT_TRUE(ink(rows, row, col)) << "left, col " << col << "\n" << render(p.code);
            for (int col = 7; p.right != None && col >= right_end; --col)
                EXPECT_TRUE(ink(rows, row, col)) << "right, col " << col << "\n" << render(p.code);
        }
    }
}

// ---------------------------------------------------------------- shades and blocks

int ink_count(const Rows& rows) {
    int n = 0;
    for (auto r : rows) n += std::popcount(r);
    return n;
}

// The three shades cover a quarter, a half and three quarters of the cell, spread evenly (every
// row has its share) in a pattern that repeats every two rows and four columns, so that a field
// of shaded cells shows no seams.
TEST(Font8x8, ShadesCoverAQuarterAHalfAndThreeQuarters) {
    struct Case {
        int code;
        int per_row; // ink pixels in each row of 8
    };
    for (const Case& c : {Case{176, 2}, Case{177, 4}, Case{178, 6}}) {
        const Rows rows = glyph(c.code);
        EXPECT_EQ(ink_count(rows), 8 * c.per_row) << render(c.code);
        for (int row = 0; row < 8; ++row) {
            EXPECT_EQ(std::popcount(rows[row]), c.per_row) << "row " << row << "\n"
                                                           << render(c.code);
            EXPECT_EQ(rows[row], rows[(row + 2) % 8]) << "row " << row << "\n" << render(c.code);
            EXPECT_EQ(rows[row] >> 4, rows[row] & 0x0F) << "row " << row << "\n" << render(c.code);
        }
    }
    // In the lighter two the dots of adjacent rows interleave, never one under another.
    for (int code : {176, 177}) EXPECT_EQ(glyph(code)[0] & glyph(code)[1], 0) << render(code);
    // The 75 % shade is the 25 % one inverted: the same texture in negative.
    const Rows light = glyph(176);
    const Rows dark = glyph(178);
    for (int row = 0; row < 8; ++row) {
        EXPECT_EQ(static_cast<std::uint8_t>(~light[row]), dark[row]) << render(176) << render(178);
    }
}

TEST(Font8x8, BlocksFillTheirPartOfTheCell) {
    struct Case {
        int code;
        int rows_from, rows_to, cols_from, cols_to; // the inked rectangle, inclusive
    };
    for (const Case& c : {Case{219, 0, 7, 0, 7}, Case{220, 4, 7, 0, 7}, Case{221, 0, 7, 0, 3},
                          Case{222, 0, 7, 4, 7}, Case{223, 0, 3, 0, 7}}) {
        const Rows rows = glyph(c.code);
        for (int row = 0; row < 8; ++row) {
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
TEST(Font8x8, IntegralHalvesJoin) {
    EXPECT_NE(edge(0xF4, Bottom), 0) << render(0xF4);
    EXPECT_EQ(edge(0xF4, Bottom), edge(0xF5, Top)) << render(0xF4) << render(0xF5);
}

} // namespace
