// Tests of the 8x8 font: its layout, that every printable glyph is drawn and distinct, and the
// shapes the banner relies on.
#include "dos/font8x8.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <string>

namespace {

using Rows = std::array<std::uint8_t, 8>;

Rows glyph(int code) {
    Rows rows{};
    const auto font = dos::font8x8();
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

TEST(Font8x8, BlanksAreEmpty) {
    EXPECT_TRUE(empty(glyph(0))) << render(0);
    EXPECT_TRUE(empty(glyph(' '))) << render(' ');
}

TEST(Font8x8, EveryPictureAndPrintableHasInk) {
    for (int code = 1; code <= 127; ++code) {
        if (code == ' ') continue;
        EXPECT_FALSE(empty(glyph(code))) << render(code);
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

} // namespace
