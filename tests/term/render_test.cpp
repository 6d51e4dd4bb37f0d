// Cell glyphs for both widths (the pairs of the 40-column mode held over all 256 codes), the DOS to
// terminal colour mapping, the ASCII stand-ins and the screen left on the terminal at the end.
#include "term/render.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "dos/cp437.h"
#include "golden.h"

namespace {

// The pair rule by the glyphs' look, not their codes, so that a wrong code in the table shows.
const std::u32string kRightSingle = U"─┌└├┬┴┼╟╨╥╙╓╫"; // a single stroke runs on to the right
const std::u32string kRightDouble = U"═╔╚╠╦╩╬╞╧╤╘╒╪"; // a double stroke runs on to the right
const std::u32string kLeftSingle = U"┐┘┤╢╖╜";         // a single stroke comes in from the left
const std::u32string kLeftDouble = U"╗╝╣╡╕╛";         // a double stroke comes in from the left
const std::u32string kFills = U"░▒▓█▄▀";
const std::u32string kVerticals = U"│║";

bool in(const std::u32string& set, char32_t c) {
    return set.find(c) != std::u32string::npos;
}

std::uint8_t code_of(char32_t c) {
    return dos::unicode_to_cp437(c).value_or(0);
}

// What each of the 256 codes becomes as a pair, a vertical line with a drawn cell on its right.
term::PairCodes expected_pair(std::uint8_t ch) {
    char32_t g = dos::cp437_to_unicode(ch);
    if (in(kRightSingle, g)) return {ch, code_of(U'─')};
    if (in(kRightDouble, g)) return {ch, code_of(U'═')};
    if (in(kLeftSingle, g)) return {code_of(U'─'), ch};
    if (in(kLeftDouble, g)) return {code_of(U'═'), ch};
    if (in(kFills, g)) return {ch, ch};
    if (g == U'▌') return {code_of(U'█'), ' '};
    if (g == U'▐') return {' ', code_of(U'█')};
    return {ch, ' '}; // text, symbols, blanks and the verticals: the glyph, then a blank
}

TEST(Pairs, EveryCodeFollowsTheTable) {
    for (int code = 0; code < 256; ++code) {
        auto ch = static_cast<std::uint8_t>(code);
        term::PairCodes want = expected_pair(ch);
        for (bool left : {false, true})
            for (bool half : {false, true})
                EXPECT_EQ(term::pair_codes(ch, left, true, half), want)
                    << "code " << code << " left " << left << " right half " << half;
        // Only a vertical line looks at its neighbours.
        bool vertical = in(kVerticals, dos::cp437_to_unicode(ch));
        EXPECT_EQ(term::pair_kind(ch) == term::Pair::Vertical, vertical) << "code " << code;
        if (!vertical) {
            EXPECT_EQ(term::pair_codes(ch, true, false, true), want) << "code " << code;
        }
    }
}

TEST(Pairs, AVerticalLineFacesWhatItBorders) {
    struct Case {
        bool left_drawn, right_drawn, right_half;
        bool in_second;
    };
    const Case cases[] = {
        {false, true, false, false}, // the frame's left edge beside the field
        {true, true, true, false},   // between two drawn cells: the first column
        {true, true, false, false},
        {true, false, true, true},    // the frame's right edge beside the field
        {true, false, false, true},   // a drawn cell on the left only, wherever it stands
        {false, false, false, false}, // nothing beside it: the half nearer the screen's edge
        {false, false, true, true},
        {false, true, true, false},
    };
    for (std::uint8_t ch : {code_of(U'│'), code_of(U'║')}) {
        for (const Case& c : cases) {
            term::PairCodes want =
                c.in_second ? term::PairCodes{' ', ch} : term::PairCodes{ch, ' '};
            EXPECT_EQ(term::pair_codes(ch, c.left_drawn, c.right_drawn, c.right_half), want)
                << int(ch) << " left " << c.left_drawn << " right " << c.right_drawn
                << " right half " << c.right_half;
        }
    }
}

TEST(Pairs, OnlyTheThreeBlanksAreUndrawn) {
    for (int code = 0; code < 256; ++code)
        EXPECT_EQ(term::drawn(static_cast<std::uint8_t>(code)),
                  code != 0 && code != ' ' && code != 255)
            << code;
}

TEST(Pairs, EveryPairReadsBackAsItsCell) {
    for (int code = 0; code < 256; ++code) {
        auto ch = static_cast<std::uint8_t>(code);
        for (bool right_drawn : {false, true}) {
            term::PairCodes p = term::pair_codes(ch, !right_drawn, right_drawn, false);
            std::uint8_t back = term::unpair(p.first, p.second);
            EXPECT_EQ(back, ch) << "code " << code << " right drawn " << right_drawn;
        }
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

// A field's frame on a 40-column screen: the same half-cell margin inside both edges, and the
// edges keep their place whether the cells beside them are shaded or blank.
TEST(Pairs, TheFrameOfAFieldIsSymmetric) {
    dos::Screen s = blank_screen(dos::Mode::C40);
    for (int y = 1; y <= 3; ++y) {
        s.at(1, y).ch = 179;
        s.at(40, y).ch = 179;
    }
    for (int x = 2; x <= 39; ++x) s.at(x, 1).ch = 177;
    for (int x = 2; x <= 39; ++x) s.at(x, 2).ch = 177;
    s.at(2, 2).ch = ' ';  // the trail beside the left edge
    s.at(39, 2).ch = ' '; // and beside the right edge
    std::u32string shaded = U"│ " + std::u32string(76, U'▒') + U" │";
    std::u32string trail = U"│   " + std::u32string(72, U'▒') + U"   │";
    std::u32string empty = U"│" + std::u32string(78, U' ') + U"│";
    const std::u32string want[] = {shaded, trail, empty};
    for (int y = 1; y <= 3; ++y) {
        std::u32string row;
        for (int x = 1; x <= 40; ++x) {
            term::CellGlyphs g = term::cell_glyphs(s, x, y, false);
            row += g.first;
            row += g.second;
        }
        EXPECT_EQ(row, want[y - 1]) << "row " << y;
    }
}

TEST(CellGlyphs, UnicodeAndAsciiForms) {
    dos::Screen s = blank_screen(dos::Mode::C40);
    const std::uint8_t codes[] = {218, 201, 177, 2, 0, 191, 221, 222};
    for (int i = 0; i < 8; ++i) s.at(1 + 2 * i, 1).ch = codes[i];
    auto at = [&](int i, bool ascii) { return term::cell_glyphs(s, 1 + 2 * i, 1, ascii); };
    EXPECT_EQ(at(0, false), (term::CellGlyphs{U'┌', U'─'}));
    EXPECT_EQ(at(1, false), (term::CellGlyphs{U'╔', U'═'}));
    EXPECT_EQ(at(2, false), (term::CellGlyphs{U'▒', U'▒'}));
    EXPECT_EQ(at(3, false), (term::CellGlyphs{U'☻', U' '}));
    EXPECT_EQ(at(4, false), (term::CellGlyphs{U' ', U' '}));
    EXPECT_EQ(at(5, false), (term::CellGlyphs{U'─', U'┐'}));
    EXPECT_EQ(at(6, false), (term::CellGlyphs{U'█', U' '}));
    EXPECT_EQ(at(7, false), (term::CellGlyphs{U' ', U'█'}));
    // The ASCII forms keep the shape of the rule: a stroke goes on, a blank stays blank.
    const char32_t dash = static_cast<char32_t>(dos::cp437_to_ascii(196));
    EXPECT_EQ(at(0, true).second, dash);
    EXPECT_EQ(at(5, true),
              (term::CellGlyphs{dash, static_cast<char32_t>(dos::cp437_to_ascii(191))}));
    EXPECT_EQ(at(3, true).second, U' ');
    // In 80 columns a cell is one glyph.
    s.mode = dos::Mode::C80;
    EXPECT_EQ(term::cell_glyphs(s, 11, 1, false), (term::CellGlyphs{U'┐', U' '}));
    EXPECT_EQ(term::cell_glyphs(s, 13, 1, false), (term::CellGlyphs{U'▌', U' '}));
}

TEST(CellGlyphs, AsciiModeNeverSendsAnythingButPrintableAscii) {
    for (int code = 0; code < 256; ++code) {
        dos::Screen s = blank_screen(dos::Mode::C40);
        s.at(20, 5).ch = static_cast<std::uint8_t>(code);
        term::CellGlyphs g = term::cell_glyphs(s, 20, 5, true);
        EXPECT_GE(g.first, U' ') << code;
        EXPECT_LE(g.first, U'~') << code;
        EXPECT_GE(g.second, U' ') << code;
        EXPECT_LE(g.second, U'~') << code;
    }
    EXPECT_EQ(term::glyph('M', true), U'M');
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

TEST(ScreenText, KeepsLeadingRowsTrimsTrailingBlanksAndRows) {
    dos::Screen s = blank_screen(dos::Mode::C80);
    write(s, 5, 3, "Expect more");
    write(s, 15, 5, "last line   ");
    s.at(80, 2).ch = 255; // a no-break space is a blank at a line's end too
    EXPECT_EQ(term::screen_text(s, false), "\n\n    Expect more\n\n              last line\n");
}

TEST(ScreenText, FortyColumnCellsArePairsAndGlyphsAreUnicodeOrAscii) {
    dos::Screen s = blank_screen(dos::Mode::C40);
    s.at(1, 1).ch = 218;
    s.at(2, 1).ch = 196;
    s.at(3, 1).ch = 191;
    s.at(1, 2).ch = 2;
    s.at(2, 2).ch = 'A';
    EXPECT_EQ(term::screen_text(s, false), "┌────┐\n☻ A\n");
    std::string ascii = term::screen_text(s, true);
    for (char c : ascii) EXPECT_TRUE(c == '\n' || (c >= ' ' && c <= '~')) << ascii;
    EXPECT_EQ(ascii.substr(ascii.find('\n') + 1), std::string(1, dos::cp437_to_ascii(2)) + " A\n");
}

TEST(ScreenText, BlankScreenLeavesNothing) {
    EXPECT_EQ(term::screen_text(blank_screen(dos::Mode::C80), false), "");
}

TEST(TooSmall, MessageNamesTheSizes) {
    EXPECT_EQ(term::too_small_message(60, 20),
              "mudlex needs a terminal of 80x24; this one is 60x20.\n"
              "Keys are ignored until it is.");
}

// ---- the row a 24-row terminal gives up ------------------------------------------------------

void put(dos::Screen& s, int x, int y, std::string_view text) {
    for (char c : text) s.at(x++, y).ch = static_cast<std::uint8_t>(c);
}

// A 40-column frame on rows 1 and 24 (corners and lines) and a status line on row 25.
void framed(dos::Screen& s) {
    for (int x = 1; x <= 40; ++x) s.at(x, 1).ch = s.at(x, 24).ch = 196;
    s.at(1, 1).ch = 218;
    s.at(40, 1).ch = 191;
    s.at(1, 24).ch = 192;
    s.at(40, 24).ch = 217;
    put(s, 2, 25, "Space bar:New game SCORE:     Esc:Quit");
}

TEST(RowGivenUp, TheEdgeRowThatHidesLeast) {
    struct Case {
        const char* what;
        dos::Mode mode;
        std::function<void(dos::Screen&)> draw;
        int gone;
    };
    auto cursor_at = [](dos::Screen& s, int x, int y) {
        s.cursor_start = 6;
        s.cur_x = x;
        s.cur_y = y;
    };
    const Case cases[] = {
        {"a blank screen: its top row", dos::Mode::C80, [](dos::Screen&) {}, 1},
        {"frame lines hide nothing: the frame's top line", dos::Mode::C40, framed, 1},
        {"a text on the frame's top line: the bottom line, the status line in its place",
         dos::Mode::C40,
         [](dos::Screen& s) {
             framed(s);
             put(s, 3, 1, "Hi");
         },
         24},
        {"stars on the top row, none on the bottom one", dos::Mode::C80,
         [](dos::Screen& s) {
             put(s, 5, 1, "\xFA\xFA");
             put(s, 29, 24, "Press any key to continue");
         },
         25},
        {"fewer stars on the top row than on the bottom one", dos::Mode::C80,
         [](dos::Screen& s) {
             put(s, 5, 1, "\xFA");
             put(s, 29, 24, "Press any key to continue");
             put(s, 5, 25, "\xFA \xFA");
         },
         1},
        {"shade counts as shown", dos::Mode::C40,
         [](dos::Screen& s) {
             framed(s);
             s.at(10, 1).ch = 177;
         },
         24},
        {"the visible cursor's row is kept", dos::Mode::C80,
         [&](dos::Screen& s) { cursor_at(s, 1, 1); }, 25},
        {"a hidden cursor's row is not", dos::Mode::C80,
         [](dos::Screen& s) {
             s.cursor_start = 0x20;
             s.cur_x = s.cur_y = 1;
         },
         1},
        {"a cursor below the screen stands on its bottom row", dos::Mode::C80,
         [&](dos::Screen& s) {
             put(s, 1, 1, "top");
             put(s, 1, 24, "above");
             cursor_at(s, 1, 31);
         },
         1},
    };
    for (const Case& c : cases) {
        dos::Screen s;
        s.mode = c.mode;
        s.cursor_start = 0x20;
        for (auto& cell : s.cells) cell = dos::Cell{' ', 0x07};
        c.draw(s);
        EXPECT_EQ(term::row_given_up(s), c.gone) << c.what;
    }
}

// The game's own screens: the title gives up its starless bottom row (seed 55's last star
// scrolled the screen), every other screen its top row, frame line or blank.
TEST(RowGivenUp, TheGamesScreens) {
    struct Case {
        const char* fixture;
        int gone;
    };
    const Case cases[] = {
        {"01-title-seed55.txt", 25},      {"02-options-answered-1-and-3.txt", 1},
        {"03-playfield-seed55.txt", 1},   {"05-you-lost-seed55.txt", 1},
        {"06-high-scores-seed55.txt", 1}, {"07-farewell.txt", 1},
        {"14-name-prompt-seed55.txt", 1}, {"15-high-scores-new-entry-seed55.txt", 1},
    };
    for (const Case& c : cases) {
        std::string error;
        auto fixture = golden::load(c.fixture, error);
        ASSERT_TRUE(fixture) << error;
        EXPECT_EQ(term::row_given_up(fixture->screen), c.gone) << c.fixture;
    }
}

} // namespace
