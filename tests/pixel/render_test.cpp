// Tests of the pixel renderer in both looks: the palette, a cell's pixels in its colours, the
// VGA's ninth column, the frame sizes, blinking text, the cursor's shapes (and the VGA BIOS's
// emulation of them) and blink, and the 4:3 display geometry.
#include "pixel/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "console_ops.h"
#include "dos/console.h"
#include "dos/font8x16.h"
#include "dos/font8x8.h"
#include "dos/virtual_host.h"
#include "pixel/display.h"
#include "pixel/palette.h"

namespace {

using dos::Mode;
using pixel::Frame;
using pixel::Look;
using pixel::Phases;

constexpr Phases kBothOn{true, true};

// A screen of blanks on black (attribute 0x00), so that every pixel is 0 until a test draws.
dos::Screen blank_screen(Mode mode) {
    dos::Screen s;
    s.mode = mode;
    for (auto& c : s.cells) c = dos::Cell{' ', 0x00};
    s.cursor_start = 0x20; // hidden unless a test shows it
    return s;
}

constexpr Look kLooks[] = {Look::Vga, Look::Cga};

std::string name(Look look) {
    return look == Look::Vga ? "VGA" : "CGA";
}

// The font's ink at (row, col) of the glyph, in the look's font; in the VGA's ninth column, the
// eighth column's ink for the line-drawing codes 192 to 223 and none for the rest.
bool font_ink(std::uint8_t ch, int row, int col, Look look) {
    if (look == Look::Cga) {
        return (dos::font8x8_full()[static_cast<std::size_t>(ch) * 8 +
                                    static_cast<std::size_t>(row)] >>
                (7 - col)) &
               1;
    }
    if (col == 8) return ch >= 192 && ch <= 223 && font_ink(ch, row, 7, look);
    return (dos::font8x16()[static_cast<std::size_t>(ch) * 16 + static_cast<std::size_t>(row)] >>
            (7 - col)) &
           1;
}

// The pixels of the cell at (x, y), counted from 1, row by row.
std::vector<std::uint8_t> cell_pixels(const Frame& f, int x, int y, Look look) {
    const pixel::CellSize c = pixel::cell_size(look);
    std::vector<std::uint8_t> out;
    for (int row = 0; row < c.h; ++row)
        for (int col = 0; col < c.w; ++col)
            out.push_back(f.at((x - 1) * c.w + col, (y - 1) * c.h + row));
    return out;
}

// What the cell shows with no cursor: ink in `fg`, the rest `bg`.
std::vector<std::uint8_t> glyph_pixels(std::uint8_t ch, std::uint8_t fg, std::uint8_t bg,
                                       Look look) {
    const pixel::CellSize c = pixel::cell_size(look);
    std::vector<std::uint8_t> out;
    for (int row = 0; row < c.h; ++row)
        for (int col = 0; col < c.w; ++col) out.push_back(font_ink(ch, row, col, look) ? fg : bg);
    return out;
}

// Pixels that are not 0 outside the cell at (x, y).
int lit_outside(const Frame& f, int x, int y, Look look) {
    const pixel::CellSize c = pixel::cell_size(look);
    int n = 0;
    for (int py = 0; py < f.height; ++py) {
        for (int px = 0; px < f.width; ++px) {
            const bool inside = px / c.w == x - 1 && py / c.h == y - 1;
            if (!inside && f.at(px, py) != 0) ++n;
        }
    }
    return n;
}

// ---------------------------------------------------------------- palette

TEST(Palette, IsThePcsSixteenTextColours) {
    const std::uint32_t expected[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                        0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                        0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    for (int i = 0; i < 16; ++i) {
        const pixel::Rgb c = pixel::kPalette[static_cast<std::size_t>(i)];
        EXPECT_EQ(static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b), expected[i])
            << "colour " << i;
    }
}

// ---------------------------------------------------------------- geometry

TEST(Render, TheVgaIsTheDefaultLook) {
    EXPECT_EQ(pixel::kDefaultLook, Look::Vga);
}

TEST(Render, FrameSizeFollowsTheModeAndTheLook) {
    struct Case {
        Mode mode;
        Look look;
        int width, height;
    };
    Frame f; // reused across modes and looks, as a front end does
    for (const Case& c :
         {Case{Mode::C80, Look::Vga, 720, 400}, Case{Mode::C40, Look::Vga, 360, 400},
          Case{Mode::BW80, Look::Vga, 720, 400}, Case{Mode::BW40, Look::Vga, 360, 400},
          Case{Mode::C80, Look::Cga, 640, 200}, Case{Mode::C40, Look::Cga, 320, 200},
          Case{Mode::BW80, Look::Cga, 640, 200}, Case{Mode::BW40, Look::Cga, 320, 200},
          Case{Mode::C80, Look::Vga, 720, 400}}) {
        pixel::render(blank_screen(c.mode), kBothOn, f, c.look);
        EXPECT_EQ(f.width, c.width) << name(c.look);
        EXPECT_EQ(f.height, c.height) << name(c.look);
        EXPECT_EQ(f.pixels.size(), static_cast<std::size_t>(c.width) * c.height);
    }
}

TEST(Render, ACellShowsItsGlyphInItsColoursAndNothingElse) {
    struct Case {
        Mode mode;
        int x, y;
        std::uint8_t ch, attr;
    };
    for (const Look look : kLooks) {
        for (const Case& c : {
                 Case{Mode::C40, 1, 1, 'A', 0x1E},   // yellow on blue, top left
                 Case{Mode::C40, 40, 25, 2, 0x4F},   // white smiley on red, bottom right
                 Case{Mode::C40, 20, 12, 177, 0x03}, // cyan shade on black
                 Case{Mode::C80, 80, 25, 'g', 0x70}, // black on light grey, bottom right
                 Case{Mode::C80, 41, 13, 201, 0x2A}, // light green corner on green
                 Case{Mode::BW80, 1, 25, 219, 0x07}, // a full block, bottom left
                 Case{Mode::C80, 79, 2, 196, 0x5E},  // a line, its ninth column drawn
                 Case{Mode::C80, 80, 3, 191, 0x5E},  // a corner, its ninth column blank
             }) {
            dos::Screen s = blank_screen(c.mode);
            s.at(c.x, c.y) = {c.ch, c.attr};
            const Frame f = pixel::render(s, kBothOn, look);
            const auto fg = static_cast<std::uint8_t>(c.attr & 0x0F);
            const auto bg = static_cast<std::uint8_t>(c.attr >> 4);
            EXPECT_EQ(cell_pixels(f, c.x, c.y, look), glyph_pixels(c.ch, fg, bg, look))
                << "code " << int(c.ch) << " at " << c.x << "," << c.y << " in " << name(look);
            EXPECT_EQ(lit_outside(f, c.x, c.y, look), 0)
                << "code " << int(c.ch) << " at " << c.x << "," << c.y << " in " << name(look);
        }
    }
}

// The VGA's ninth column: the eighth repeated for the codes 192 to 223, so that lines and blocks
// run on into the next cell, and blank for every other code.
TEST(Render, TheVgasNinthColumnRepeatsTheEighthForTheLineDrawingCodesOnly) {
    struct Case {
        std::uint8_t ch;
        int inked_rows; // rows of the ninth column that show ink
    };
    for (const Case& c : {
             Case{196, 1},  // ─ one row
             Case{205, 2},  // ═ two
             Case{197, 1},  // ┼
             Case{218, 1},  // ┌
             Case{192, 1},  // └, the first of the range
             Case{219, 16}, // █
             Case{220, 8},  // ▄
             Case{223, 8},  // ▀, the last of the range
             Case{221, 0},  // ▌: its eighth column is blank
             Case{222, 16}, // ▐
             Case{191, 0},  // ┐ has no right arm, just below the range
             Case{224, 0},  // α, just above it
             Case{177, 0},  // ▒: shades leave the column blank
             Case{178, 0},  // ▓ too, though its eighth column has ink
             Case{'_', 0},  // text never
             Case{'M', 0},
         }) {
        dos::Screen s = blank_screen(Mode::C80);
        s.at(3, 4) = {c.ch, 0x0F};
        const Frame f = pixel::render(s, kBothOn, Look::Vga);
        int inked = 0;
        for (int row = 0; row < 16; ++row) {
            const std::uint8_t ninth = f.at(2 * 9 + 8, 3 * 16 + row);
            const std::uint8_t eighth = f.at(2 * 9 + 7, 3 * 16 + row);
            inked += ninth == 15;
            if (c.inked_rows > 0) { EXPECT_EQ(ninth, eighth) << int(c.ch) << " row " << row; }
        }
        EXPECT_EQ(inked, c.inked_rows) << "code " << int(c.ch);
    }
}

// A row of line pieces is one unbroken line across the cells, in both looks.
TEST(Render, LinesRunUnbrokenAcrossCells) {
    struct Case {
        std::uint8_t left, middle, right;
    };
    for (const Look look : kLooks) {
        const pixel::CellSize cell = pixel::cell_size(look);
        for (const Case& c : {Case{218, 196, 191}, Case{201, 205, 187}, Case{195, 197, 180},
                              Case{219, 219, 219}, Case{220, 220, 220}}) {
            dos::Screen s = blank_screen(Mode::C40);
            s.at(5, 5) = {c.left, 0x0A};
            s.at(6, 5) = {c.middle, 0x0A};
            s.at(7, 5) = {c.right, 0x0A};
            const Frame f = pixel::render(s, kBothOn, look);
            // Every row with ink in the middle cell's first column has it all the way through
            // the middle cell and on both sides of it.
            int lines = 0;
            for (int row = 0; row < cell.h; ++row) {
                const int y = 4 * cell.h + row;
                if (f.at(5 * cell.w, y) == 0) continue;
                ++lines;
                for (int x = 5 * cell.w - 1; x <= 6 * cell.w; ++x) {
                    EXPECT_EQ(f.at(x, y), 10) << name(look) << " codes " << int(c.left) << ","
                                              << int(c.middle) << " pixel " << x << "," << y;
                }
            }
            EXPECT_GT(lines, 0) << name(look) << " code " << int(c.middle);
        }
    }
}

// The model keeps 80 cells a row in every mode; in 40 columns the right half is not shown.
TEST(Render, FortyColumnsShowOnlyTheLeftFortyCells) {
    for (const Look look : kLooks) {
        dos::Screen s = blank_screen(Mode::C40);
        for (int x = 41; x <= 80; ++x) s.at(x, 1) = {219, 0x0F};
        const Frame f = pixel::render(s, kBothOn, look);
        EXPECT_EQ(f.width, 40 * pixel::cell_size(look).w);
        for (std::uint8_t p : f.pixels) EXPECT_EQ(p, 0) << name(look);
    }
}

// ---------------------------------------------------------------- blink

TEST(Render, BlinkingTextShowsItsForegroundOnlyInTheOnPhase) {
    struct Case {
        std::uint8_t attr;
        std::uint8_t fg, bg; // as shown in the on phase
        bool blinks;
    };
    for (const Look look : kLooks) {
        for (const Case& c : {
                 Case{0x8E, 14, 0, true},  // blinking yellow on black
                 Case{0xCF, 15, 4, true},  // blinking white on red
                 Case{0xF0, 0, 7, true},   // bit 7 is blink, not a bright background
                 Case{0x0E, 14, 0, false}, // no blink bit: the same in both phases
                 Case{0x71, 1, 7, false},
             }) {
            for (const std::uint8_t ch : {std::uint8_t{'W'}, std::uint8_t{219}}) {
                dos::Screen s = blank_screen(Mode::C80);
                s.at(5, 5) = {ch, c.attr};
                const Frame on = pixel::render(s, {false, true}, look);
                const Frame off = pixel::render(s, {false, false}, look);
                EXPECT_EQ(cell_pixels(on, 5, 5, look), glyph_pixels(ch, c.fg, c.bg, look))
                    << int(c.attr) << " " << name(look);
                EXPECT_EQ(cell_pixels(off, 5, 5, look), c.blinks
                                                            ? glyph_pixels(' ', c.bg, c.bg, look)
                                                            : glyph_pixels(ch, c.fg, c.bg, look))
                    << int(c.attr) << " " << name(look);
            }
        }
    }
}

// ---------------------------------------------------------------- cursor

struct CursorCase {
    std::string what;
    std::uint8_t start, end;
    std::set<int> lines; // the cell's lines the cursor covers
};

std::set<int> lines(int first, int last) {
    std::set<int> out;
    for (int i = first; i <= last; ++i) out.insert(i);
    return out;
}

// Draws each shape over a cell at three places in both modes, and checks that exactly the
// shape's lines are covered, the whole width of the cell, and only in the cursor's on phase.
void expect_cursor_shapes(Look look, const std::vector<CursorCase>& cases) {
    const pixel::CellSize cell = pixel::cell_size(look);
    for (Mode mode : {Mode::C40, Mode::C80}) {
        dos::Screen probe = blank_screen(mode);
        for (const auto& [x, y] : {std::pair{1, 1}, std::pair{probe.cols(), 25}, std::pair{7, 9}}) {
            for (const CursorCase& c : cases) {
                dos::Screen s = blank_screen(mode);
                s.at(x, y) = {'M', 0x1C}; // light red on blue
                s.cur_x = x;
                s.cur_y = y;
                s.cursor_start = c.start;
                s.cursor_end = c.end;
                const Frame f = pixel::render(s, kBothOn, look);
                const auto shown = cell_pixels(f, x, y, look);
                const auto glyph = glyph_pixels('M', 12, 1, look);
                for (int line = 0; line < cell.h; ++line) {
                    for (int col = 0; col < cell.w; ++col) {
                        const std::size_t i = static_cast<std::size_t>(line * cell.w + col);
                        EXPECT_EQ(shown[i], c.lines.count(line) != 0 ? 12 : glyph[i])
                            << name(look) << ": " << c.what << ", line " << line << " col " << col
                            << " at " << x << "," << y << " in " << probe.cols() << " columns";
                    }
                }
                EXPECT_EQ(lit_outside(f, x, y, look), 0) << c.what;
                // The off phase shows the cell alone, whatever the shape.
                EXPECT_EQ(cell_pixels(pixel::render(s, {false, true}, look), x, y, look), glyph)
                    << c.what;
            }
        }
    }
}

TEST(Render, TheCgaCursorCoversTheScanLinesOfItsShape) {
    expect_cursor_shapes(Look::Cga, {
                                        {"underline", 6, 7, {6, 7}},
                                        {"full block", 0, 7, lines(0, 7)},
                                        {"one line", 7, 7, {7}},
                                        {"upper half", 0, 3, {0, 1, 2, 3}},
                                        {"hidden", 0x20, 0, {}},
                                        {"hidden underline", 0x26, 7, {}},
                                        {"end past the cell", 4, 13, {4, 5, 6, 7}},
                                        {"start past the cell", 12, 13, {}},
                                        {"split: start after end", 6, 1, {0, 1, 6, 7}},
                                        {"split from the last line", 7, 0, {0, 7}},
                                        {"split from past the cell", 12, 2, {0, 1, 2}},
                                        {"other high bits ignored", 0x46, 0xE7, {6, 7}},
                                        {"end's high bits ignored: a split", 6, 0x21, {0, 1, 6, 7}},
                                    });
}

// The VGA BIOS's cursor emulation turns a shape meant for the 8-line cell into one for 16 lines.
TEST(Render, TheVgaCursorShowsTheShapeAsTheBiosEmulatesItOnSixteenLines) {
    expect_cursor_shapes(Look::Vga, {
                                        {"underline", 6, 7, {13, 14}},
                                        {"full block", 0, 7, lines(0, 15)},
                                        {"one line", 7, 7, {14}},
                                        {"three-line underline", 5, 7, {12, 13, 14}},
                                        {"underline in mid-cell", 4, 5, {13, 14}},
                                        {"lower half", 4, 7, lines(8, 15)},
                                        {"from line 3: the lower half", 3, 7, lines(8, 15)},
                                        {"from line 2: to the bottom", 2, 7, lines(2, 15)},
                                        {"upper half stays", 0, 3, {0, 1, 2, 3}},
                                        {"top lines stay", 1, 2, {1, 2}},
                                        {"line 0 stays", 0, 0, {0}},
                                        {"end past the small cell", 4, 13, lines(8, 15)},
                                        {"start and end past it", 12, 13, {13, 14}},
                                        {"end before start: from the end down", 6, 1, lines(1, 15)},
                                        {"end 0 before start: no cursor", 7, 0, {}},
                                        {"hidden", 0x20, 0, {}},
                                        {"hidden underline", 0x26, 7, {}},
                                        {"high bits: passed on as they are", 0x46, 0xE7, {6, 7}},
                                        {"high bits, start after end: no cursor", 6, 0x21, {}},
                                        {"high bits, end past the cell", 0x40, 0x5F, lines(0, 15)},
                                    });
}

// The emulation's rule over every shape a program can give for an 8-line cell.
TEST(VgaCursorLines, EveryEightLineShape) {
    for (int start = 0; start < 8; ++start) {
        for (int end = 0; end < 8; ++end) {
            const pixel::CursorLines c = pixel::vga_cursor_lines(static_cast<std::uint8_t>(start),
                                                                 static_cast<std::uint8_t>(end));
            const std::string shape = std::to_string(start) + "-" + std::to_string(end);
            EXPECT_FALSE(c.split) << shape;
            if (end < start) {
                // Down from the end line, or nothing at all for end 0.
                const pixel::CursorLines want =
                    end == 0 ? pixel::CursorLines{start, 0} : pixel::CursorLines{end, 15};
                EXPECT_EQ(c, want) << shape;
            } else if (end <= 3) {
                EXPECT_EQ(c, (pixel::CursorLines{start, end})) << shape;
            } else if (end - start <= 2) {
                // An underline keeps its height and ends on line 14.
                EXPECT_EQ(c.last, 14) << shape;
                EXPECT_EQ(c.last - c.first, end - start) << shape;
            } else {
                EXPECT_EQ(c.last, 15) << shape;
                EXPECT_EQ(c.first, start > 2 ? 8 : start) << shape;
            }
        }
    }
}

// The cursor takes the foreground colour of the cell it stands on, even while blinking text
// there is in its off phase.
TEST(Render, TheCursorTakesTheCellsForegroundColour) {
    for (const Look look : kLooks) {
        const pixel::CellSize cell = pixel::cell_size(look);
        dos::Screen s = blank_screen(Mode::C80);
        s.at(10, 3) = {' ', 0xAE}; // blinking yellow on green
        s.cur_x = 10;
        s.cur_y = 3;
        s.cursor_start = 6;
        s.cursor_end = 7;
        const std::set<int> covered =
            look == Look::Vga ? std::set<int>{13, 14} : std::set<int>{6, 7};
        for (const Phases p : {Phases{true, true}, Phases{true, false}}) {
            const auto shown = cell_pixels(pixel::render(s, p, look), 10, 3, look);
            for (std::size_t i = 0; i < shown.size(); ++i) {
                const int line = static_cast<int>(i) / cell.w;
                EXPECT_EQ(shown[i], covered.count(line) ? 14 : 2) << name(look) << " " << i;
            }
        }
    }
}

TEST(Render, ACursorOffTheShownScreenIsNotDrawn) {
    for (const Look look : kLooks) {
        dos::Screen s = blank_screen(Mode::C40);
        s.at(41, 1) = {' ', 0x0F};
        s.cur_x = 41; // beyond the 40 columns shown
        s.cursor_start = 0;
        s.cursor_end = 7;
        const Frame f = pixel::render(s, kBothOn, look);
        for (std::uint8_t p : f.pixels) EXPECT_EQ(p, 0) << name(look);
    }
}

// ---------------------------------------------------------------- words

// The words renderer draws every pixel as the indexed frame's colour number turned into the
// caller's word: over random cells of every attribute, both modes, both looks, all four blink
// phases and cursor shapes whole, split, hidden and off the shown screen.
TEST(RenderWords, AreTheIndexedFrameInTheCallersColours) {
    std::array<std::uint32_t, 16> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i] = 0x80402010u ^ static_cast<std::uint32_t>(i * 0x01030507u);
    std::uint32_t state = 12345; // a fixed sequence, so that a failure repeats
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return static_cast<std::uint8_t>(state >> 16);
    };
    struct Cursor {
        std::uint8_t start, end;
        int x, y;
    };
    const Cursor cursors[] = {
        {6, 7, 5, 3}, {0, 7, 1, 1}, {6, 2, 40, 25}, {0x20, 7, 9, 9}, {0, 7, 41, 2}};
    for (const Mode mode : {Mode::C80, Mode::C40}) {
        for (const Look look : kLooks) {
            for (const Cursor& c : cursors) {
                dos::Screen s = blank_screen(mode);
                for (auto& cell : s.cells) cell = dos::Cell{next(), next()};
                s.cursor_start = c.start;
                s.cursor_end = c.end;
                s.cur_x = c.x;
                s.cur_y = c.y;
                for (const Phases p : {Phases{true, true}, Phases{true, false}, Phases{false, true},
                                       Phases{false, false}}) {
                    const Frame f = pixel::render(s, p, look);
                    const pixel::FrameSize size = pixel::frame_size(s, look);
                    ASSERT_EQ(size, (pixel::FrameSize{f.width, f.height}));
                    std::vector<std::uint32_t> words(f.pixels.size(), 0xDEADBEEF);
                    pixel::render_words(s, p, look, words, colours);
                    std::size_t wrong = 0;
                    for (std::size_t i = 0; i < words.size(); ++i)
                        if (words[i] != colours[f.pixels[i]]) ++wrong;
                    EXPECT_EQ(wrong, 0u)
                        << name(look) << " cols " << s.cols() << " cursor " << int{c.start} << "-"
                        << int{c.end} << " phases " << p.cursor_on << p.blink_on;
                }
            }
        }
    }
}

TEST(RenderWords, DrawNothingIntoTooSmallABuffer) {
    const dos::Screen s = blank_screen(Mode::C40);
    const std::array<std::uint32_t, 16> colours{1, 2,  3,  4,  5,  6,  7,  8,
                                                9, 10, 11, 12, 13, 14, 15, 16};
    const pixel::FrameSize size = pixel::frame_size(s, Look::Vga);
    std::vector<std::uint32_t> words(
        static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) - 1, 0);
    pixel::render_words(s, kBothOn, Look::Vga, words, colours);
    EXPECT_TRUE(std::all_of(words.begin(), words.end(), [](std::uint32_t w) { return w == 0; }));
}

// ---------------------------------------------------------------- blink timing

TEST(Phases, FollowTheDisplaysFrameCount) {
    struct Case {
        Look look;
        dos::Millis ms;
        bool cursor_on, blink_on;
    };
    for (const Case& c : {
             // The colour card's 60 frames a second: frame n starts at n * 16.67 ms. The cursor
             // changes every 8 frames (133.3 ms), blinking text every 16 (266.7 ms).
             Case{Look::Cga, 0, true, true}, Case{Look::Cga, 133, true, true}, // frame 7
             Case{Look::Cga, 134, false, true},                                // frame 8
             Case{Look::Cga, 266, false, true},                                // frame 15
             Case{Look::Cga, 267, true, false},                                // frame 16
             Case{Look::Cga, 399, true, false},                                // frame 23
             Case{Look::Cga, 400, false, false},                               // frame 24
             Case{Look::Cga, 533, false, false},                               // frame 31
             Case{Look::Cga, 534, true, true},    // frame 32: both start again
             Case{Look::Cga, -1, false, false},   // frame -1, the end of the phases before 0
             Case{Look::Cga, -133, false, false}, // frame -8
             Case{Look::Cga, -134, true, false},  // frame -9
             // The VGA's 70: frame n starts at n * 14.29 ms; the cursor changes every 114.3 ms,
             // blinking text every 228.6 ms.
             Case{Look::Vga, 0, true, true}, Case{Look::Vga, 114, true, true}, // frame 7
             Case{Look::Vga, 115, false, true},                                // frame 8
             Case{Look::Vga, 228, false, true},                                // frame 15
             Case{Look::Vga, 229, true, false},                                // frame 16
             Case{Look::Vga, 342, true, false},                                // frame 23
             Case{Look::Vga, 343, false, false},                               // frame 24
             Case{Look::Vga, 457, false, false},                               // frame 31
             Case{Look::Vga, 458, true, true},    // frame 32: both start again
             Case{Look::Vga, -1, false, false},   // frame -1
             Case{Look::Vga, -114, false, false}, // frame -8
             Case{Look::Vga, -115, true, false},  // frame -9
         }) {
        EXPECT_EQ(pixel::phases_at(c.ms, c.look), (Phases{c.cursor_on, c.blink_on}))
            << c.ms << " ms in " << name(c.look);
    }
}

// Over a whole number of text blink periods that is also a whole number of milliseconds (3 of
// 32 frames at 60 a second, 7 at 70) the cursor changes twice as often as the text, each
// phase lasts as long as the other, and the pattern then repeats, also across 0.
TEST(Phases, AreEvenAndPeriodic) {
    struct Case {
        Look look;
        dos::Millis period; // ms
        int text_periods;
    };
    for (const Case& c : {Case{Look::Cga, 1600, 3}, Case{Look::Vga, 3200, 7}}) {
        int cursor_changes = 0, blink_changes = 0, cursor_on = 0, blink_on = 0;
        Phases last = pixel::phases_at(-1, c.look);
        for (dos::Millis t = 0; t < c.period; ++t) {
            const Phases p = pixel::phases_at(t, c.look);
            cursor_changes += p.cursor_on != last.cursor_on;
            blink_changes += p.blink_on != last.blink_on;
            cursor_on += p.cursor_on;
            blink_on += p.blink_on;
            last = p;
        }
        EXPECT_EQ(cursor_changes, 4 * c.text_periods) << name(c.look);
        EXPECT_EQ(blink_changes, 2 * c.text_periods) << name(c.look);
        EXPECT_NEAR(cursor_on, c.period / 2, 8) << name(c.look);
        EXPECT_NEAR(blink_on, c.period / 2, 8) << name(c.look);
        for (dos::Millis t = -2 * c.period; t < 2 * c.period; t += 7) {
            EXPECT_EQ(pixel::phases_at(t, c.look), pixel::phases_at(t + c.period, c.look)) << t;
        }
    }
}

// The next change is the first millisecond whose phases differ in the part that is counted.
TEST(Phases, NextChangeIsTheFirstMillisecondOfTheNextRun) {
    for (const Look look : kLooks) {
        for (const int period : {pixel::kCursorBlinkFrames, pixel::kTextBlinkFrames}) {
            const auto part = [period](const Phases& p) {
                return period == pixel::kCursorBlinkFrames ? p.cursor_on : p.blink_on;
            };
            for (dos::Millis ms = -500; ms < 1000; ++ms) {
                const dos::Millis next = pixel::next_phase_change(ms, look, period);
                ASSERT_GT(next, ms);
                for (dos::Millis t = ms; t < next; ++t)
                    ASSERT_EQ(part(pixel::phases_at(t, look)), part(pixel::phases_at(ms, look)))
                        << name(look) << " " << ms << " " << t;
                ASSERT_NE(part(pixel::phases_at(next, look)), part(pixel::phases_at(ms, look)))
                    << name(look) << " " << ms;
            }
        }
    }
}

// ---------------------------------------------------------------- display

TEST(Display, TheLargestCentredFourByThreeRectangle) {
    struct Case {
        int w, h;
        pixel::Rect r;
    };
    for (const Case& c : {
             Case{640, 480, {0, 0, 640, 480}},
             Case{1280, 960, {0, 0, 1280, 960}},
             Case{1920, 1080, {240, 0, 1440, 1080}}, // bars left and right
             Case{1000, 1000, {0, 125, 1000, 750}},  // bars above and below
             Case{641, 480, {0, 0, 640, 480}},       // the odd column of bar goes right
             Case{640, 481, {0, 0, 640, 480}},       // the odd row goes below
             Case{643, 480, {1, 0, 640, 480}},
             Case{0, 480, {}},
             Case{640, 0, {}},
             Case{-5, 10, {}},
         }) {
        EXPECT_EQ(pixel::display_rect(c.w, c.h), c.r) << c.w << "x" << c.h;
    }
}

TEST(Display, EveryWindowGetsAFittingNearlyFourByThreeRectangle) {
    for (int w = 1; w <= 400; w += 3) {
        for (int h = 1; h <= 400; h += 5) {
            const pixel::Rect r = pixel::display_rect(w, h);
            ASSERT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.w <= w && r.y + r.h <= h) << w << "x" << h;
            EXPECT_TRUE(r.w == w || r.h == h) << w << "x" << h; // as large as fits
            EXPECT_LE(std::abs(r.w * 3 - r.h * 4), 4) << w << "x" << h;
            EXPECT_LE(std::abs((w - r.w - r.x) - r.x), 1) << w << "x" << h; // centred
            EXPECT_LE(std::abs((h - r.h - r.y) - r.y), 1) << w << "x" << h;
        }
    }
}

TEST(Display, NaturalSizeIsFourByThree) {
    EXPECT_EQ(pixel::display_size(1), (pixel::Size{640, 480}));
    EXPECT_EQ(pixel::display_size(2), (pixel::Size{1280, 960}));
}

// Nearest neighbour: each frame pixel covers a run of window pixels, all of them in order,
// the runs differing by at most one pixel in length.
TEST(Display, NearestNeighbourGivesEveryFramePixelAnEvenRun) {
    struct Case {
        pixel::Rect dest;
        int frame_w, frame_h;
    };
    for (const Case& c : {Case{{0, 0, 640, 480}, 640, 200}, Case{{0, 0, 640, 480}, 320, 200},
                          Case{{240, 0, 1440, 1080}, 640, 200}, Case{{3, 7, 100, 75}, 320, 200}}) {
        std::vector<int> run_x(static_cast<std::size_t>(c.frame_w)),
            run_y(static_cast<std::size_t>(c.frame_h));
        int last = 0;
        for (int wx = c.dest.x; wx < c.dest.x + c.dest.w; ++wx) {
            const int sx = pixel::source_x(c.dest, c.frame_w, wx);
            ASSERT_TRUE(sx >= last && sx < c.frame_w) << wx;
            last = sx;
            ++run_x[static_cast<std::size_t>(sx)];
        }
        last = 0;
        for (int wy = c.dest.y; wy < c.dest.y + c.dest.h; ++wy) {
            const int sy = pixel::source_y(c.dest, c.frame_h, wy);
            ASSERT_TRUE(sy >= last && sy < c.frame_h) << wy;
            last = sy;
            ++run_y[static_cast<std::size_t>(sy)];
        }
        for (const auto* runs : {&run_x, &run_y}) {
            const auto [lo, hi] = std::minmax_element(runs->begin(), runs->end());
            if (c.dest.w >= c.frame_w) {
                EXPECT_GE(*lo, 1); // no frame pixel skipped when enlarging
            }
            EXPECT_LE(*hi - *lo, 1);
        }
        // Outside the rectangle the rectangle's edge pixels are used.
        EXPECT_EQ(pixel::source_x(c.dest, c.frame_w, c.dest.x - 10),
                  pixel::source_x(c.dest, c.frame_w, c.dest.x));
        EXPECT_EQ(pixel::source_x(c.dest, c.frame_w, c.dest.x + c.dest.w + 10),
                  pixel::source_x(c.dest, c.frame_w, c.dest.x + c.dest.w - 1));
        EXPECT_EQ(pixel::source_y(c.dest, c.frame_h, c.dest.y + c.dest.h),
                  pixel::source_y(c.dest, c.frame_h, c.dest.y + c.dest.h - 1));
    }
}

// ---- drawing only what changed ------------------------------------------------------------

constexpr std::array<std::uint32_t, 16> kWords = [] {
    std::array<std::uint32_t, 16> w{};
    for (std::size_t i = 0; i < w.size(); ++i)
        w[i] = 0x01020304u * static_cast<std::uint32_t>(i + 1);
    return w;
}();

// Random screens and random changes, in random phases: the picture kept up to date by drawing
// only the runs Changes gives is, after every change, the picture drawn whole, in both looks and
// as colour numbers and as words alike.
TEST(PartialRedraw, EqualsAWholeRedrawOverRandomChanges) {
    for (const Look look : {Look::Vga, Look::Cga}) {
        dos::VirtualHost host;
        dos::Console con(host);
        std::mt19937 rng(look == Look::Vga ? 1 : 2);
        pixel::Changes changes, word_changes;
        Frame kept;
        std::vector<std::uint32_t> words(720 * 400), whole_words(720 * 400);
        std::size_t drawn_cells = 0, steps = 0;
        for (int step = 0; step < 3000; ++step) {
            std::string op = "none";
            if (step % 7 != 6)
                op = test_support::random_screen_op(con, host, rng); // else: phases only
            const Phases phases{std::uniform_int_distribution<int>(0, 3)(rng) != 0,
                                std::uniform_int_distribution<int>(0, 1)(rng) != 0};
            const dos::Screen& s = con.screen();
            const auto& runs = changes.take(s, phases);
            if (changes.whole()) {
                pixel::render(s, phases, kept, look);
            } else {
                pixel::render_cells(s, phases, kept, look, runs);
                for (const auto& r : runs) drawn_cells += static_cast<std::size_t>(r.x1 - r.x0);
                ++steps;
            }
            const Frame whole = pixel::render(s, phases, look);
            ASSERT_TRUE(kept == whole) << op << " at step " << step;

            const auto& word_runs = word_changes.take(s, phases);
            pixel::render_words_cells(s, phases, look, words, kWords, word_runs);
            pixel::render_words(s, phases, look, whole_words, kWords);
            const std::size_t n = whole.pixels.size();
            ASSERT_TRUE(std::equal(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(n),
                                   whole_words.begin()))
                << op << " at step " << step;
        }
        // Far less than the whole screen is drawn again a step.
        EXPECT_LT(static_cast<double>(drawn_cells) / static_cast<double>(steps), 2000.0 / 4);
    }
}

// The cursor and blinking text on a screen that stands still come back at their rates: the
// runs are empty between two phase changes and hold just the cursor's cell at each change of
// its phase, and the blinking cells too at each change of the text's.
TEST(PartialRedraw, BlinksComeAtTheirRatesAndOnlyTheirCells) {
    for (const Look look : {Look::Vga, Look::Cga}) {
        dos::VirtualHost host;
        dos::Console con(host);
        con.gotoxy(5, 3);
        con.textcolor(0x8E);
        con.cprintf("blink");
        con.gotoxy(20, 12); // the cursor, in the default underline
        pixel::Changes changes;
        Frame kept;
        changes.take(con.screen(), pixel::phases_at(0, look));
        pixel::render(con.screen(), pixel::phases_at(0, look), kept, look);
        int cursor_changes = 0, text_changes = 0;
        dos::Millis next_cursor = pixel::next_phase_change(0, look, pixel::kCursorBlinkFrames);
        dos::Millis next_text = pixel::next_phase_change(0, look, pixel::kTextBlinkFrames);
        for (dos::Millis t = 1; t <= 4000; ++t) {
            const Phases phases = pixel::phases_at(t, look);
            const auto& runs = changes.take(con.screen(), phases);
            std::vector<pixel::CellRun> want;
            if (t == next_text) want.push_back({3, 5, 10});
            if (t == next_cursor) want.push_back({12, 20, 21});
            ASSERT_EQ(runs, want) << "at " << t << " ms";
            pixel::render_cells(con.screen(), phases, kept, look, runs);
            ASSERT_TRUE(kept == pixel::render(con.screen(), phases, look)) << t;
            if (t == next_cursor) {
                ++cursor_changes;
                next_cursor = pixel::next_phase_change(t, look, pixel::kCursorBlinkFrames);
            }
            if (t == next_text) {
                ++text_changes;
                next_text = pixel::next_phase_change(t, look, pixel::kTextBlinkFrames);
            }
        }
        // 4 s at 70 (60) frames a second, 8 frames a cursor phase and 16 a text one.
        const int fps = pixel::frames_per_second(look);
        EXPECT_EQ(cursor_changes, 4 * fps / pixel::kCursorBlinkFrames);
        EXPECT_EQ(text_changes, 4 * fps / pixel::kTextBlinkFrames);
    }
}

// A move: the old cell and the new one, with the cursor, are all that is drawn again; a mode
// change draws everything.
TEST(PartialRedraw, AMoveDrawsItsCellsAndAModeChangeTheWhole) {
    dos::VirtualHost host;
    dos::Console con(host);
    con.gotoxy(10, 5);
    con.put_console(2);
    pixel::Changes changes;
    changes.take(con.screen(), kBothOn);
    EXPECT_TRUE(changes.whole()); // the first picture
    con.gotoxy(10, 5);
    con.put_console(' ');
    con.put_console(2); // the smiley one cell on, the cursor after it
    EXPECT_EQ(changes.take(con.screen(), kBothOn), (std::vector<pixel::CellRun>{{5, 10, 13}}));
    EXPECT_TRUE(changes.take(con.screen(), kBothOn).empty());
    con.textmode(1);
    const auto& runs = changes.take(con.screen(), kBothOn);
    EXPECT_TRUE(changes.whole());
    ASSERT_EQ(runs.size(), 25u);
    EXPECT_EQ(runs[0], (pixel::CellRun{1, 1, 41}));
}

} // namespace
