// Tests of the console model on the virtual host: the two outputs, positioning and modes,
// formats, the keyboard and its type-ahead, number and line input, pauses and the speaker,
// random numbers, the BIOS cursor service and "mode co80", and bad input.
#include "dos/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "console_ops.h"
#include "dos/virtual_host.h"

namespace {

using dos::Cell;
using dos::Console;
using dos::Millis;
using dos::SpeakerEvent;
using dos::VirtualHost;

// Each test gets a fresh host and console pair from this fixture. Tests that run a table of cases
// mostly build their own VirtualHost and Console inside the loop instead, so no case sees the
// cells, cursor, mode or keys an earlier one left behind.
class ConsoleTest : public ::testing::Test {
  protected:
    VirtualHost host;
    // Has to stay declared after host: members are initialised in declaration order, and the
    // console is constructed from the host.
    Console con{host};

    const dos::Screen& scr() const { return con.screen(); }
    Cell cell(int x, int y) const { return scr().at(x, y); }
    // `len` raw bytes of row `y` from column `x`.
    std::string text_at(int x, int y, std::size_t len) const {
        // Screen columns count from 1 and string positions from 0, so x = 10 starts at index 9. A
        // length that runs past the end of the row is clipped by substr, so a comparison near the
        // right edge may get fewer bytes than it asked for.
        return scr().row_cp437(y).substr(static_cast<std::size_t>(x - 1), len);
    }
    void expect_cursor(int x, int y) const {
        EXPECT_EQ(con.wherex(), x);
        EXPECT_EQ(con.wherey(), y);
    }
    // Every cell of the current width gets `ch` in a colour of its own (foregrounds 1 to 14),
    // written cell by cell so nothing scrolls; the current attribute is restored afterwards.
    void paint(std::uint8_t ch) {
        // The loop below changes the current attribute for every cell, so it is saved here and put
        // back through textcolor at the end. textcolor takes only foreground and blink, which is
        // enough because the tests set no background.
        const std::uint8_t keep = con.textattr();
        for (int y = 1; y <= dos::kRows; ++y) {
            for (int x = 1; x <= scr().cols(); ++x) {
                // Writing the bottom-right cell would scroll the whole screen up a row and lose
                // the pattern, so that one cell keeps what it had.
                if (x == scr().cols() && y == dos::kRows) continue;
                con.gotoxy(x, y);
                // The colour moves by one from column to column and by three from row to row,
                // modulo 14, so a picture shifted by one cell no longer compares equal. For
                // example (1, 1) gives 1 + 4 % 14 = 5, (10, 1) gives 14 and (11, 1) wraps to 1.
                con.textcolor(1 + (x + 3 * y) % 14);
                con.put_console(ch);
            }
        }
        con.textcolor(keep);
        con.gotoxy(1, 1);
    }
    // Uses the BIOS video interrupt's function 1, which sets the cursor shape. Bit 5 of ch (0x20)
    // is what makes the cursor invisible; the same Regs object serves as input and output.
    void hide_cursor() {
        dos::Regs r;
        r.ah = 1;
        r.ch = 0x20;
        con.int86(0x10, r, r);
    }
};

// Looks only at the columns of the current mode, so in 40 columns a full count is 40 times kRows,
// not 80 times. The comparison adds 0 or 1 to the count.
int count_cells(const dos::Screen& s, std::uint8_t ch) {
    int n = 0;
    for (int y = 1; y <= dos::kRows; ++y)
        for (int x = 1; x <= s.cols(); ++x) n += s.at(x, y).ch == ch;
    return n;
}

// ================================================================ output

TEST_F(ConsoleTest, PlainOutputKeepsTheCellsAttributeConsoleOutputSetsIt) {
    // Blue is put into the cells first and a different colour made current afterwards, so each
    // letter's attribute tells which of the two sources it came from.
    con.textcolor(1);
    con.clrscr(); // every cell blue
    con.textcolor(0x8E);
    con.gotoxy(10, 4);
    con.printf("ab");
    con.cprintf("cd");
    con.printf("%c", 'e');
    con.cprintf("%c", 'f');
    EXPECT_EQ(text_at(10, 4, 6), "abcdef");
    // a, b and e come from printf and keep the 0x01 that clrscr left in their cells; c, d and f
    // come from cprintf and carry the current 0x8E. The calls alternate to show that neither
    // output changes how the next one behaves.
    const std::uint8_t want[] = {0x01, 0x01, 0x8E, 0x8E, 0x01, 0x8E};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(cell(10 + i, 4).attr, want[i]) << "column " << 10 + i;
    EXPECT_EQ(cell(16, 4), (Cell{' ', 0x01})); // nothing beyond
    expect_cursor(16, 4);
}

struct WrapCase {
    bool forty;
    bool console;
};

// Runs the same three letters through all four combinations of width and output. Starting at
// column w - 1, x and y fill the row, and z must land in column 1 of the next row with the cursor
// after it.
TEST_F(ConsoleTest, BothOutputsAdvanceAndWrapToTheNextRow) {
    const WrapCase cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.forty ? "40" : "80") + (c.console ? " console" : " plain"));
        VirtualHost h;
        Console k{h};
        if (c.forty) k.textmode(1);
        const int w = k.screen().cols();
        k.textcolor(4);
        k.gotoxy(w - 1, 3);
        if (c.console) {
            k.cprintf("xyz");
        } else {
            k.printf("xyz");
        }
        EXPECT_EQ(k.screen().at(w - 1, 3).ch, 'x');
        EXPECT_EQ(k.screen().at(w, 3).ch, 'y');
        EXPECT_EQ(k.screen().at(1, 4).ch, 'z');
        // The new console's cells hold 0x07, which plain output leaves alone even though
        // textcolor(4) is current; only console output brings the 4 along.
        EXPECT_EQ(k.screen().at(1, 4).attr, c.console ? 0x04 : 0x07);
        EXPECT_EQ(k.wherex(), 2);
        EXPECT_EQ(k.wherey(), 4);
        // All cells but the three letters must still be blank: 80 * 25 - 3 = 1997 in 80 columns
        // and 997 in 40.
        EXPECT_EQ(count_cells(k.screen(), ' '), w * dos::kRows - 3); // nothing else drawn
    }
}

// One text with its starting position, the two rows it may touch and the cursor position it must
// leave. Both outputs have to give the same result for every entry.
struct ControlCase {
    const char* text;
    int x, y;          // where it starts
    const char* row_y; // row y from column 1, first 12 bytes
    const char* row_n; // row y + 1 from column 1, first 12 bytes
    int end_x, end_y;
};

// A newline also returns to column 1, and a backspace moves left without erasing. In the third
// case abc fills columns 5 to 7, two backspaces lead from 8 to 6, and X replaces b, leaving the
// cursor at 7. In the tab case a stands in column 2, the tab moves from 3 to 9, b is drawn there
// and the cursor ends at 10.
TEST_F(ConsoleTest, ControlCodesActAndAreNotDrawn) {
    const ControlCase cases[] = {
        {"ab\ncd", 5, 3, "    ab      ", "cd          ", 3, 4},
        {"abc\rX", 5, 3, "X   abc     ", "            ", 2, 3},
        {"abc\b\bX", 5, 3, "    aXc     ", "            ", 7, 3},
        {"\b\bX", 1, 3, "X           ", "            ", 2, 3}, // backspace stops at column 1
        {"a\ab", 5, 3, "    ab      ", "            ", 7, 3},  // the bell is not drawn
        {"\r\nz", 9, 3, "            ", "z           ", 2, 4},
        {"\n\n", 4, 3, "            ", "            ", 1, 5},
        {"a\tb", 2, 3, " a      b   ", "            ", 10, 3}, // a tab stops every 8 columns
        {"\tc", 9, 3, "            ", "            ", 18, 3},  // c lands in column 17
    };
    for (bool console : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << (console ? "console " : "plain ") << '"' << c.text << '"');
            VirtualHost h;
            Console k{h};
            k.gotoxy(c.x, c.y);
            if (console) {
                // The text is passed as the format itself, so the control codes are met in the
                // format. That differs from a code given through %c, which is drawn as a glyph.
                // None of the texts may contain a percent sign.
                k.cprintf(c.text);
            } else {
                k.printf(c.text);
            }
            EXPECT_EQ(k.screen().row_cp437(c.y).substr(0, 12), c.row_y);
            EXPECT_EQ(k.screen().row_cp437(c.y + 1).substr(0, 12), c.row_n);
            EXPECT_EQ(k.wherex(), c.end_x);
            EXPECT_EQ(k.wherey(), c.end_y);
            // These codes would be stored as cell characters if they were drawn, so a count of
            // zero over the whole screen shows that they only moved the cursor or did nothing
            // visible.
            for (std::uint8_t code : {7, 8, 9, 10, 13}) EXPECT_EQ(count_cells(k.screen(), code), 0);
        }
    }
}

// The scroll happens as soon as the last cell is written, not when the next character arrives.
// That is why code that wants to fill the screen has to leave the bottom-right cell out.
TEST_F(ConsoleTest, WritingTheBottomRightCellScrollsOneRow) {
    for (bool forty : {false, true}) {
        for (bool console : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << (forty ? 40 : 80) << (console ? " console" : " plain"));
            VirtualHost h;
            Console k{h};
            if (forty) k.textmode(1);
            const int w = k.screen().cols();
            k.gotoxy(1, 1);
            k.printf("top");
            k.gotoxy(1, 2);
            k.printf("second");
            // The four letters end exactly in the last cell: in 80 columns they take 77 to 80 and
            // in 40 columns 37 to 40. After the scroll they stand on row 24 from string index w -
            // 4.
            k.gotoxy(w - 3, 25);
            if (console) {
                k.cprintf("endZ");
            } else {
                k.printf("endZ");
            }
            const auto& s = k.screen();
            EXPECT_EQ(s.row_cp437(1).substr(0, 6), "second"); // the top row went away
            EXPECT_EQ(s.row_cp437(24).substr(static_cast<std::size_t>(w - 4)), "endZ");
            EXPECT_EQ(s.row_cp437(25), std::string(static_cast<std::size_t>(w), ' '));
            EXPECT_EQ(k.wherex(), 1);
            EXPECT_EQ(k.wherey(), 25);
            EXPECT_EQ(count_cells(s, 't'), 0); // "top" is gone, "endZ" and "second" have none
        }
    }
}

// Here the scroll comes from the newline alone, with the cursor at column 5 and nothing near the
// right edge. The text moves up to row 24 and the cursor stays on row 25, back in column 1.
TEST_F(ConsoleTest, NewlineOnTheBottomRowScrollsWithoutDrawing) {
    con.gotoxy(1, 25);
    con.printf("last");
    con.printf("\n");
    EXPECT_EQ(text_at(1, 24, 4), "last");
    EXPECT_EQ(text_at(1, 25, 4), "    ");
    expect_cursor(1, 25);
}

// The counterpart of the plain output test that follows: with cprintf the blanks on the new row
// take the current attribute, 0x0C, across all 80 columns.
TEST_F(ConsoleTest, ScrollByConsoleOutputBlanksTheNewRowInTheCurrentAttribute) {
    con.textcolor(0x0C);
    con.gotoxy(80, 25);
    con.cprintf("Z");
    for (int x = 1; x <= 80; ++x) EXPECT_EQ(cell(x, 25), (Cell{' ', 0x0C})) << "column " << x;
}

TEST_F(ConsoleTest, ScrollByPlainOutputBlanksTheNewRowInTheAttributeUnderTheCursor) {
    // The cursor has gone back to the row's first column when the screen moves up, as with the
    // BIOS teletype: the new row takes that cell's attribute, not the current one.
    for (bool newline : {false, true}) {
        SCOPED_TRACE(newline ? "newline" : "wrap from the last cell");
        VirtualHost h;
        Console k{h};
        // Three attributes are set up so that the new row shows where its colour came from: 0x0E
        // in the first cell of row 25, 0x0D in column 79 near the wrap, and 0x0C as the current
        // one. Only the first may appear in the new row.
        k.textcolor(0x0E);
        k.gotoxy(1, 25);
        k.cprintf("A");
        k.textcolor(0x0D);
        k.gotoxy(79, 25);
        k.cprintf("B");
        k.textcolor(0x0C);
        if (newline) {
            // Column 5 was never written and still has 0x07, so taking the attribute from where
            // the cursor stood before the newline would also be noticed.
            k.gotoxy(5, 25);
            k.printf("\n");
        } else {
            k.gotoxy(79, 25);
            // Z fills the last cell and triggers the scroll. Y and Z keep the attributes already
            // in their cells, so neither brings 0x0C onto the screen.
            k.printf("YZ");
        }
        for (int x = 1; x <= 80; ++x)
            EXPECT_EQ(k.screen().at(x, 25), (Cell{' ', 0x0E})) << "column " << x;
        EXPECT_EQ(k.screen().at(1, 24).attr, 0x0E); // the old row moved up with its colours
    }
}

// A target position for one of the two widths, and whether gotoxy has to accept it. When moves is
// false the cursor must stay at the (7, 9) it was given first.
struct GotoCase {
    bool forty;
    int x, y;
    bool moves;
};

// A position with either coordinate out of range is refused as a whole; it is not clamped, and the
// valid coordinate is not applied alone. The limit follows the mode: column 41 is accepted in 80
// columns and refused in 40. The INT_MIN and INT_MAX entries require the range check to work
// without arithmetic that could overflow.
TEST_F(ConsoleTest, PositionsOffTheScreenAreIgnored) {
    const GotoCase cases[] = {
        {false, 0, 5, false},       {false, 81, 5, false},      {false, 5, 0, false},
        {false, 5, 26, false},      {false, -1, -1, false},     {false, -1000, 1000, false},
        {false, INT_MIN, 5, false}, {false, 5, INT_MAX, false}, {false, INT_MAX, INT_MIN, false},
        {false, 1, 1, true},        {false, 80, 25, true},      {false, 41, 13, true},
        {true, 41, 1, false},       {true, 80, 25, false},      {true, 0, 1, false},
        {true, 40, 25, true},       {true, 1, 1, true},         {true, 40, 26, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.forty ? 40 : 80) << " columns, gotoxy(" << c.x << ", " << c.y << ")");
        VirtualHost h;
        Console k{h};
        if (c.forty) k.textmode(1);
        k.gotoxy(7, 9);
        // A copy, not a reference, because the next call acts on the live screen. Only the cells
        // are compared afterwards, since the cursor is expected to differ when the move is
        // accepted.
        const dos::Screen before = k.screen();
        k.gotoxy(c.x, c.y);
        EXPECT_EQ(k.wherex(), c.moves ? c.x : 7);
        EXPECT_EQ(k.wherey(), c.moves ? c.y : 9);
        EXPECT_EQ(k.screen().cells, before.cells);
        // Q would be drawn and at once moved up to row 24 by the scroll, so looking for it at the
        // target position would fail.
        if (c.x == k.screen().cols() && c.y == dos::kRows) continue; // writing there scrolls
        k.printf("Q"); // output goes on where the cursor stands
        EXPECT_EQ(k.screen().at(c.moves ? c.x : 7, c.moves ? c.y : 9).ch, 'Q');
    }
}

// ================================================================ modes and colours

TEST_F(ConsoleTest, ClrscrBlanksEveryCellInTheCurrentAttribute) {
    for (bool forty : {false, true}) {
        SCOPED_TRACE(forty ? "40 columns" : "80 columns");
        VirtualHost h;
        Console k{h};
        if (forty) k.textmode(1);
        // Text and a cursor away from the corner are set up first, so that a clrscr which did
        // nothing could not pass. The colour includes the blink bit, which the blanks must carry
        // too.
        k.gotoxy(9, 9);
        k.printf("junk");
        k.textcolor(0x8B);
        k.clrscr();
        for (int y = 1; y <= dos::kRows; ++y)
            for (int x = 1; x <= k.screen().cols(); ++x)
                ASSERT_EQ(k.screen().at(x, y), (Cell{' ', 0x8B})) << x << "," << y;
        EXPECT_EQ(k.wherex(), 1);
        EXPECT_EQ(k.wherey(), 1);
    }
}

// The switch from 80 to 40 columns is a full reset: blank cells in 0x07 rather than the current
// 0x8C, cursor home and visible again, attribute back to normal. The painted screen, moved cursor,
// hidden shape and changed colour each give one of those effects something to undo.
TEST_F(ConsoleTest, TextmodeFrom80ColumnsClearsLightGreyAndShowsTheCursor) {
    paint('#');
    con.textcolor(0x8C);
    con.gotoxy(30, 20);
    hide_cursor();
    con.textmode(1);
    EXPECT_EQ(scr().cols(), 40);
    for (int y = 1; y <= dos::kRows; ++y)
        for (int x = 1; x <= 40; ++x) ASSERT_EQ(cell(x, y), (Cell{' ', 0x07})) << x << "," << y;
    expect_cursor(1, 1);
    EXPECT_TRUE(scr().cursor_visible());
    EXPECT_EQ(con.textattr(), con.normal_attr());
    EXPECT_EQ(con.normal_attr(), 0x07);
}

// Asking for the 40-column mode while already in it does not clear. Callers that need a blank
// screen cannot rely on textmode(1) for it and have to call clrscr.
TEST_F(ConsoleTest, TextmodeIn40ColumnsLeavesTheScreenAndResetsTheAttribute) {
    con.textmode(1);
    paint('#');
    con.gotoxy(12, 7);
    hide_cursor();
    con.textcolor(0x8C);
    // Taken after the cursor is hidden and moved, so comparing whole screens covers that state as
    // well. The current attribute is checked separately, because it is expected to change.
    const dos::Screen before = scr();
    con.textmode(1);
    EXPECT_EQ(scr(), before); // cells, cursor and its shape all untouched
    EXPECT_EQ(con.textattr(), 0x07);
}

// Shared by the next two tests. The highvideo test uses only start and want, and fills color with
// 0.
struct ColorCase {
    int start; // textcolor given first
    int color;
    int want;
};

// With no background set, the result is the argument's low four bits plus bit 7, that is color &
// 0x8F. 0x7F gives 0x0F, and 0x1FF and -1 both give 0x8F. Blink is replaced along with the colour,
// not kept: after 0x8E, textcolor(2) leaves 0x02.
TEST_F(ConsoleTest, TextcolorSetsForegroundAndBlinkOnly) {
    const ColorCase cases[] = {
        {7, 15, 0x0F},    {7, 3, 0x03},    {7, 0x8E, 0x8E}, // blink comes with the colour
        {0x8E, 2, 0x02},  {7, 0x7F, 0x0F},                  // a background in c is not taken
        {7, 0x1FF, 0x8F}, {7, 0, 0x00},    {7, -1, 0x8F},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "textcolor(" << c.start << ") then textcolor(" << c.color << ")");
        con.textcolor(c.start);
        con.textcolor(c.color);
        EXPECT_EQ(con.textattr(), c.want);
        con.gotoxy(1, 1);
        // Drawing a character shows that the attribute reported by textattr is also the one that
        // reaches the cell.
        con.cprintf("x");
        EXPECT_EQ(cell(1, 1).attr, c.want);
    }
}

// highvideo sets bit 3 and leaves the others: 3 becomes 0x0B, 0x81 becomes 0x89 with its blink
// kept, and 15 is already bright and stays. normvideo goes back to 0x07 whatever was set before,
// not to the colour in use before highvideo.
TEST_F(ConsoleTest, HighvideoBrightensAndNormvideoRestoresTheNormalAttribute) {
    const ColorCase cases[] = {{3, 0, 0x0B}, {0x81, 0, 0x89}, {15, 0, 0x0F}, {0, 0, 0x08}};
    for (const auto& c : cases) {
        con.textcolor(c.start);
        con.highvideo();
        EXPECT_EQ(con.textattr(), c.want) << "from " << c.start;
        con.normvideo();
        EXPECT_EQ(con.textattr(), 0x07) << "from " << c.start;
    }
}

// ================================================================ formats

struct FormatCase {
    // The whole call is stored, because the cases differ in the number and types of their
    // arguments and a plain table could not hold those.
    std::function<void(Console&)> write;
    std::string want;
};

// The width in %3d is a minimum: 7 is padded to two blanks and a digit, while 12345 and -100 are
// printed in full and push later text to the right. A minus sign counts towards the width, so -5
// gets only one blank.
TEST_F(ConsoleTest, FormatsOfBothOutputs) {
    const FormatCase cases[] = {
        {[](Console& k) { k.printf("%3d", 0); }, "  0"},
        {[](Console& k) { k.printf("%3d", 7); }, "  7"},
        {[](Console& k) { k.printf("%3d", 42); }, " 42"},
        {[](Console& k) { k.printf("%3d", 999); }, "999"},
        {[](Console& k) { k.printf("%3d", 12345); }, "12345"},
        {[](Console& k) { k.printf("%3d", -5); }, " -5"},
        {[](Console& k) { k.printf("%3d", -99); }, "-99"},
        {[](Console& k) { k.printf("%3d", -100); }, "-100"},
        {[](Console& k) { k.printf("Score:%3d!", 30); }, "Score: 30!"},
        {[](Console& k) { k.printf("%c", 65); }, "A"},
        {[](Console& k) { k.printf("%c", 177); }, "\xB1"},
        {[](Console& k) { k.printf("%c", 2); }, "\x02"}, // a glyph, not a control
        {[](Console& k) { k.printf("%s", "name"); }, "name"},
        {[](Console& k) { k.printf("<%s>", ""); }, "<>"},
        {[](Console& k) { k.printf("%s %3d", "Bob", 120); }, "Bob 120"},
        {[](Console& k) { k.printf("100%%"); }, "100%"},
        {[](Console& k) { k.cprintf("%c%c", 219, 223); }, "\xDB\xDF"},
        {[](Console& k) { k.cprintf("%c", 3); }, "\x03"},
        {[](Console& k) { k.cprintf("Press %s", "Space"); }, "Press Space"},
    };
    for (const auto& c : cases) {
        VirtualHost h;
        Console k{h};
        k.gotoxy(5, 6);
        c.write(k);
        // One cell more than the expected text is compared and must be blank, so output that is
        // too long fails as well as output that is wrong. Index 4 is column 5, where the cursor
        // was placed.
        EXPECT_EQ(k.screen().row_cp437(6).substr(4, c.want.size() + 1), c.want + " ");
        EXPECT_EQ(k.wherex(), 5 + static_cast<int>(c.want.size())) << c.want;
        EXPECT_EQ(k.wherey(), 6);
    }
}

// ================================================================ DOS and BIOS

TEST_F(ConsoleTest, ModeCo80GivesABlankLightGrey80ColumnScreen) {
    // The test starts from a painted 40-column screen with a moved, hidden cursor, so a command
    // that only changed the width would be caught by the checks on cells, cursor and visibility.
    con.textmode(1);
    paint('#');
    con.gotoxy(17, 14);
    hide_cursor();
    EXPECT_EQ(con.system("mode co80"), 0);
    EXPECT_EQ(scr().cols(), 80);
    for (int y = 1; y <= dos::kRows; ++y)
        for (int x = 1; x <= 80; ++x) ASSERT_EQ(cell(x, y), (Cell{' ', 0x07})) << x << "," << y;
    expect_cursor(1, 1);
    EXPECT_TRUE(scr().cursor_visible());
    // Later calls work on it: 80 columns to write in.
    con.gotoxy(80, 1);
    // Column 80 can only be reached if gotoxy already uses the new width; with the old limit of 40
    // the move would be ignored and E drawn elsewhere.
    con.printf("E");
    EXPECT_EQ(cell(80, 1).ch, 'E');
}

// Only the exact command is accepted. Text that merely begins with or contains "mode co80" must be
// refused too, so nothing after it is ever acted on.
TEST_F(ConsoleTest, UnknownCommandsAreRefusedAndTouchNothing) {
    const char* commands[] = {
        "",          "dir", "mode",          "mode co81", "mode co80 && del *.*",
        "format c:", "cls", "echo mode co80"};
    // Starting in 40 columns makes a wrongly accepted "mode co80" visible: it would change the
    // width and clear the painted cells.
    con.textmode(1);
    paint('#');
    con.gotoxy(3, 4);
    const dos::Screen before = scr();
    for (const char* cmd : commands) {
        EXPECT_NE(con.system(cmd), 0) << cmd;
        EXPECT_EQ(scr(), before) << cmd;
    }
}

// Function 3 returns the shape in ch and cl and the position in dh and dl. The BIOS counts from 0
// while gotoxy counts from 1, so (12, 7) is reported as column 11, row 6.
TEST_F(ConsoleTest, BiosCursorServiceReadsAndSetsTheShape) {
    con.gotoxy(12, 7);
    dos::Regs r;
    r.ah = 3;
    con.int86(0x10, r, r);
    EXPECT_EQ(r.ch, 6); // the colour modes' usual two-line cursor
    EXPECT_EQ(r.cl, 7);
    EXPECT_EQ(r.dh, 6); // row 7, counted from 0
    EXPECT_EQ(r.dl, 11);

    struct Shape {
        std::uint8_t ch, cl;
        bool visible;
    };
    const Shape shapes[] = {{0x20, 0x00, false}, {0x0B, 0x0C, true},  {0x00, 0x07, true},
                            {0x26, 0x07, false}, {0x3F, 0x1F, false}, {0x1F, 0x00, true}};
    for (const auto& s : shapes) {
        const dos::Screen before = scr();
        dos::Regs set;
        set.ah = 1;
        set.ch = s.ch;
        set.cl = s.cl;
        con.int86(0x10, set, set);
        EXPECT_EQ(scr().cursor_visible(), s.visible) << int(s.ch);
        // Setting the shape must touch neither the cells nor the position, so a program can hide
        // the cursor in the middle of drawing.
        EXPECT_EQ(scr().cells, before.cells);
        expect_cursor(12, 7);
        dos::Regs get;
        get.ah = 3;
        con.int86(0x10, get, get);
        EXPECT_EQ(get.ch, s.ch);
        EXPECT_EQ(get.cl, s.cl);
    }
}

// ================================================================ keyboard

TEST_F(ConsoleTest, GetchGivesExtendedKeysAsZeroThenTheirCode) {
    host.extended(72);
    host.key('H');
    host.extended(80);
    host.keys({27, 32});
    const int want[] = {0, 72, 'H', 0, 80, 27, 32};
    // An extended key takes two calls: the first answers 0 and the second the code. A caller that
    // reads 0 has to call again, or the code 72 would later be taken for the letter H.
    for (int w : want) EXPECT_EQ(con.getch(), w);
    EXPECT_TRUE(host.script_done());
    // Using up the script is not yet the end of input. The flag is set when a read finds nothing
    // left, as the next test shows.
    EXPECT_FALSE(con.input_ended());
}

// Once the keys run out, each getch returns 27 at once instead of blocking, so a loop that leaves
// on Esc comes to an end. input_ended tells this answer from a real Esc key.
TEST_F(ConsoleTest, GetchAtTheEndOfInputAnswersEsc) {
    host.key('a');
    EXPECT_EQ(con.getch(), 'a');
    for (int i = 0; i < 3; ++i) EXPECT_EQ(con.getch(), 27);
    EXPECT_TRUE(con.input_ended());
}

TEST_F(ConsoleTest, GetchPresentsTheScreenBeforeItWaits) {
    host.key('a');
    con.printf("shown");
    EXPECT_EQ(con.getch(), 'a');
    // Exactly one frame: getch has to show pending output before it waits, without needing a delay
    // first.
    EXPECT_EQ(host.presents(), 1);
    EXPECT_EQ(host.presented().row_cp437(1).substr(0, 5), "shown");
}

TEST_F(ConsoleTest, KeysTypedDuringAPauseWaitInOrder) {
    // The keys arrive at 10, 20, 30, 40 and 50 ms, all inside the 100 ms pause, and have to wait
    // in the type-ahead in that order.
    for (int i = 0; i < 5; ++i) host.key_at(10 + 10 * i, 'a' + i);
    host.key_at(500, 'z'); // after the pause: not taken by it
    con.delay(100);
    EXPECT_EQ(host.now(), 100);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(con.getch(), 'a' + i);
    EXPECT_EQ(host.now(), 100); // read from the type-ahead, no wait
    // Nothing is waiting any more, so this call moves the clock on to the moment z is typed.
    EXPECT_EQ(con.getch(), 'z');
    EXPECT_EQ(host.now(), 500);
}

// The keys a to t arrive at 1 to 20 ms with nobody reading. The first fifteen, a to o, are kept;
// when the buffer is full the new key is lost, not the oldest one.
TEST_F(ConsoleTest, TypeAheadHoldsFifteenKeysAndDropsTheRest) {
    for (int i = 0; i < 20; ++i) host.key_at(1 + i, 'a' + i);
    con.delay(100);
    EXPECT_TRUE(host.script_done()); // all 20 arrived during the pause
    for (int i = 0; i < 15; ++i) EXPECT_EQ(con.getch(), 'a' + i);
    EXPECT_EQ(con.getch(), 27); // the last five were dropped; input has ended
}

TEST_F(ConsoleTest, TypeAheadFreesASlotForEveryKeyRead) {
    // The letters a to o arrive by 14 ms and fill all fifteen slots. The capitals A to J are due
    // from 100 to 109 ms, after the first pause has ended at 50.
    for (int i = 0; i < 15; ++i) host.key_at(i, 'a' + i);
    for (int i = 0; i < 10; ++i) host.key_at(100 + i, 'A' + i);
    con.delay(50);
    // Five reads leave ten keys waiting, so of the ten capitals only A to E fit and F to J are
    // lost. The keys left must come out as f to o followed by A to E.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(con.getch(), 'a' + i);
    con.delay(100); // ten keys arrive, five find room
    std::vector<int> got;
    for (int i = 0; i < 15; ++i) got.push_back(con.getch());
    std::vector<int> want;
    for (int i = 5; i < 15; ++i) want.push_back('a' + i);
    for (int i = 0; i < 5; ++i) want.push_back('A' + i);
    EXPECT_EQ(got, want);
    EXPECT_EQ(con.getch(), 27);
}

// An extended key is one key of the type-ahead: fifteen arrows fit, and a dropped arrow never
// leaves half of itself behind.
TEST_F(ConsoleTest, TypeAheadCountsAnExtendedKeyAsOneKey) {
    const int arrows[] = {72, 75, 77, 80};
    for (int i = 0; i < 17; ++i) {
        // The zero and the code carry the same time stamp, so the two halves arrive together as
        // one key.
        host.key_at(i, 0);
        host.key_at(i, arrows[i % 4]);
    }
    con.delay(100);
    // Fifteen arrows take thirty getch calls. If bytes were counted instead, the buffer would be
    // full in the middle of the eighth arrow and the pairs would fall out of step.
    for (int i = 0; i < 15; ++i) {
        ASSERT_EQ(con.getch(), 0) << "arrow " << i;
        ASSERT_EQ(con.getch(), arrows[i % 4]) << "arrow " << i;
    }
    EXPECT_EQ(con.getch(), 27);
}

// Fourteen letters leave one slot. The arrow takes it with both its bytes, so sixteen reads
// succeed, and the q typed a millisecond later finds the buffer full.
TEST_F(ConsoleTest, TypeAheadWithFourteenKeysTakesAWholeArrowAsTheFifteenth) {
    for (int i = 0; i < 14; ++i) host.key_at(i, 'a' + i);
    host.key_at(20, 0);
    host.key_at(20, 77);
    host.key_at(21, 'q'); // no room left
    con.delay(100);
    for (int i = 0; i < 14; ++i) EXPECT_EQ(con.getch(), 'a' + i);
    EXPECT_EQ(con.getch(), 0);
    EXPECT_EQ(con.getch(), 77);
    EXPECT_EQ(con.getch(), 27);
}

// ================================================================ number read

struct NumberCase {
    // The typed text without its Enter, and what the number read must make of it. rest shows how
    // much of the line was consumed.
    const char* typed;
    int result;         // what scanf_d answers
    std::int16_t value; // what it stores (77 when it stores nothing)
    const char* rest;   // what a gets then finds of the line
};

// White space is skipped, then one optional sign and the digits are taken; the first other
// character stays in the line. The value wraps modulo 65536: 32768 is stored as -32768, 65537 as
// 1, and -65535 as 1. A sign with no digit after it is not consumed, so "-x" is left whole, while
// skipped blanks are gone even when no number follows.
TEST_F(ConsoleTest, NumberReadTakesSignAndDigitsKeepingTheLow16Bits) {
    const NumberCase cases[] = {
        {"42", 1, 42, ""},
        {"   \t 42", 1, 42, ""},
        {"1x", 1, 1, "x"},
        {"12 34", 1, 12, " 34"},
        {"-5-3", 1, -5, "-3"},
        {"+12", 1, 12, ""},
        {"-0", 1, 0, ""},
        {"0007", 1, 7, ""},
        {"32767", 1, 32767, ""},
        {"-32768", 1, -32768, ""},
        {"32768", 1, -32768, ""},
        {"65535", 1, -1, ""},
        {"65536", 1, 0, ""},
        {"65537", 1, 1, ""},
        {"-65535", 1, 1, ""},
        {"99999999999999999999", 1, -1, ""}, // 10^20 - 1 is -1 modulo 65536
        {"abc", 0, 77, "abc"},
        {"x1", 0, 77, "x1"},
        {"-", 0, 77, "-"},
        {"--5", 0, 77, "--5"},
        {"+ 5", 0, 77, "+ 5"},
        {"-x", 0, 77, "-x"},
        {"  .5", 0, 77, ".5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.typed << '"');
        VirtualHost h;
        Console k{h};
        h.line(c.typed);
        // A value no case produces, so a read that fails but still writes to its argument is
        // noticed.
        std::int16_t v = 77;
        EXPECT_EQ(k.scanf_d(v), c.result);
        EXPECT_EQ(v, c.value);
        std::string rest;
        // The number read leaves the Enter in the line, so gets succeeds without new typing even
        // when the rest is empty.
        EXPECT_TRUE(k.gets(rest));
        EXPECT_EQ(rest, c.rest);
        EXPECT_TRUE(h.script_done());
    }
}

// The second read continues in the line left by the first instead of asking for new input. That is
// how two numbers can be answered with one Enter.
TEST(Console, OneLineAnswersTwoNumberReads) {
    // A blank or a tab between the numbers: both are white space to the number read.
    for (const char* line : {"1 3", "1\t3", " 1 \t 3"}) {
        SCOPED_TRACE(testing::PrintToString(line));
        VirtualHost h;
        Console k{h};
        h.line(line);
        h.line("9");
        std::int16_t a = 0, b = 0;
        EXPECT_EQ(k.scanf_d(a), 1);
        EXPECT_EQ(k.scanf_d(b), 1);
        EXPECT_EQ(a, 1);
        EXPECT_EQ(b, 3);
        // The two keys left are the 9 and its Enter, which shows that the second number came from
        // the pending text.
        EXPECT_EQ(h.script_left(), 2u); // the second line was not typed yet
    }
}

// A refused text stays pending, so every further scanf_d sees the same "abc" and answers 0 at
// once. A caller that asks again in a loop must call drop_pending_line first or it will never
// stop.
TEST_F(ConsoleTest, ANonNumberAnswersNoneAndTheNextReadDoesNotWait) {
    host.line("abc");
    host.line("5");
    std::int16_t a = 77, b = 77;
    EXPECT_EQ(con.scanf_d(a), 0);
    // Remembered so the check below can show that the second read neither waited for a key nor
    // presented a frame.
    const int presents = host.presents();
    EXPECT_EQ(con.scanf_d(b), 0);
    EXPECT_EQ(a, 77);
    EXPECT_EQ(b, 77);
    EXPECT_EQ(host.script_left(), 2u); // "5" and its Enter still unread
    EXPECT_EQ(host.presents(), presents);
    EXPECT_FALSE(con.input_ended());
}

// A line end is white space like any other, so empty and blank lines are skipped and the read
// keeps asking until something else is typed.
TEST_F(ConsoleTest, EnterAloneKeepsANumberReadWaiting) {
    host.line("");
    host.line("   ");
    host.line("");
    host.line(" 8");
    std::int16_t v = 0;
    EXPECT_EQ(con.scanf_d(v), 1);
    EXPECT_EQ(v, 8);
    EXPECT_TRUE(host.script_done());
}

TEST_F(ConsoleTest, NumberReadAtTheEndOfInput) {
    std::int16_t v = 77;
    // With no input at all the answer is kEof rather than 0, and the variable is left alone.
    // Callers need the difference: after 0 there is text to drop, after kEof there is nothing more
    // to come.
    EXPECT_EQ(con.scanf_d(v), dos::kEof);
    EXPECT_EQ(v, 77);
    VirtualHost h;
    Console k{h};
    h.line("  ");
    h.type("12"); // typed, never ended by Enter
    // The end of input finishes the number just as an Enter would; digits already typed are not
    // lost, and only the following read reports kEof.
    EXPECT_EQ(k.scanf_d(v), 1);
    EXPECT_EQ(v, 12);
    EXPECT_EQ(k.scanf_d(v), dos::kEof);
}

// The digits and the Enter arrive at 30 ms and wait in the type-ahead. The read takes them from
// there, so the clock still stands at 100 when it returns.
TEST_F(ConsoleTest, NumberTypedDuringAPauseIsReadWithoutWaiting) {
    host.line_at(30, "25");
    con.delay(100);
    std::int16_t v = 0;
    EXPECT_EQ(con.scanf_d(v), 1);
    EXPECT_EQ(v, 25);
    EXPECT_EQ(host.now(), 100);
}

// ================================================================ gets and the rest of a line

TEST_F(ConsoleTest, GetsReturnsTheRestOfALineWithoutItsEnd) {
    host.line("7 Alice");
    host.line("Bob");
    host.type("Eve"); // input ends in the middle of a line
    std::int16_t v = 0;
    std::string s;
    // Takes only the 7. The blank after it stays, which is why the name read next begins with a
    // space.
    EXPECT_EQ(con.scanf_d(v), 1);
    EXPECT_TRUE(con.gets(s));
    EXPECT_EQ(s, " Alice");
    EXPECT_TRUE(con.gets(s));
    EXPECT_EQ(s, "Bob");
    // A line cut off by the end of input is still delivered with true. False is returned only when
    // there was nothing left to read, and the string is then emptied rather than left at its old
    // value.
    EXPECT_TRUE(con.gets(s));
    EXPECT_EQ(s, "Eve");
    EXPECT_FALSE(con.gets(s));
    EXPECT_EQ(s, "");
}

// After a number the pending line still holds its Enter, so the first gets returns an empty line
// without waiting. A program that asks for a number and then a name has to read or drop that
// remainder first.
TEST_F(ConsoleTest, GetsAfterANumberMeetsItsLineEnd) {
    host.line("3");
    host.line("name");
    std::int16_t v = 0;
    // Starts non-empty so that the empty result below shows gets clearing the string rather than
    // leaving it untouched.
    std::string s = "x";
    EXPECT_EQ(con.scanf_d(v), 1);
    EXPECT_TRUE(con.gets(s));
    EXPECT_EQ(s, "");
    EXPECT_TRUE(con.gets(s));
    EXPECT_EQ(s, "name");
}

// Everything after the 3 is discarded together with the Enter, so the next gets starts on a new
// line and is not answered by " left over".
TEST_F(ConsoleTest, DropPendingLineDropsThroughTheLineEnd) {
    host.line("3 left over");
    host.line("name");
    std::int16_t v = 0;
    std::string s;
    EXPECT_EQ(con.scanf_d(v), 1);
    con.drop_pending_line();
    EXPECT_EQ(host.script_left(), 5u); // the next line is still to be typed
    EXPECT_TRUE(con.gets(s));
    EXPECT_EQ(s, "name");
}

// With no line pending the call has to return at once. If it read on to the next Enter it would
// swallow the name, and at the prompt it would stop to wait for a key.
TEST_F(ConsoleTest, DropPendingLineReadsNothingWhenNothingIsPending) {
    host.line("name");
    con.drop_pending_line();
    // The four letters and the Enter are all still to be typed.
    EXPECT_EQ(host.script_left(), 5u);
    EXPECT_EQ(host.presents(), 0);
    std::string s;
    EXPECT_TRUE(con.gets(s));
    EXPECT_EQ(s, "name");
    con.drop_pending_line(); // still nothing pending, and no input left
    EXPECT_FALSE(con.input_ended());
}

// ================================================================ line input

struct LineCase {
    // Keys given to gets, the line it must return and what its echo must leave on the screen, with
    // the cursor position afterwards.
    const char* label;
    std::vector<int> keys; // ended by Enter where the case wants it
    std::string line;
    std::string shown; // row 5 from column 10
    int end_x, end_y;
};

// Goes through unsigned char so that bytes above 127 become key codes from 128 to 255 instead of
// negative numbers where char is signed. Enter is written as \r in the texts.
std::vector<int> typed(const std::string& s) {
    std::vector<int> keys;
    for (char c : s) keys.push_back(static_cast<unsigned char>(c));
    return keys;
}

TEST_F(ConsoleTest, LineInputEchoesEditsAndEndsOnTheNextRow) {
    // In the extended-key case 72 and 77 are also the letters H and M, so dropping only the zero
    // would put them into the line. In the tab case a stands in column 10 and the tab covers 11 to
    // 16, so b lands in 17; one backspace then returns to 11, not 16. One literal is split before
    // its b because the hex escape would otherwise take that letter as another digit.
    const LineCase cases[] = {
        {"plain", typed("ab\r"), "ab", "ab  ", 1, 6},
        {"backspace", typed("abc\b\bX\r"), "aX", "aX  ", 1, 6},
        {"backspace at the start", typed("\b\bxy\r"), "xy", "xy  ", 1, 6},
        {"all taken back", typed("ab\b\b\b\r"), "", "    ", 1, 6},
        {"extended keys ignored", {'a', 0, 72, 'b', 0, 77, '\r'}, "ab", "ab  ", 1, 6},
        {"code page bytes taken", {'a', 130, '\r'}, "a\x82", "a\x82  ", 1, 6},
        // From column 10 a tab's echo runs to the stop at column 17.
        {"tab kept, echoed to the next stop", typed("a\tb\r"), "a\tb", "a      b ", 1, 6},
        {"backspace takes back a whole tab", typed("a\t\bb\r"), "ab", "ab      ", 1, 6},
        {"other controls dropped",
         typed("a\x01\x1a"
               "b\r"),
         "ab", "ab  ", 1, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        VirtualHost h;
        Console k{h};
        k.textcolor(1);
        k.clrscr();
        k.gotoxy(9, 5);
        // The bar stands in column 9, just left of where typing starts. Backspaces beyond the
        // start of the line would reach it, and the comparison below includes it.
        k.printf("|");
        k.textcolor(14); // the echo is plain output: it does not take this colour
        for (int key : c.keys) h.key(key);
        std::string got;
        EXPECT_TRUE(k.gets(got));
        EXPECT_EQ(got, c.line);
        EXPECT_EQ(k.screen().row_cp437(5).substr(8, c.shown.size() + 1), "|" + c.shown);
        for (int x = 1; x <= 80; ++x) ASSERT_EQ(k.screen().at(x, 5).attr, 0x01) << x;
        EXPECT_EQ(k.wherex(), c.end_x);
        EXPECT_EQ(k.wherey(), c.end_y);
        EXPECT_TRUE(h.script_done());
    }
}

// Characters past the limit are neither stored nor echoed, and they do not spill into the next
// read: the last 73 of the 200 are discarded, and the second gets returns "next".
TEST_F(ConsoleTest, LineInputCutsALongLineAt127Characters) {
    std::string long_line;
    for (int i = 0; i < 200; ++i) long_line.push_back(static_cast<char>('A' + i % 26));
    host.line(long_line);
    host.line("next");
    con.gotoxy(10, 5);
    std::string got;
    EXPECT_TRUE(con.gets(got));
    EXPECT_EQ(got, long_line.substr(0, dos::kLineMax));
    // The echo shows just the kept characters: 71 on row 5, 56 on row 6.
    EXPECT_EQ(text_at(10, 5, 71), long_line.substr(0, 71));
    // From column 10 a row has room for 71 characters, so 127 - 71 = 56 go on to the next row. The
    // blank in column 57 shows that the 128th was not echoed.
    EXPECT_EQ(text_at(1, 6, 57), long_line.substr(71, 56) + " ");
    expect_cursor(1, 7);
    EXPECT_TRUE(con.gets(got));
    EXPECT_EQ(got, "next");
}

// The echo of Enter is a newline, so on row 25 it scrolls: the typed text moves to row 24 and the
// cursor stays at the bottom.
TEST_F(ConsoleTest, LineInputOnTheBottomRowScrolls) {
    host.line("hi");
    con.gotoxy(1, 25);
    std::string got;
    EXPECT_TRUE(con.gets(got));
    EXPECT_EQ(text_at(1, 24, 3), "hi ");
    expect_cursor(1, 25);
}

// ================================================================ pauses and the speaker

TEST_F(ConsoleTest, DelayAdvancesTheClockExactlyAndPresentsBeforeEachPause) {
    // A sequence of pauses, the clock reading after them, and the times at which a frame was
    // shown.
    struct DelayCase {
        std::vector<int> pauses;
        Millis clock;
        std::vector<Millis> presented_at;
    };
    // Each frame is shown at the start of its pause, so 10, 20, 0 and 5 present at 0, 10 and 30
    // and end at 35. A zero or negative pause neither moves the clock nor shows a frame, so it
    // cannot be used to refresh the screen.
    const DelayCase cases[] = {
        {{50}, 50, {0}},
        {{0}, 0, {}},
        {{-3}, 0, {}},
        {{10, 20, 0, 5}, 35, {0, 10, 30}},
        {{1, 1, 1}, 3, {0, 1, 2}},
        {{65535}, 65535, {0}},
    };
    for (const auto& c : cases) {
        VirtualHost h;
        Console k{h};
        std::vector<Millis> at;
        h.on_present = [&](const dos::Screen&, Millis t) { at.push_back(t); };
        for (int ms : c.pauses) k.delay(ms);
        EXPECT_EQ(h.now(), c.clock);
        EXPECT_EQ(at, c.presented_at);
        EXPECT_EQ(h.presents(), static_cast<int>(c.presented_at.size()));
    }
}

// b and c reach the screen together in the second frame, because the zero pause between them
// presents nothing. Text becomes visible only at the next real pause or wait for a key.
TEST_F(ConsoleTest, DelayShowsWhatWasWrittenBeforeIt) {
    std::vector<std::string> seen;
    host.on_present = [&](const dos::Screen& s, Millis) {
        seen.push_back(s.row_cp437(1).substr(0, 3));
    };
    con.printf("a");
    con.delay(5);
    con.cprintf("b");
    con.delay(0); // no pause, so nothing is shown
    con.printf("c");
    con.delay(5);
    EXPECT_EQ(seen, (std::vector<std::string>{"a  ", "abc"}));
}

struct SpeakerCase {
    // play gets the host as well as the console, because some cases have to queue timed keys
    // before the tone starts.
    const char* label;
    std::function<void(Console&, VirtualHost&)> play;
    std::vector<SpeakerEvent> want;
};

// An event holds its time in milliseconds and a frequency, with 0 for silence. In the chained case
// 440 Hz lasts 10 + 15 = 25 ms, 880 Hz runs until 30, silence lasts until 50 and 220 Hz stops at
// 51. Keys arriving during a pause must not split or lengthen it, while waiting for a key does
// move the clock.
TEST_F(ConsoleTest, SpeakerEventsAreStampedWithTheTimeline) {
    const SpeakerCase cases[] = {
        {"one tone",
         [](Console& k, VirtualHost&) {
             k.sound(1000);
             k.delay(50);
             k.nosound();
         },
         {{0, 1000}, {50, 0}}},
        {"later start",
         [](Console& k, VirtualHost&) {
             k.delay(7);
             k.sound(1000);
             k.delay(50);
             k.nosound();
         },
         {{7, 1000}, {57, 0}}},
        {"chained pauses",
         [](Console& k, VirtualHost&) {
             k.sound(440);
             k.delay(10);
             k.delay(15);
             k.sound(880);
             k.delay(5);
             k.delay(0);
             k.nosound();
             k.delay(20);
             k.sound(220);
             k.delay(1);
             k.nosound();
         },
         {{0, 440}, {25, 880}, {30, 0}, {50, 220}, {51, 0}}},
        {"keys during the tone",
         [](Console& k, VirtualHost& h) {
             h.key_at(3, 'a');
             h.key_at(4, 0);
             h.key_at(4, 72);
             k.sound(600);
             k.delay(10);
             k.nosound();
         },
         {{0, 600}, {10, 0}}},
        {"a wait for a key",
         [](Console& k, VirtualHost& h) {
             h.key_at(100, 'k');
             k.sound(500);
             k.getch();
             k.nosound();
         },
         {{0, 500}, {100, 0}}},
        {"zero hertz is off",
         [](Console& k, VirtualHost&) {
             k.sound(300);
             k.delay(2);
             k.sound(0);
         },
         {{0, 300}, {2, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        VirtualHost h;
        Console k{h};
        c.play(k, h);
        EXPECT_EQ(h.timeline(), c.want);
    }
}

// A real host takes time to start the speaker and to show a frame; the notes must keep their
// lengths all the same, as long as the host keeps up.
TEST_F(ConsoleTest, ASlowHostDoesNotStretchTheNotes) {
    // The base call comes first in both overrides, so the event or frame is recorded before the
    // extra time is added.
    struct SlowSpeaker : VirtualHost {
        void speaker(const SpeakerEvent& e) override {
            VirtualHost::speaker(e);
            advance(2); // opening the audio device, say
        }
        void present(const dos::Screen& s) override {
            VirtualHost::present(s);
            advance(3); // drawing the frame
        }
    } h;
    Console k{h};
    h.key('k');
    // Waiting for the key presents a frame and so costs time, which means the first tone does not
    // start at 0. The checks below are therefore relative to t0.
    k.getch();
    k.sound(1000);
    k.delay(50);
    k.sound(500);
    k.delay(20);
    k.nosound();
    const Millis t0 = h.timeline().front().at;
    // The steps are exactly 50 and 20 ms, although each speaker call costs 2 ms and each frame 3
    // ms. The pauses have to absorb those costs instead of adding them to the notes.
    EXPECT_EQ(h.timeline(), (std::vector<SpeakerEvent>{{t0, 1000}, {t0 + 50, 500}, {t0 + 70, 0}}));
    // After a stall longer than the host can catch up with, the next tone starts from now.
    h.advance(500);
    k.sound(700);
    k.delay(10);
    k.nosound();
    ASSERT_EQ(h.timeline().size(), 5u);
    // Entries 3 and 4 are the start and end of the 700 Hz tone. It keeps its full 10 ms; the
    // console must not shorten it to make up for the stall.
    EXPECT_EQ(h.timeline()[4].at - h.timeline()[3].at, 10);
    // The last tone ended at t0 + 70 and the stall took 500 ms, so the new one cannot be stamped
    // earlier than t0 + 570.
    EXPECT_GE(h.timeline()[3].at, t0 + 570);
}

// ================================================================ random numbers and time

TEST_F(ConsoleTest, RandStaysIn0To32767AndCoversItsRange) {
    con.srand(12345);
    // Both start at the opposite end of the range, so the first draw already replaces them.
    int lo = 32767, hi = 0;
    std::vector<int> seen(40, 0);
    for (int i = 0; i < 100000; ++i) {
        const int r = con.rand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 32767);
        lo = std::min(lo, r);
        hi = std::max(hi, r);
        ++seen[static_cast<std::size_t>(r % 40)];
    }
    EXPECT_LT(lo, 50);
    EXPECT_GT(hi, 32717);
    // 100000 draws over 40 remainders average 2500 each; the bound of 2000 leaves room for chance
    // but catches a generator that favours some remainders.
    for (int v = 0; v < 40; ++v) EXPECT_GT(seen[static_cast<std::size_t>(v)], 2000) << v;
}

TEST_F(ConsoleTest, SrandMakesTheSequenceReproducible) {
    // seed is used only when seeded is true; otherwise the console goes on with whatever state its
    // generator has.
    auto draw = [](Console& k, unsigned seed, bool seeded) {
        if (seeded) k.srand(seed);
        std::vector<int> out;
        for (int i = 0; i < 50; ++i) out.push_back(k.rand());
        return out;
    };
    VirtualHost h;
    Console a{h}, b{h};
    const auto first = draw(a, 7, true);
    EXPECT_EQ(draw(b, 7, true), first);
    EXPECT_EQ(draw(a, 7, true), first); // seeding again starts over
    EXPECT_NE(draw(b, 8, true), first);
    // A console that has drawn nothing yet, since a and b have both been seeded. The 0 passed for
    // it below is ignored.
    Console fresh{h};
    EXPECT_EQ(draw(fresh, 0, false), draw(a, 1, true)); // unseeded is seed 1, as in C
}

TEST_F(ConsoleTest, TimeComesFromTheHost) {
    host.set_time_seconds(1234567);
    EXPECT_EQ(con.time(), 1234567);
    host.set_time_seconds(0);
    EXPECT_EQ(con.time(), 0);
}

// ================================================================ bad input

// Thousands of arbitrary bytes through every reader in random order, with the cursor anywhere;
// under the sanitizers this also shows that nothing reads or writes out of bounds.
TEST_F(ConsoleTest, ArbitraryBytesThroughEveryReaderNeverBreakTheModel) {
    // The fixed seed makes a failing round repeatable with the same standard library. The
    // distribution's results may differ between libraries.
    std::mt19937 rng(20240601);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        VirtualHost h;
        Console k{h};
        if (round % 2) k.textmode(1);
        Millis stamp = 0;
        for (int i = 0; i < 1500; ++i) {
            // About a quarter of the bytes are arbitrary, including 0, which starts an extended
            // key; of the rest, one in ten is Enter and the others are printable. The Enters keep
            // lines ending often enough for the line readers to make progress.
            const int byte = pick(0, 3) == 0 ? pick(0, 255) : pick(0, 9) == 0 ? 13 : pick(32, 126);
            if (pick(0, 4) == 0) {
                // The stamp only ever grows, so the timed keys stay in order. Mixed with untimed
                // ones, they let the pauses below fill the type-ahead while nobody reads.
                stamp += pick(0, 30);
                h.key_at(stamp, byte);
            } else {
                h.key(byte);
            }
        }
        // At least 2001 operations run even if the input is gone sooner, so the readers are also
        // called repeatedly at the end of input. After that the round stops once the input has
        // ended, or at 3000.
        for (int op = 0; op < 3000 && !(k.input_ended() && op > 2000); ++op) {
            // The ranges reach past the screen on all sides. Refused positions leave the cursor
            // where the previous operation put it, so the next one starts from there.
            k.gotoxy(pick(-2, 82), pick(-2, 27));
            std::int16_t v = 0;
            std::string s;
            switch (pick(0, 6)) {
            case 0: {
                const int key = k.getch();
                ASSERT_GE(key, 0);
                ASSERT_LE(key, 255);
                break;
            }
            case 1: {
                const int r = k.scanf_d(v);
                ASSERT_TRUE(r == 1 || r == 0 || r == dos::kEof) << r;
                if (r == 0) k.drop_pending_line(); // as a caller would, or it would loop
                break;
            }
            case 2:
                if (k.gets(s)) {
                    ASSERT_LE(s.size(), static_cast<std::size_t>(dos::kLineMax));
                    ASSERT_EQ(s.find('\n'), std::string::npos);
                }
                break;
            case 3:
                k.drop_pending_line();
                break;
            case 4:
                k.delay(pick(0, 40));
                break;
            case 5:
                k.put_plain(static_cast<std::uint8_t>(pick(0, 255)));
                break;
            default:
                k.put_console(static_cast<std::uint8_t>(pick(0, 255)));
                break;
            }
            // The invariant every operation has to keep, checked after each one so that a failure
            // points at the step that broke it.
            ASSERT_TRUE(k.screen().on_screen(k.wherex(), k.wherey()))
                << k.wherex() << "," << k.wherey();
        }
        EXPECT_TRUE(h.script_done()); // every byte went through the readers
        // Columns beyond the 40-column screen are never written.
        if (round % 2) {
            for (int y = 1; y <= dos::kRows; ++y) {
                // Only odd rounds run in 40 columns. The cells to the right still exist in the
                // model and can be read, and they must hold the blank 0x07 of a fresh screen after
                // all the wrapping and scrolling.
                for (int x = 41; x <= 80; ++x) ASSERT_EQ(k.screen().at(x, y), (Cell{' ', 0x07}));
            }
        }
    }
}

TEST_F(ConsoleTest, ArbitraryCoordinatesNeverMoveTheCursorOffTheScreen) {
    std::mt19937 rng(7);
    // The limits of both modes and their neighbours, with the ends of the int range, where
    // careless arithmetic in the check would overflow. The index range of which, 0 to 12, has to
    // match the thirteen entries.
    const int extremes[] = {INT_MIN, INT_MIN + 1, -1, 0,  1,           25,     26,
                            40,      41,          80, 81, INT_MAX - 1, INT_MAX};
    std::uniform_int_distribution<int> any(-1000, 1000);
    std::uniform_int_distribution<int> which(0, 12);
    for (int i = 0; i < 20000; ++i) {
        // The second half runs in 40 columns, so columns 41 to 80 change from accepted to refused.
        if (i == 10000) con.textmode(1);
        // Every third step takes an extreme x and every fifth an extreme y, so both are extreme at
        // every fifteenth, such as 0, 15 and 30. The other steps use values from -1000 to 1000.
        const int x = i % 3 ? any(rng) : extremes[which(rng)];
        const int y = i % 5 ? any(rng) : extremes[which(rng)];
        const int before_x = con.wherex(), before_y = con.wherey();
        con.gotoxy(x, y);
        const bool inside = x >= 1 && x <= scr().cols() && y >= 1 && y <= dos::kRows;
        ASSERT_EQ(con.wherex(), inside ? x : before_x) << x << "," << y;
        ASSERT_EQ(con.wherey(), inside ? y : before_y) << x << "," << y;
        // Moves the cursor on between steps, with wraps and scrolls at the edges, so refused moves
        // are tried from many different positions.
        con.printf("%c", 'a' + i % 26);
    }
}

// ---- change marks ---------------------------------------------------------------------------

// Every row an operation changes is stamped later than the screen before it, so that a front end
// that draws only the rows written since its last look misses nothing; a row left alone keeps
// its stamp, so that it is not drawn again for nothing.
TEST(ConsoleMarks, EveryRowAnOperationChangesIsStampedAndNoOtherIs) {
    VirtualHost host;
    Console con(host);
    std::mt19937 rng(29);
    int changed_rows = 0;
    for (int step = 0; step < 4000; ++step) {
        const dos::Screen before = con.screen();
        const std::string op = test_support::random_screen_op(con, host, rng);
        const dos::Screen& after = con.screen();
        ASSERT_EQ(after.marks.source, before.marks.source);
        ASSERT_GE(after.marks.stamp, before.marks.stamp) << op;
        for (int y = 1; y <= dos::kRows; ++y) {
            const bool differs =
                before.mode != after.mode ||
                !std::equal(&before.at(1, y), &before.at(1, y) + dos::kMaxCols, &after.at(1, y));
            const bool written = after.written_since(before, y);
            changed_rows += differs;
            ASSERT_TRUE(!differs || written)
                << op << " at step " << step << " changed row " << y << " without marking it";
            const auto row = static_cast<std::size_t>(y - 1);
            ASSERT_LE(after.marks.rows[row], after.marks.stamp);
            if (!written) { ASSERT_EQ(after.marks.rows[row], before.marks.rows[row]); }
        }
    }
    EXPECT_GT(changed_rows, 4000); // the operations did change the screen
}

// A front end that keeps the screen it last showed compares and copies only the rows written
// since (shows_same, assign_from): whatever the console did between, with rows written over with
// what they held, over several operations or none, the answers are those of the whole screen's.
TEST(ConsoleMarks, ShowsSameAndAssignFromAgreeWithTheWholeScreen) {
    VirtualHost host;
    Console con(host);
    std::mt19937 rng(31);
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    dos::Screen seen = con.screen(); // as a front end last looked, some operations ago
    dos::Screen kept = con.screen(); // a front end's copy, brought up to date now and then
    int same = 0, written_same = 0, other = 0;
    for (int step = 0; step < 6000; ++step) {
        std::string op = "nothing";
        const int what = pick(8);
        if (what == 0) {
            // A cell written over with its own character and attribute, the cursor put back.
            const int x = con.wherex(), y = con.wherey();
            const int cx = 1 + pick(con.screen().cols() - 1), cy = 1 + pick(dos::kRows);
            const std::uint8_t ch = con.screen().at(cx, cy).ch;
            if (ch >= 32) {
                con.gotoxy(cx, cy);
                con.put_plain(ch);
                con.gotoxy(x, y);
                op = "a cell written over with itself";
            }
        } else if (what > 1) {
            op = test_support::random_screen_op(con, host, rng);
        }
        const dos::Screen& now = con.screen();
        const bool equal = now == seen;
        ASSERT_EQ(now.shows_same(seen), equal) << op << " at step " << step;
        if (equal) {
            ++same;
            bool written = false;
            for (int y = 1; y <= dos::kRows; ++y) written = written || now.written_since(seen, y);
            written_same += written;
        } else {
            ++other;
        }
        if (pick(3) == 0) seen = now;
        if (pick(2) == 0) {
            kept.assign_from(now);
            ASSERT_EQ(kept, now) << op << " at step " << step;
            ASSERT_EQ(kept.marks.stamp, now.marks.stamp);
            ASSERT_EQ(kept.marks.rows, now.marks.rows);
            ASSERT_TRUE(std::equal(kept.cells.begin(), kept.cells.end(), now.cells.begin()));
        }
    }
    EXPECT_GT(same, 500);
    EXPECT_GT(written_same, 100); // rows written and yet the same picture
    EXPECT_GT(other, 2000);
}

// The same picture from another console, or from a screen made by hand, is compared and copied
// whole: their marks say nothing of what the kept screen holds.
TEST(ConsoleMarks, ShowsSameAndAssignFromWithAnotherConsoleOrNoMarks) {
    VirtualHost host;
    Console a(host), b(host);
    a.cprintf("row one");
    b.cprintf("row one");
    const dos::Screen seen = a.screen();
    EXPECT_TRUE(b.screen().shows_same(seen));
    b.gotoxy(1, 2);
    b.cprintf("x");
    b.gotoxy(8, 1); // the cursor where a's stands
    EXPECT_FALSE(b.screen().shows_same(seen));
    dos::Screen by_hand = seen;
    by_hand.marks = {};
    EXPECT_TRUE(by_hand.shows_same(seen));
    by_hand.at(40, 20).ch = 'y';
    EXPECT_FALSE(by_hand.shows_same(seen));
    EXPECT_FALSE(seen.shows_same(by_hand));

    // b's marks may be ahead of a's or behind them: either way its whole screen is taken.
    dos::Screen kept = seen;
    kept.assign_from(b.screen());
    EXPECT_EQ(kept, b.screen());
    EXPECT_EQ(kept.marks.source, b.screen().marks.source);
    kept.assign_from(by_hand);
    EXPECT_EQ(kept, by_hand);
    EXPECT_EQ(kept.marks.source, 0u);
    kept.assign_from(seen);
    EXPECT_EQ(kept, seen);
}

// Two consoles' stamps are never taken for one another's, and a screen made by hand (with no
// marks) counts as written everywhere.
TEST(ConsoleMarks, StampsOfAnotherConsoleOrNoneCountAsWritten) {
    VirtualHost host;
    Console a(host), b(host);
    a.cprintf("row one");
    const dos::Screen seen = a.screen();
    EXPECT_FALSE(a.screen().written_since(seen, 2));
    EXPECT_NE(a.screen().marks.source, b.screen().marks.source);
    for (int y = 1; y <= dos::kRows; ++y) {
        EXPECT_TRUE(b.screen().written_since(seen, y)) << y;
        EXPECT_TRUE(dos::Screen{}.written_since(seen, y)) << y;
        EXPECT_TRUE(seen.written_since(dos::Screen{}, y)) << y;
    }
    // The same picture from either console is the same screen, whatever the marks.
    b.cprintf("row one");
    EXPECT_EQ(a.screen(), b.screen());
}

} // namespace
