// Cell glyphs for both widths, the DOS to terminal colour mapping, the ASCII stand-ins and the
// screen left on the terminal at the end.
#include "term/render.h"

#include <gtest/gtest.h>

#include <string>

#include "dos/cp437.h"

namespace {

// The pieces by their look, not their codes, so that a wrong code in the table shows.
const std::u32string kJoinSingle = U"─┌└├┬┴┼╟╨╥╙╓╫";
const std::u32string kJoinDouble = U"═╔╚╠╦╩╬╞╧╤╘╒╪";
const std::u32string kFillers = U"░▒▓█▄▀";

TEST(SecondColumn, EveryCodeFollowsTheRule) {
    for (int code = 0; code < 256; ++code) {
        auto ch = static_cast<std::uint8_t>(code);
        char32_t glyph = dos::cp437_to_unicode(ch);
        std::uint8_t expected = ' ';
        if (kJoinSingle.find(glyph) != std::u32string::npos) expected = 196;
        if (kJoinDouble.find(glyph) != std::u32string::npos) expected = 205;
        if (kFillers.find(glyph) != std::u32string::npos) expected = ch;
        EXPECT_EQ(term::second_column(ch), expected) << "code " << code;
    }
}

TEST(SecondColumn, PiecesWithoutRightArmAreFollowedByABlank) {
    for (char32_t glyph : std::u32string(U"│┤┐┘║╗╝╣╢╖╕╡╜╛▌▐☺♥·A")) {
        auto code = dos::unicode_to_cp437(glyph);
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(term::second_column(*code), ' ') << static_cast<int>(*code);
    }
}

TEST(CellGlyphs, UnicodeAndAsciiForms) {
    EXPECT_EQ(term::cell_glyphs(218, false), (term::CellGlyphs{U'┌', U'─'}));
    EXPECT_EQ(term::cell_glyphs(201, false), (term::CellGlyphs{U'╔', U'═'}));
    EXPECT_EQ(term::cell_glyphs(177, false), (term::CellGlyphs{U'▒', U'▒'}));
    EXPECT_EQ(term::cell_glyphs(2, false), (term::CellGlyphs{U'☻', U' '}));
    EXPECT_EQ(term::cell_glyphs(0, false), (term::CellGlyphs{U' ', U' '}));
    // The ASCII forms keep the shape of the rule: a stroke goes on, a blank stays blank.
    term::CellGlyphs corner = term::cell_glyphs(218, true);
    EXPECT_EQ(corner.second, static_cast<char32_t>(dos::cp437_to_ascii(196)));
    EXPECT_EQ(term::cell_glyphs(179, true).second, U' ');
}

TEST(CellGlyphs, AsciiModeNeverSendsAnythingButPrintableAscii) {
    for (int code = 0; code < 256; ++code) {
        term::CellGlyphs g = term::cell_glyphs(static_cast<std::uint8_t>(code), true);
        EXPECT_GE(g.first, U' ') << code;
        EXPECT_LE(g.first, U'~') << code;
        EXPECT_GE(g.second, U' ') << code;
        EXPECT_LE(g.second, U'~') << code;
    }
    EXPECT_EQ(term::cell_glyphs('M', true).first, U'M');
}

TEST(Colours, DosOrderToAnsiOrder) {
    // DOS: black blue green cyan red magenta brown grey; ANSI: black red green yellow blue
    // magenta cyan white; bright colours keep their offset of 8.
    const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int dos_color = 0; dos_color < 16; ++dos_color)
        EXPECT_EQ(term::dos_to_ansi(dos_color), expected[dos_color]) << dos_color;
}

TEST(Colours, AttributesOnTerminalsOfEachDepth) {
    struct Case {
        std::uint8_t attr;
        int colors;
        term::CellStyle style;
    };
    const Case cases[] = {
        {0x07, 16, {7, 0, false, false, false}},   // light grey on black
        {0x1E, 16, {11, 4, false, false, false}},  // yellow on blue
        {0x4F, 256, {15, 1, false, false, false}}, // white on red, any deep terminal
        {0x9C, 16, {9, 4, false, true, false}},    // blinking light red on blue
        {0x0B, 8, {6, 0, true, false, false}},     // light cyan: cyan and bold
        {0x03, 8, {6, 0, false, false, false}},    // cyan
        {0x61, 8, {4, 3, false, false, false}},    // blue on brown
        {0x0F, 0, {-1, -1, true, false, false}},   // white without colours: bold
        {0x70, 0, {-1, -1, false, false, true}},   // a background without colours: reverse
    };
    for (const Case& c : cases) {
        EXPECT_EQ(term::cell_style(c.attr, c.colors), c.style)
            << "attr " << int(c.attr) << " colours " << c.colors;
    }
}

dos::Screen blank_screen(dos::Mode mode) {
    dos::Screen s;
    s.mode = mode;
    for (auto& cell : s.cells) cell = dos::Cell{' ', 0x07};
    return s;
}

void write(dos::Screen& s, int x, int y, std::string_view text) {
    for (char c : text) s.at(x++, y).ch = static_cast<std::uint8_t>(c);
}

TEST(ScreenText, KeepsLeadingRowsTrimsTrailingBlanksAndRows) {
    dos::Screen s = blank_screen(dos::Mode::C80);
    write(s, 5, 3, "Expect more");
    write(s, 15, 5, "last line   ");
    s.at(80, 2).ch = 255; // a no-break space is a blank at a line's end too
    EXPECT_EQ(term::screen_text(s, false), "\n\n    Expect more\n\n              last line\n");
}

TEST(ScreenText, FortyColumnCellsAreDoubledAndGlyphsAreUnicodeOrAscii) {
    dos::Screen s = blank_screen(dos::Mode::C40);
    s.at(1, 1).ch = 218;
    s.at(2, 1).ch = 196;
    s.at(3, 1).ch = 191;
    s.at(1, 2).ch = 2;
    s.at(2, 2).ch = 'A';
    EXPECT_EQ(term::screen_text(s, false), "┌───┐\n☻ A\n");
    std::string ascii = term::screen_text(s, true);
    for (char c : ascii) EXPECT_TRUE(c == '\n' || (c >= ' ' && c <= '~')) << ascii;
    EXPECT_EQ(ascii.substr(ascii.find('\n') + 1), std::string(1, dos::cp437_to_ascii(2)) + " A\n");
}

TEST(ScreenText, BlankScreenLeavesNothing) {
    EXPECT_EQ(term::screen_text(blank_screen(dos::Mode::C80), false), "");
}

TEST(TooSmall, MessageNamesTheSizes) {
    EXPECT_EQ(term::too_small_message(60, 20),
              "mudlex needs a terminal of 80x25; this one is 60x20");
}

} // namespace
