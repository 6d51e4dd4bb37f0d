// The frame writer's bytes themselves: the cheapest way to each changed cell, colours only where
// they change, nothing at all when nothing changed, no reset at a frame's end.
#include "term/frame_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "caps_fixtures.h"

namespace {

constexpr std::uint8_t kShade = 177, kSmiley = 2;

dos::Screen blank(dos::Mode mode) {
    dos::Screen s;
    s.mode = mode;
    s.cursor_start = 0x20; // hidden
    for (auto& cell : s.cells) cell = dos::Cell{' ', 0x07};
    return s;
}

// A 100x30 xterm-256color: the PC screen starts at row 2, column 10 (from 0).
class Writer : public testing::Test {
  protected:
    term::FrameWriter writer{term_test::xterm_256color(), false};
    dos::Screen s = blank(dos::Mode::C80);

    void SetUp() override {
        writer.resize(100, 30);
        writer.frame(s);
    }

    // Leaves the terminal's cursor just after the cell (x, y), by drawing there.
    void park(int x, int y) {
        s.at(x, y).ch = s.at(x, y).ch == '#' ? '%' : '#';
        ASSERT_FALSE(writer.frame(s).empty());
    }
};

TEST_F(Writer, SingleCellChangesTakeTheShortestWay) {
    struct Case {
        const char* what;
        int x, y;
        std::string bytes;
    };
    // The cursor waits after (10, 5): terminal row 6, column 20.
    const Case cases[] = {
        {"the next cell", 11, 5, "A"},
        {"two cells back", 9, 5, "\b\bA"},
        {"the cell below", 11, 6, "\nA"},
        {"one unchanged cell in between, written again", 12, 5, " A"},
        {"two rows up, same column", 11, 3, "\x1b[2AA"},
        {"far away", 60, 20, "\x1b[22;70HA"},
        {"far along the same row", 70, 5, "\x1b[59CA"},
    };
    for (const Case& c : cases) {
        park(10, 5);
        s.at(c.x, c.y).ch = 'A';
        EXPECT_EQ(writer.frame(s), c.bytes) << c.what;
        s.at(c.x, c.y).ch = ' ';
        writer.frame(s);
    }
}

TEST_F(Writer, NothingChangedWritesNothing) {
    EXPECT_EQ(writer.frame(s), "");
    park(3, 3);
    EXPECT_EQ(writer.frame(s), "");
    // A cell set to what it shows already is no change either.
    s.at(4, 4) = dos::Cell{' ', 0x07};
    EXPECT_EQ(writer.frame(s), "");
}

TEST_F(Writer, ColoursAreSetOnlyWhereTheyChange) {
    park(10, 5);
    s.at(11, 5) = dos::Cell{'A', 0x1E}; // yellow on blue: both colours in one sequence
    EXPECT_EQ(writer.frame(s), "\x1b[93;44mA");
    s.at(12, 5) = dos::Cell{'B', 0x1E}; // the same colours: none set
    EXPECT_EQ(writer.frame(s), "B");
    s.at(13, 5) = dos::Cell{'C', 0x17}; // only the foreground differs
    EXPECT_EQ(writer.frame(s), "\x1b[37mC");
    s.at(14, 5) = dos::Cell{'D', 0x07}; // only the background
    EXPECT_EQ(writer.frame(s), "\x1b[40mD");
}

TEST_F(Writer, StepsOverUnchangedCellsOnlyInTheCurrentColours) {
    s.at(11, 5).attr = 0x1E;
    s.at(11, 5).ch = 'x';
    writer.frame(s);
    park(10, 5); // the pen is light grey on black again
    s.at(12, 5).ch = 'A';
    // (11, 5) is yellow on blue: writing it again would need two colour changes.
    EXPECT_EQ(writer.frame(s), "\x1b[CA");
}

TEST_F(Writer, AFrameEndsWithItsLastGlyphNotAReset) {
    struct Case {
        std::uint8_t attr;
        bool reset; // attributes come off: a reset before the glyph
    };
    for (Case c : {Case{0x1E, false}, Case{0x8C, false}, Case{0x0F, true}, Case{0x70, false},
                   Case{0x07, false}}) {
        s.at(5, 5) = dos::Cell{'A', c.attr};
        std::string bytes = writer.frame(s);
        EXPECT_EQ(bytes.back(), 'A') << int(c.attr);
        EXPECT_EQ(bytes.find("\x1b(B") != std::string::npos, c.reset) << int(c.attr);
    }
    // The pen stays as the last cell left it.
    s.at(6, 5) = dos::Cell{'B', 0x07};
    EXPECT_EQ(writer.frame(s), "B");
}

TEST_F(Writer, AttributesComeOffWithOneResetAndTheColoursAgain) {
    s.at(5, 5) = dos::Cell{'A', 0x8C}; // blinking light red
    writer.frame(s);
    s.at(6, 5) = dos::Cell{'B', 0x0C}; // the same without blink
    EXPECT_EQ(writer.frame(s), "\x1b(B\x1b[0;91;40mB");
}

TEST(WriterMoves, FortyColumnMoveAlongARowAndBetweenRows) {
    term::FrameWriter writer(term_test::xterm_256color(), false);
    writer.resize(80, 25);
    dos::Screen s = blank(dos::Mode::C40);
    for (int y = 2; y <= 23; ++y)
        for (int x = 2; x <= 39; ++x) s.at(x, y) = dos::Cell{kShade, 0x03};
    s.at(20, 12).ch = kSmiley;
    writer.frame(s);
    int x = 20, y = 12;
    auto move = [&](int dx, int dy) {
        s.at(x, y).ch = ' ';
        x += dx;
        y += dy;
        s.at(x, y).ch = kSmiley;
        return writer.frame(s);
    };
    move(1, 0); // the cursor now follows the creature
    // Back over the left cell, its blank second column written again, the creature and its
    // blank second column: 8 bytes.
    EXPECT_EQ(move(1, 0), "\b\b  \u263b ");
    // Down: back to the left cell, a line feed, one step back.
    EXPECT_EQ(move(0, 1), "\b\b \n\b\u263b ");
    EXPECT_EQ(move(-1, 0), "\b\b\b\b\u263b  ");
    // The start of the next row: carriage return and line feed.
    s.at(1, 14).ch = 'A';
    EXPECT_EQ(writer.frame(s), "\r\n\x1b[37mA");
}

TEST(WriterCursor, ShownWhereTheModelHasItAndHiddenBeforeDrawing) {
    term::FrameWriter writer(term_test::xterm_256color(), false);
    writer.resize(80, 25);
    dos::Screen s = blank(dos::Mode::C40);
    std::string first = writer.frame(s);
    EXPECT_EQ(first.rfind("\x1b(B\x1b[m\x1b[H\x1b[2J", 0), 0u) << "a full frame starts afresh";
    EXPECT_NE(first.find("\x1b[?25l"), std::string::npos);
    s.cursor_start = 6;
    s.cur_x = 31;
    s.cur_y = 6;
    EXPECT_EQ(writer.frame(s), "\x1b[6;61H\x1b[?12l\x1b[?25h");
    s.at(31, 6).ch = '1';
    s.cur_x = 32;
    EXPECT_EQ(writer.frame(s), "1 "); // the echo leaves the cursor where it should be
    s.cursor_start = 0x20;
    s.at(1, 1).ch = 'X';
    EXPECT_EQ(writer.frame(s), "\x1b[?25l\x1b[HX");
}

TEST(WriterEightColours, BrightForegroundsAreBold) {
    term::FrameWriter writer(term_test::xterm_8(), false);
    writer.resize(80, 25);
    dos::Screen s = blank(dos::Mode::C80);
    writer.frame(s);
    s.at(1, 1) = dos::Cell{'A', 0x0F};
    EXPECT_EQ(writer.frame(s), "\x1b[H\x1b[1mA");
    s.at(2, 1) = dos::Cell{'B', 0x07};
    EXPECT_EQ(writer.frame(s), "\x1b(B\x1b[0;37;40mB");
}

TEST(WriterPlain, AttributesOffBeforeAMoveWhereTheTerminalSmearsThem) {
    term::FrameWriter writer(term_test::plain(), false);
    writer.resize(80, 25);
    dos::Screen s = blank(dos::Mode::C80);
    writer.frame(s);
    // Without colours a blank screen is the cleared terminal: nothing drawn, the cursor home.
    s.at(1, 1) = dos::Cell{'A', 0x0F}; // bold
    EXPECT_EQ(writer.frame(s), "\x1b[1mA");
    // Off before stepping over the blank between, which is written again in plain.
    s.at(3, 1) = dos::Cell{'B', 0x0F};
    EXPECT_EQ(writer.frame(s), "\x1b[m\x0f \x1b[1mB");
}

TEST(WriterEdges, BottomRightCellIsLeftAloneWhereWritingItWouldScroll) {
    terminfo::Caps caps = term_test::plain();
    caps.xenl = false; // the cursor wraps at once after the last column
    term::FrameWriter writer(caps, false);
    writer.resize(80, 25);
    dos::Screen s = blank(dos::Mode::C80);
    writer.frame(s);
    s.at(80, 25).ch = 'Z';
    EXPECT_EQ(writer.frame(s), "");
    s.at(79, 25).ch = 'Y';
    EXPECT_EQ(writer.frame(s), "\x1b[25;79HY");
}

TEST(WriterEdges, AfterTheLastColumnTheCursorIsPlacedAnew) {
    term::FrameWriter writer(term_test::xterm_256color(), false);
    writer.resize(80, 25);
    dos::Screen s = blank(dos::Mode::C80);
    writer.frame(s);
    s.at(80, 3).ch = 'A';
    writer.frame(s);
    // Terminals differ on where the cursor waits after the last column: no relative move.
    s.at(80, 4).ch = 'B';
    EXPECT_EQ(writer.frame(s), "\x1b[4;80HB");
}

TEST(WriterSize, TooSmallShowsTheNoteOnceAndRedrawsWhenItFits) {
    term::FrameWriter writer(term_test::xterm_256color(), false);
    dos::Screen s = blank(dos::Mode::C80);
    s.at(1, 1).ch = 'A';
    writer.resize(60, 20);
    std::string note = writer.frame(s);
    EXPECT_NE(note.find("mudlex needs a terminal of 80x24; this one is 60x20"), std::string::npos);
    EXPECT_NE(note.find("\x1b[?25l"), std::string::npos);
    s.at(2, 1).ch = 'B';
    EXPECT_EQ(writer.frame(s), "");
    writer.resize(80, 25);
    std::string back = writer.frame(s);
    EXPECT_EQ(back.rfind("\x1b(B\x1b[m\x1b[H\x1b[2J", 0), 0u);
    EXPECT_NE(back.find("AB"), std::string::npos);
}

TEST(WriterAscii, OnlyPrintableAsciiBesidesTheControls) {
    term::FrameWriter writer(term_test::xterm_256color(), true);
    writer.resize(80, 25);
    dos::Screen s = blank(dos::Mode::C40);
    for (int i = 0; i < 256; ++i) s.at(1 + i % 40, 1 + i / 40).ch = static_cast<std::uint8_t>(i);
    for (char c : writer.frame(s)) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
}

} // namespace
