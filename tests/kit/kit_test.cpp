// Tests of the drawing kit on the console model: cursor shape capture, lines and frames, the
// timed wipes, the big-letter banner, and arbitrary coordinates.
#include "kit/kit.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dos/font8x8.h"
#include "dos/virtual_host.h"

namespace {

using dos::Cell;
using dos::Millis;
using kit::Kit;

constexpr std::uint8_t kMarker = '.';
constexpr std::uint8_t kPen = 0x8B; // blink, light cyan: no painted cell has it

using Pos = std::pair<int, int>; // column, row
using Writes = std::map<Pos, std::uint8_t>;

std::uint8_t attr_for(int x, int y) {
    return static_cast<std::uint8_t>(1 + (x + 3 * y) % 14);
}

// Every cell but the bottom-right one gets the marker in a colour of its own, then the current
// attribute becomes kPen: plain output must not show it, console output must.
void paint_screen(dos::Console& k) {
    const int w = k.screen().cols();
    for (int y = 1; y <= dos::kRows; ++y) {
        for (int x = 1; x <= w; ++x) {
            if (x == w && y == dos::kRows) continue;
            k.gotoxy(x, y);
            k.textcolor(attr_for(x, y));
            k.put_console(kMarker);
        }
    }
    k.textcolor(kPen);
    k.gotoxy(1, 1);
}

class KitTest : public ::testing::Test {
  protected:
    dos::VirtualHost host;
    dos::Console con{host};
    Kit kit{con};

    const dos::Screen& scr() const { return con.screen(); }
    void paint() { paint_screen(con); }
    void set_shape(std::uint8_t ch, std::uint8_t cl) {
        dos::Regs r;
        r.ah = 1;
        r.ch = ch;
        r.cl = cl;
        con.int86(0x10, r, r);
    }
    std::pair<int, int> shape() const { return {scr().cursor_start, scr().cursor_end}; }

    // Compares the screen with `before`: exactly the cells in `writes` changed, to the given
    // characters, in kPen (console output) or in their old attribute (plain output).
    void expect_writes(const dos::Screen& before, const Writes& writes, bool console) const {
        for (int y = 1; y <= dos::kRows; ++y) {
            for (int x = 1; x <= scr().cols(); ++x) {
                const Cell& now = scr().at(x, y);
                const Cell& old = before.at(x, y);
                auto w = writes.find({x, y});
                if (w == writes.end()) {
                    EXPECT_EQ(now, old) << "untouched cell (" << x << ", " << y << ")";
                } else {
                    EXPECT_EQ(now.ch, w->second) << "cell (" << x << ", " << y << ")";
                    EXPECT_EQ(now.attr, console ? kPen : old.attr)
                        << "cell (" << x << ", " << y << ")";
                }
            }
        }
    }
};

int changed_cells(const dos::Screen& a, const dos::Screen& b) {
    int n = 0;
    for (int y = 1; y <= dos::kRows; ++y)
        for (int x = 1; x <= a.cols(); ++x) n += !(a.at(x, y) == b.at(x, y));
    return n;
}

// ================================================================ cursor shape

TEST_F(KitTest, CursoroffCapturesTheShapeOnceAndCursoronRestoresIt) {
    struct ShapeCase {
        std::uint8_t ch, cl;
    };
    const ShapeCase cases[] = {{6, 7}, {0x0B, 0x0C}, {0, 13}, {0x1F, 0x1F}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "shape " << int(c.ch) << "," << int(c.cl));
        dos::VirtualHost h;
        dos::Console k{h};
        Kit t{k};
        dos::Regs r;
        r.ah = 1;
        r.ch = c.ch;
        r.cl = c.cl;
        k.int86(0x10, r, r);
        EXPECT_EQ(t.captured_start(), -1);
        t.cursoroff();
        EXPECT_EQ(t.captured_start(), c.ch);
        EXPECT_EQ(t.captured_end(), c.cl);
        EXPECT_FALSE(k.screen().cursor_visible());
        EXPECT_EQ(k.screen().cursor_start, 0x20);
        EXPECT_EQ(k.screen().cursor_end, 0);
        t.cursoron();
        EXPECT_EQ(k.screen().cursor_start, c.ch);
        EXPECT_EQ(k.screen().cursor_end, c.cl);
        EXPECT_TRUE(k.screen().cursor_visible());
    }
}

TEST_F(KitTest, CursoronAsTheFirstCallChangesNothingVisible) {
    set_shape(3, 9);
    con.gotoxy(11, 12);
    const dos::Screen before = scr();
    kit.cursoron();
    EXPECT_EQ(scr(), before);
    EXPECT_EQ(kit.captured_start(), 3);
    EXPECT_EQ(kit.captured_end(), 9);
}

TEST_F(KitTest, AHiddenShapeCapturedStaysHidden) {
    set_shape(0x26, 7);
    kit.cursoron();
    EXPECT_FALSE(scr().cursor_visible());
    kit.cursoroff();
    kit.cursoron();
    EXPECT_EQ(shape(), (std::pair<int, int>{0x26, 7}));
    EXPECT_FALSE(scr().cursor_visible());
}

TEST_F(KitTest, TheCapturedShapeIsNeverRefreshed) {
    kit.cursoroff(); // captures 6, 7
    set_shape(1, 2);
    kit.cursoroff();
    set_shape(0x0A, 0x0B);
    kit.cursoron();
    EXPECT_EQ(shape(), (std::pair<int, int>{6, 7}));
    con.textmode(1); // a mode change resets the shape; the capture stays
    set_shape(0, 1);
    kit.cursoron();
    EXPECT_EQ(shape(), (std::pair<int, int>{6, 7}));
}

TEST_F(KitTest, TheRoutinesKeepNoCount) {
    kit.cursoroff();
    kit.cursoroff();
    kit.cursoron();
    EXPECT_TRUE(scr().cursor_visible());
    kit.cursoron();
    kit.cursoron();
    kit.cursoroff();
    EXPECT_FALSE(scr().cursor_visible());
}

TEST_F(KitTest, CursorRoutinesNeitherMoveTheCursorNorWrite) {
    paint();
    con.gotoxy(33, 17);
    const dos::Screen before = scr();
    kit.cursoroff();
    kit.cursoron();
    kit.cursoroff();
    EXPECT_EQ(scr().cells, before.cells);
    EXPECT_EQ(con.wherex(), 33);
    EXPECT_EQ(con.wherey(), 17);
}

// ================================================================ lines

struct LineCase {
    const char* name;
    void (Kit::*draw)(int, int, int);
    bool horizontal;
    std::uint8_t ch;
};

const LineCase kLines[] = {
    {"hline1", &Kit::hline1, true, 196},
    {"hline2", &Kit::hline2, true, 205},
    {"vline1", &Kit::vline1, false, 179},
    {"vline2", &Kit::vline2, false, 186},
};

TEST_F(KitTest, LinesDrawTheirCharacterWithPlainOutput) {
    struct Span {
        int a, at, b; // from a to b along the line, `at` the fixed coordinate
        int cells;
    };
    const Span spans[] = {{5, 3, 10, 6}, {7, 9, 7, 1}, {1, 1, 24, 24}, {10, 3, 5, 0}, {8, 8, 7, 0}};
    for (const auto& line : kLines) {
        for (const auto& s : spans) {
            SCOPED_TRACE(testing::Message()
                         << line.name << "(" << (line.horizontal ? s.a : s.at) << ", "
                         << (line.horizontal ? s.at : s.a) << ", " << s.b << ")");
            dos::VirtualHost h;
            dos::Console k{h};
            Kit t{k};
            paint_screen(k);
            const dos::Screen before = k.screen();
            if (line.horizontal) {
                (t.*line.draw)(s.a, s.at, s.b);
            } else {
                (t.*line.draw)(s.at, s.a, s.b);
            }
            Writes w;
            for (int i = s.a; i <= s.b; ++i)
                w[line.horizontal ? Pos{i, s.at} : Pos{s.at, i}] = line.ch;
            EXPECT_EQ(static_cast<int>(w.size()), s.cells);
            EXPECT_EQ(changed_cells(before, k.screen()), s.cells);
            for (int y = 1; y <= dos::kRows; ++y) {
                for (int x = 1; x <= 80; ++x) {
                    auto it = w.find({x, y});
                    const Cell want =
                        it == w.end() ? before.at(x, y) : Cell{it->second, before.at(x, y).attr};
                    ASSERT_EQ(k.screen().at(x, y), want) << x << "," << y;
                }
            }
        }
    }
}

TEST_F(KitTest, ALineEndingInTheBottomRightCellScrolls) {
    con.gotoxy(1, 1);
    con.printf("top");
    kit.hline1(78, 25, 80);
    EXPECT_EQ(scr().row_cp437(24).substr(77), "\xC4\xC4\xC4");
    EXPECT_EQ(scr().row_cp437(25), std::string(80, ' '));
    EXPECT_EQ(scr().row_cp437(1).substr(0, 3), "   ");

    dos::VirtualHost h;
    dos::Console k{h};
    Kit t{k};
    t.vline2(80, 23, 25);
    for (int y = 22; y <= 24; ++y) EXPECT_EQ(k.screen().at(80, y).ch, 186) << y;
    EXPECT_EQ(k.screen().at(80, 25).ch, ' ');
    EXPECT_EQ(k.screen().at(80, 21).ch, ' ');
}

// ================================================================ frames

struct FrameCase {
    const char* name;
    void (Kit::*draw)(int, int, int, int);
    std::uint8_t top_left, bottom_left, top_right, bottom_right, side, top, bottom;
};

const FrameCase kFrames[] = {
    {"box1", &Kit::box1, 218, 192, 191, 217, 179, 196, 196},
    {"box2", &Kit::box2, 201, 200, 187, 188, 186, 205, 205},
    {"box3", &Kit::box3, 213, 212, 184, 190, 179, 205, 205},
    {"box4", &Kit::box4, 214, 211, 183, 189, 186, 196, 196},
};

TEST_F(KitTest, FramesDrawTheirCharactersAroundTheInteriorWithConsoleOutput) {
    paint();
    const dos::Screen clean = scr();
    for (const auto& f : kFrames) {
        SCOPED_TRACE(f.name);
        paint();
        ASSERT_EQ(scr().cells, clean.cells);
        (kit.*f.draw)(10, 5, 20, 8); // interior 11 by 4; frame on columns 9, 21 and rows 4, 9
        Writes w;
        for (int x = 10; x <= 20; ++x) {
            w[{x, 4}] = f.top;
            w[{x, 9}] = f.bottom;
        }
        for (int y = 5; y <= 8; ++y) {
            w[{9, y}] = f.side;
            w[{21, y}] = f.side;
        }
        w[{9, 4}] = f.top_left;
        w[{9, 9}] = f.bottom_left;
        w[{21, 4}] = f.top_right;
        w[{21, 9}] = f.bottom_right;
        EXPECT_EQ(w.size(), 4u + 2 * 4 + 2 * 11);
        expect_writes(clean, w, true);
    }
}

TEST_F(KitTest, TheGamesFrameOnThe40ColumnScreen) {
    con.textmode(1);
    con.textcolor(11);
    kit.box1(2, 2, 39, 23);
    EXPECT_EQ(scr().at(1, 1).ch, 218);
    EXPECT_EQ(scr().at(1, 24).ch, 192);
    EXPECT_EQ(scr().at(40, 1).ch, 191);
    EXPECT_EQ(scr().at(40, 24).ch, 217);
    for (int y = 2; y <= 23; ++y) {
        EXPECT_EQ(scr().at(1, y).ch, 179) << y;
        EXPECT_EQ(scr().at(40, y).ch, 179) << y;
    }
    for (int x = 2; x <= 39; ++x) {
        EXPECT_EQ(scr().at(x, 1).ch, 196) << x;
        EXPECT_EQ(scr().at(x, 24).ch, 196) << x;
    }
    int frame_cells = 0;
    for (int y = 1; y <= dos::kRows; ++y) {
        for (int x = 1; x <= 40; ++x) {
            const bool on_frame = y <= 24 && (x == 1 || x == 40 || y == 1 || y == 24);
            if (on_frame) {
                ++frame_cells;
                EXPECT_EQ(scr().at(x, y).attr, 11) << x << "," << y;
            } else {
                EXPECT_EQ(scr().at(x, y), (Cell{' ', 0x07})) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(frame_cells, 4 + 2 * 22 + 2 * 38);
    for (int x = 41; x <= 80; ++x) EXPECT_EQ(scr().at(x, 1), (Cell{' ', 0x07})); // not drawn
}

TEST_F(KitTest, DegenerateFramesFollowTheDrawingOrder) {
    struct Degenerate {
        const char* label;
        int x1, y1, x2, y2;
        Writes want; // box1's characters
    };
    const Degenerate cases[] = {
        {"one-cell interior",
         5,
         5,
         5,
         5,
         {{{4, 4}, 218},
          {{4, 6}, 192},
          {{6, 4}, 191},
          {{6, 6}, 217},
          {{4, 5}, 179},
          {{6, 5}, 179},
          {{5, 4}, 196},
          {{5, 6}, 196}}},
        {"no width",
         5,
         5,
         4,
         7,
         {{{4, 4}, 218},
          {{4, 8}, 192},
          {{5, 4}, 191},
          {{5, 8}, 217},
          {{4, 5}, 179},
          {{5, 5}, 179},
          {{4, 6}, 179},
          {{5, 6}, 179},
          {{4, 7}, 179},
          {{5, 7}, 179}}},
        {"no height",
         5,
         5,
         7,
         4,
         {{{4, 4}, 218},
          {{4, 5}, 192},
          {{8, 4}, 191},
          {{8, 5}, 217},
          {{5, 4}, 196},
          {{5, 5}, 196},
          {{6, 4}, 196},
          {{6, 5}, 196},
          {{7, 4}, 196},
          {{7, 5}, 196}}},
        // The side columns coincide: the right-hand corners and sides, written later, stay.
        {"negative width",
         5,
         5,
         3,
         6,
         {{{4, 4}, 191}, {{4, 7}, 217}, {{4, 5}, 179}, {{4, 6}, 179}}},
        // The top and bottom rows coincide: the bottom corners, written later, stay.
        {"negative height",
         5,
         5,
         7,
         3,
         {{{4, 4}, 192}, {{8, 4}, 217}, {{5, 4}, 196}, {{6, 4}, 196}, {{7, 4}, 196}}},
        // Everything on one cell: the bottom-right corner is written last.
        {"inverted both ways", 5, 5, 3, 3, {{{4, 4}, 217}}},
    };
    paint();
    const dos::Screen clean = scr();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        paint();
        ASSERT_EQ(scr().cells, clean.cells);
        kit.box1(c.x1, c.y1, c.x2, c.y2);
        expect_writes(clean, c.want, true);
    }
}

TEST_F(KitTest, BoxwAddsABlockBeyondTheRightColumnOnItsTopAndBottomRows) {
    paint();
    const dos::Screen clean = scr();
    kit.boxw(10, 5, 20, 8); // L = 9, R = 21, T = 4, B = 9
    Writes w;
    for (int y = 4; y <= 9; ++y) w[{9, y}] = 219;
    for (int x = 10; x <= 21; ++x) {
        w[{x, 4}] = 223;
        w[{x, 9}] = 220;
    }
    for (int y = 5; y <= 8; ++y) w[{21, y}] = 219;
    w[{22, 4}] = 219;
    w[{22, 9}] = 219;
    expect_writes(clean, w, true);
    for (int y = 5; y <= 8; ++y) EXPECT_EQ(scr().at(22, y), clean.at(22, y)) << y;
}

TEST_F(KitTest, BoxwWithNoWidthKeepsItsBlocksAndHalves) {
    paint();
    const dos::Screen clean = scr();
    kit.boxw(5, 5, 4, 7); // L = 4, R = 5, T = 4, B = 8: no edge cells
    Writes w;
    for (int y = 4; y <= 8; ++y) w[{4, y}] = 219;
    for (int y = 5; y <= 7; ++y) w[{5, y}] = 219;
    w[{5, 4}] = 223;
    w[{5, 8}] = 220;
    w[{6, 4}] = 219;
    w[{6, 8}] = 219;
    expect_writes(clean, w, true);
}

TEST_F(KitTest, BoxwWhoseTopAndBottomRowsCoincideShowsTheBottomEdge) {
    paint();
    const dos::Screen clean = scr();
    kit.boxw(10, 6, 20, 4); // L = 9, R = 21, T = B = 5: each bottom piece comes after its top
    Writes w;
    w[{9, 5}] = 219;
    for (int x = 10; x <= 21; ++x) w[{x, 5}] = 220;
    w[{22, 5}] = 219;
    expect_writes(clean, w, true);
}

TEST_F(KitTest, AFrameEndingOnTheBottomRowScrolls) {
    // The bottom-right corner lands in the screen's last cell: the screen moves up one row at
    // once, and the sides and edges that follow are drawn on the moved screen.
    kit.box1(2, 2, 79, 24);
    EXPECT_EQ(scr().at(1, 24).ch, 179); // the left side reaches row 24 again
    EXPECT_EQ(scr().at(1, 23).ch, 179);
    EXPECT_EQ(scr().at(80, 24).ch, 179);
    EXPECT_EQ(scr().at(1, 25).ch, ' '); // the corners there moved up and were drawn over
    EXPECT_EQ(scr().at(80, 25).ch, ' ');
    EXPECT_EQ(scr().at(1, 1).ch, ' '); // the top-left corner scrolled away
    EXPECT_EQ(scr().at(80, 1).ch, ' ');
    for (int x = 2; x <= 79; ++x) {
        EXPECT_EQ(scr().at(x, 1).ch, 196) << x;
        EXPECT_EQ(scr().at(x, 25).ch, 196) << x;
    }
}

// ================================================================ wipes

struct Shot {
    Millis at;   // clock when the screen was presented
    int painted; // cells of the region showing the wipe's character
    bool operator==(const Shot&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Shot& s) {
    return os << "{" << s.at << " ms, " << s.painted << " cells}";
}

class WipeTest : public KitTest {
  protected:
    std::vector<Shot> shots;
    // Records every present with the number of region cells that already show `ch`.
    void follow(int x1, int y1, int x2, int y2, std::uint8_t ch) {
        host.on_present = [=, this](const dos::Screen& s, Millis t) {
            int n = 0;
            for (int y = y1; y <= y2; ++y)
                for (int x = x1; x <= x2; ++x) n += s.at(x, y).ch == ch;
            shots.push_back({t, n});
        };
    }
};

TEST_F(WipeTest, FillPausesAfterEachCellAndEachRowWithTheCellShownFirst) {
    paint();
    follow(3, 4, 4, 5, 177);
    kit.fill(177, 3, 4, 4, 5, 3, 10); // 2 by 2 cells
    const std::vector<Shot> want = {{0, 1}, {3, 2}, {6, 2}, {16, 3}, {19, 4}, {22, 4}};
    EXPECT_EQ(shots, want);
    EXPECT_EQ(host.now(), 32);
}

TEST_F(WipeTest, PausesAddUpForEveryRegion) {
    struct Timing {
        int x1, y1, x2, y2, xdelay, ydelay;
        Millis total;
        int presents;
    };
    const Timing cases[] = {
        {2, 2, 39, 23, 0, 50, 22 * 50, 22}, // the game's field
        {5, 6, 9, 8, 2, 7, 5 * 3 * 2 + 3 * 7, 5 * 3 + 3},
        {5, 6, 5, 6, 4, 9, 13, 2}, // one cell
        {5, 6, 9, 8, 0, 0, 0, 0},  // no pauses, nothing presented
        {5, 6, 9, 8, 1, 0, 15, 15},
        {9, 6, 5, 8, 4, 11, 33, 3}, // no columns: only the row pauses
        {5, 8, 9, 6, 4, 11, 0, 0},  // no rows: nothing at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "region " << c.x1 << "," << c.y1 << " to " << c.x2 << ","
                                        << c.y2 << " pauses " << c.xdelay << "/" << c.ydelay);
        for (bool filling : {true, false}) {
            dos::VirtualHost h;
            dos::Console k{h};
            Kit t{k};
            if (filling) {
                t.fill(177, c.x1, c.y1, c.x2, c.y2, c.xdelay, c.ydelay);
            } else {
                t.clear(c.x1, c.y1, c.x2, c.y2, c.xdelay, c.ydelay);
            }
            EXPECT_EQ(h.now(), c.total);
            EXPECT_EQ(h.presents(), c.presents);
        }
    }
}

TEST_F(WipeTest, PausesAreSixteenBitValues) {
    // Only the low 16 bits of a pause count, as for every argument of the kit.
    kit.fill(177, 3, 4, 4, 4, 65536 + 3, 65536); // two cells of 3 ms, a row pause of 0
    EXPECT_EQ(host.now(), 6);
    kit.clear(3, 4, 3, 5, -65536 + 2, 3 * 65536 + 5); // two rows of one cell: 2 + 5 ms each
    EXPECT_EQ(host.now(), 6 + 14);
    // A pause that is negative as a 16-bit value reaches the console's unsigned delay as a
    // long one: 40000 ms is -25536 in 16 bits and still waits 40 s.
    kit.fill(177, 3, 4, 3, 4, 0, 40000);
    EXPECT_EQ(host.now(), 6 + 14 + 40000);
    kit.fill(177, 3, 4, 3, 4, -1, 0);
    EXPECT_EQ(host.now(), 6 + 14 + 40000 + 65535);
}

TEST_F(WipeTest, EveryPresentOfTheGamesFieldShowsWholeRows) {
    con.textmode(1);
    follow(2, 2, 39, 23, 177);
    kit.fill(177, 2, 2, 39, 23, 0, 50);
    ASSERT_EQ(shots.size(), 22u);
    for (int r = 0; r < 22; ++r)
        EXPECT_EQ(shots[static_cast<std::size_t>(r)], (Shot{50 * r, 38 * (r + 1)}));
}

TEST_F(WipeTest, FillKeepsEachCellsColours) {
    paint();
    const dos::Screen clean = scr();
    kit.fill(177, 30, 10, 45, 14, 0, 0);
    Writes w;
    for (int y = 10; y <= 14; ++y)
        for (int x = 30; x <= 45; ++x) w[{x, y}] = 177;
    expect_writes(clean, w, false);
    EXPECT_EQ(con.wherex(), 30);
    EXPECT_EQ(con.wherey(), 15);
}

TEST_F(WipeTest, FillWithABlankPaintsExactlyWhatClearPaints) {
    struct Run {
        dos::Screen screen;
        std::vector<Shot> shots;
        Millis clock;
    };
    auto run = [](bool use_fill) {
        dos::VirtualHost h;
        dos::Console k{h};
        Kit t{k};
        paint_screen(k);
        Run r;
        h.on_present = [&](const dos::Screen& s, Millis at) {
            int n = 0;
            for (int y = 3; y <= 6; ++y)
                for (int x = 7; x <= 12; ++x) n += s.at(x, y).ch == ' ';
            r.shots.push_back({at, n});
        };
        if (use_fill) {
            t.fill(32, 7, 3, 12, 6, 1, 5);
        } else {
            t.clear(7, 3, 12, 6, 1, 5);
        }
        r.screen = k.screen();
        r.clock = h.now();
        return r;
    };
    const Run filled = run(true);
    const Run cleared = run(false);
    EXPECT_EQ(filled.screen, cleared.screen);
    EXPECT_EQ(filled.shots, cleared.shots);
    EXPECT_EQ(filled.clock, cleared.clock);
    EXPECT_EQ(cleared.clock, 6 * 4 * 1 + 4 * 5);
    ASSERT_EQ(cleared.shots.size(), 6u * 4 + 4);
    EXPECT_EQ(cleared.shots.front(), (Shot{0, 1}));
    EXPECT_EQ(cleared.shots.back(), (Shot{39, 24}));
    paint();
    const dos::Screen clean = scr();
    Writes w;
    for (int y = 3; y <= 6; ++y)
        for (int x = 7; x <= 12; ++x) w[{x, y}] = ' ';
    for (int y = 1; y <= dos::kRows; ++y)
        for (int x = 1; x <= 80; ++x) {
            auto it = w.find({x, y});
            const Cell want = it == w.end() ? clean.at(x, y) : Cell{' ', clean.at(x, y).attr};
            ASSERT_EQ(cleared.screen.at(x, y), want) << x << "," << y;
        }
}

TEST_F(WipeTest, InvertedRegionsPaintNothing) {
    paint();
    const dos::Screen clean = scr();
    kit.fill(177, 10, 8, 20, 7, 5, 5); // no rows
    EXPECT_EQ(scr().cells, clean.cells);
    EXPECT_EQ(host.now(), 0);
    EXPECT_EQ(host.presents(), 0);
    EXPECT_EQ(con.wherex(), 10); // only positioned
    EXPECT_EQ(con.wherey(), 8);

    kit.clear(20, 3, 10, 6, 5, 7); // no columns: four rows, four row pauses
    EXPECT_EQ(scr().cells, clean.cells);
    EXPECT_EQ(host.now(), 28);
    EXPECT_EQ(host.presents(), 4);
}

TEST_F(WipeTest, ARegionEndingOnTheBottomRowScrolls) {
    struct ScrollCase {
        const char* label;
        int x1, y1, x2, y2;
        int shifted; // rows the screen moved up
    };
    const ScrollCase cases[] = {
        {"last row is the bottom row", 1, 24, 10, 25, 1},
        {"row above the bottom reaching the right-most column", 71, 23, 80, 24, 1},
        {"row above the bottom, short of the right-most column", 70, 23, 79, 24, 0},
        {"ends on row 23", 1, 20, 80, 23, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        dos::VirtualHost h;
        dos::Console k{h};
        Kit t{k};
        k.gotoxy(1, 1);
        k.printf("top");
        t.fill(177, c.x1, c.y1, c.x2, c.y2, 0, 1);
        const auto& s = k.screen();
        EXPECT_EQ(h.presented().cells, s.cells); // the last row's pause follows its newline
        EXPECT_EQ(s.row_cp437(1).substr(0, 3), c.shifted ? "   " : "top");
        for (int y = c.y1; y <= c.y2; ++y)
            for (int x = c.x1; x <= c.x2; ++x)
                ASSERT_EQ(s.at(x, y - c.shifted).ch, 177) << x << "," << y;
        if (c.shifted) { EXPECT_EQ(s.row_cp437(25), std::string(80, ' ')); }
    }
}

TEST_F(WipeTest, AControlCodeActsInEveryCell) {
    paint();
    const dos::Screen clean = scr();
    kit.fill(7, 5, 5, 9, 6, 0, 0); // the bell draws nothing
    EXPECT_EQ(scr().cells, clean.cells);
}

// ================================================================ banner

bool ink(int code, int row, int bit) {
    const auto font = dos::font8x8();
    return (font[static_cast<std::size_t>(code * 8 + row)] >> (7 - bit)) & 1;
}

// The cells a word covers: letter k at x + k * (8 * size + 1), each pixel `size` cells wide.
Writes banner_cells(int x, int y, const std::string& word, std::uint8_t ch, int size) {
    Writes w;
    for (std::size_t k = 0; k < word.size(); ++k) {
        const int code = static_cast<unsigned char>(word[k]);
        if (code > 127) continue;
        const int left = x + static_cast<int>(k) * (8 * size + 1);
        for (int row = 0; row < 8; ++row)
            for (int bit = 0; bit < 8; ++bit)
                if (ink(code, row, bit))
                    for (int i = 0; i < size; ++i) w[{left + bit * size + i, y + row}] = ch;
    }
    return w;
}

TEST_F(KitTest, TheTitleBannerStaysInsideItsColumnsAndRowsAndKeepsTheGaps) {
    paint();
    const dos::Screen clean = scr();
    kit.bigword(15, 5, "MUDLEX", 177, 1);
    int written = 0;
    for (int y = 1; y <= dos::kRows; ++y) {
        for (int x = 1; x <= 80; ++x) {
            const Cell& c = scr().at(x, y);
            if (c == clean.at(x, y)) continue;
            ++written;
            EXPECT_TRUE(x >= 15 && x <= 67 && y >= 5 && y <= 12) << x << "," << y;
            EXPECT_EQ(c.ch, 177) << x << "," << y;
            EXPECT_EQ(c.attr, clean.at(x, y).attr) << x << "," << y; // plain output
        }
    }
    for (int gap : {23, 32, 41, 50, 59})
        for (int y = 1; y <= dos::kRows; ++y)
            EXPECT_EQ(scr().at(gap, y).ch, kMarker) << gap << "," << y;
    // Each letter has ink, and every pixel lands in its own cell.
    for (int k = 0; k < 6; ++k) {
        int letter = 0;
        for (int y = 5; y <= 12; ++y)
            for (int x = 15 + 9 * k; x < 23 + 9 * k; ++x) letter += scr().at(x, y).ch == 177;
        EXPECT_GT(letter, 8) << "letter " << k;
    }
    expect_writes(clean, banner_cells(15, 5, "MUDLEX", 177, 1), false);
    EXPECT_GT(written, 6 * 8);
}

TEST_F(KitTest, BannerSizeTwoDoublesEachPixelAcross) {
    paint();
    const dos::Screen clean = scr();
    kit.bigword(3, 10, "AB", '#', 2);
    const Writes w = banner_cells(3, 10, "AB", '#', 2);
    expect_writes(clean, w, false);
    for (const auto& [pos, ch] : w) {
        (void)ch;
        EXPECT_TRUE(pos.first >= 3 && pos.first <= 3 + 2 * 17 - 2) << pos.first;
        EXPECT_NE(pos.first, 3 + 16) << "gap column"; // letters 16 wide, 17 apart
        EXPECT_TRUE(pos.second >= 10 && pos.second <= 17) << pos.second;
    }
    // Pixels come in pairs: every run of '#' on a row starts an even number of columns in.
    for (int y = 10; y <= 17; ++y) {
        for (int k = 0; k < 2; ++k) {
            const int left = 3 + 17 * k;
            for (int bit = 0; bit < 8; ++bit) {
                const bool a = scr().at(left + 2 * bit, y).ch == '#';
                const bool b = scr().at(left + 2 * bit + 1, y).ch == '#';
                EXPECT_EQ(a, b) << "row " << y << " letter " << k << " pixel " << bit;
                EXPECT_EQ(a, ink(k == 0 ? 'A' : 'B', y - 10, bit));
            }
        }
    }
}

TEST_F(KitTest, APixelInTheLastColumnOfALetterStopsBeforeTheGap) {
    // '_' and the smiley have ink in their right-most pixel column.
    for (int size : {1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << "size " << size);
        dos::VirtualHost h;
        dos::Console k{h};
        Kit t{k};
        paint_screen(k);
        const dos::Screen clean = k.screen();
        t.bigword(4, 6, "_\x02_", 219, size);
        const Writes w = banner_cells(4, 6, "_\x02_", 219, size);
        for (const auto& [pos, ch] : w) ASSERT_EQ(k.screen().at(pos.first, pos.second).ch, ch);
        for (int letter = 0; letter < 3; ++letter) {
            const int left = 4 + letter * (8 * size + 1);
            bool last_column_inked = false;
            for (int y = 6; y <= 13; ++y) {
                last_column_inked |= k.screen().at(left + 8 * size - 1, y).ch == 219;
                EXPECT_EQ(k.screen().at(left + 8 * size, y), clean.at(left + 8 * size, y))
                    << "gap after letter " << letter << ", row " << y;
            }
            EXPECT_TRUE(last_column_inked) << "letter " << letter;
        }
        int changed = 0;
        for (int y = 1; y <= dos::kRows; ++y)
            for (int x = 1; x <= 80; ++x) changed += !(k.screen().at(x, y) == clean.at(x, y));
        EXPECT_EQ(changed, static_cast<int>(w.size()));
    }
}

TEST_F(KitTest, BannerCasesThatDrawNothing) {
    struct Nothing {
        const char* label;
        std::string word;
        int size;
    };
    const Nothing cases[] = {
        {"size 0", "MUDLEX", 0},
        {"negative size", "MUDLEX", -3},
        {"most negative size", "MUDLEX", -32768},
        {"empty word", "", 1},
        {"codes above 127", "\x80\xB1\xFF", 1},
        {"a zero ends the word", std::string("\0AB", 3), 1},
        {"blank letters", "   ", 2},
    };
    paint();
    const dos::Screen clean = scr();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        kit.bigword(5, 5, c.word, 177, c.size);
        ASSERT_EQ(scr().cells, clean.cells);
    }
}

TEST_F(KitTest, BannerLetterSlotsCountEveryCode) {
    paint();
    const dos::Screen clean = scr();
    kit.bigword(2, 3,
                "A\xC8"
                "B",
                219, 1); // the high code leaves its slot empty
    Writes w = banner_cells(2, 3, "A", 219, 1);
    for (const auto& [pos, ch] : banner_cells(20, 3, "B", 219, 1)) w[pos] = ch;
    expect_writes(clean, w, false);
    paint();
    kit.bigword(2, 3, std::string("A\0B", 3), 219, 1); // the zero ends it: only A
    expect_writes(clean, banner_cells(2, 3, "A", 219, 1), false);
}

// ================================================================ arbitrary coordinates

// Every routine with coordinates anywhere in -1000..1000, and the extremes where the routine's
// own arithmetic stays in range. Positions off the screen are ignored, so output lands where the
// cursor stands; nothing may write outside the model or leave the cursor off the screen.
TEST_F(KitTest, ArbitraryCoordinatesNeverBreakTheModel) {
    std::mt19937 rng(4711);
    auto any = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto coord = [&] { return any(-1000, 1000); };
    auto check = [&](const char* what) {
        ASSERT_TRUE(scr().on_screen(con.wherex(), con.wherey())) << what;
    };
    for (int round = 0; round < 520; ++round) {
        if (round == 260) con.textmode(1);
        switch (round % 13) {
        case 0:
            kit.hline1(coord(), coord(), coord());
            break;
        case 1:
            kit.hline2(coord(), coord(), coord());
            break;
        case 2:
            kit.vline1(coord(), coord(), coord());
            break;
        case 3:
            kit.vline2(coord(), coord(), coord());
            break;
        case 4:
            kit.box1(coord(), coord(), coord(), coord());
            break;
        case 5:
            kit.box2(coord(), coord(), coord(), coord());
            break;
        case 6:
            kit.box3(coord(), coord(), coord(), coord());
            break;
        case 7:
            kit.box4(coord(), coord(), coord(), coord());
            break;
        case 8:
            kit.boxw(coord(), coord(), coord(), coord());
            break;
        case 9: {
            // Fill and clear keep to smaller regions so the run stays quick.
            const int x = coord(), y = coord();
            kit.fill(any(-300, 300), x, y, x + any(-5, 60), y + any(-5, 30), 0, any(0, 1));
            break;
        }
        case 10: {
            const int x = coord(), y = coord();
            kit.clear(x, y, x + any(-5, 60), y + any(-5, 30), any(0, 1), 0);
            break;
        }
        case 11:
            kit.cursoroff();
            kit.cursoron();
            break;
        default: {
            std::string word;
            for (int i = any(0, 6); i > 0; --i) word.push_back(static_cast<char>(any(0, 255)));
            kit.bigword(coord(), coord(), word, any(-300, 300), any(-3, 4));
            break;
        }
        }
        check("random round");
    }

    // The extremes. Excluded because the routines' arithmetic would overflow: a frame's
    // x1 or y1 at INT_MIN (x1 - 1) and x2 or y2 at INT_MAX (x2 + 1); a line, fill or clear
    // whose end is INT_MAX (the loop counter steps past it); bigword with x or y near INT_MAX
    // or a size beyond INT_MAX / 8 either way (8 * size + 1).
    const int big = INT_MAX, small = INT_MIN;
    kit.hline1(big, 5, small);
    kit.hline2(small, 5, small + 3);
    kit.hline1(3, small, 6);
    kit.hline2(3, big, 6);
    kit.vline1(small, 3, 6);
    kit.vline2(big, 3, 6);
    kit.vline1(5, big, small);
    kit.vline2(5, small, small + 2);
    check("lines");
    for (const auto& f : kFrames) {
        (kit.*f.draw)(big, big, small, small);
        (kit.*f.draw)(small + 1, small + 1, small + 3, small + 2);
        (kit.*f.draw)(big - 3, big - 3, big - 1, big - 1);
        (kit.*f.draw)(5, small + 1, 8, small + 1);
    }
    kit.boxw(big, big, small, small);
    kit.boxw(small + 1, 5, small + 2, 6);
    check("frames");
    kit.fill(177, big, big, small, small, 9, 9);
    kit.fill(177, big, 3, small, 5, 0, 0);
    kit.clear(small, small, small + 3, small + 2, 0, 0);
    kit.fill(big, 3, 3, 6, 4, 0, 0);
    kit.fill(small, 3, 3, 6, 4, 0, 0);
    check("wipes");
    kit.bigword(small, small, "MUDLEX", 177, 1);
    kit.bigword(big - 200, big - 8, "MUDLEX", 177, 2);
    kit.bigword(5, 5, "MUDLEX", big, 1);
    kit.bigword(5, 5, "MUDLEX", small, 1);
    check("banner");

    // The kit's arguments are 16-bit, as on the PC, so the cases that would overflow in int
    // arithmetic are taken as their 16-bit values and end at once.
    for (const auto& f : kFrames) {
        (kit.*f.draw)(small, small, 5, 5);
        (kit.*f.draw)(3, 3, big, big);
    }
    kit.boxw(small, small, big, big);
    kit.hline1(1, 5, big);
    kit.vline2(5, 1, big);
    kit.fill(177, 1, 1, big, big, 0, 0);
    kit.clear(small, small, 3, 3, 0, 0);
    kit.bigword(big - 3, big - 3, "MUDLEX", 177, 1);
    kit.bigword(5, 5, "MU", 177, big / 4);
    check("sixteen-bit extremes");
}

} // namespace
