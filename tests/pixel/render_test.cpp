// Tests of the pixel renderer: the palette, a cell's pixels in its colours, the two frame
// widths, blinking text, the cursor's shapes and blink, and the 4:3 display geometry.
#include "pixel/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "dos/font8x8.h"
#include "pixel/display.h"
#include "pixel/palette.h"

namespace {

using dos::Mode;
using pixel::Frame;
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

bool font_ink(std::uint8_t ch, int row, int col) {
    return (dos::font8x8_full()[static_cast<std::size_t>(ch) * 8 + static_cast<std::size_t>(row)] >>
            (7 - col)) &
           1;
}

// The 8 x 8 pixels of the cell at (x, y), counted from 1.
std::vector<std::uint8_t> cell_pixels(const Frame& f, int x, int y) {
    std::vector<std::uint8_t> out;
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col) out.push_back(f.at((x - 1) * 8 + col, (y - 1) * 8 + row));
    return out;
}

// What the cell shows with no cursor: ink in `fg`, the rest `bg`.
std::vector<std::uint8_t> glyph_pixels(std::uint8_t ch, std::uint8_t fg, std::uint8_t bg) {
    std::vector<std::uint8_t> out;
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col) out.push_back(font_ink(ch, row, col) ? fg : bg);
    return out;
}

// Pixels that are not 0 outside the cell at (x, y).
int lit_outside(const Frame& f, int x, int y) {
    int n = 0;
    for (int py = 0; py < f.height; ++py) {
        for (int px = 0; px < f.width; ++px) {
            const bool inside = px / 8 == x - 1 && py / 8 == y - 1;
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

TEST(Render, FrameSizeFollowsTheMode) {
    struct Case {
        Mode mode;
        int width;
    };
    Frame f; // reused across modes, as a front end does
    for (const Case& c : {Case{Mode::C80, 640}, Case{Mode::C40, 320}, Case{Mode::BW80, 640},
                          Case{Mode::BW40, 320}, Case{Mode::C80, 640}}) {
        pixel::render(blank_screen(c.mode), kBothOn, f);
        EXPECT_EQ(f.width, c.width);
        EXPECT_EQ(f.height, 200);
        EXPECT_EQ(f.pixels.size(), static_cast<std::size_t>(c.width) * 200);
    }
}

TEST(Render, ACellShowsItsGlyphInItsColoursAndNothingElse) {
    struct Case {
        Mode mode;
        int x, y;
        std::uint8_t ch, attr;
    };
    for (const Case& c : {
             Case{Mode::C40, 1, 1, 'A', 0x1E},   // yellow on blue, top left
             Case{Mode::C40, 40, 25, 2, 0x4F},   // white smiley on red, bottom right
             Case{Mode::C40, 20, 12, 177, 0x03}, // cyan shade on black
             Case{Mode::C80, 80, 25, 'g', 0x70}, // black on light grey, bottom right
             Case{Mode::C80, 41, 13, 201, 0x2A}, // light green corner on green
             Case{Mode::BW80, 1, 25, 219, 0x07}, // a full block, bottom left
         }) {
        dos::Screen s = blank_screen(c.mode);
        s.at(c.x, c.y) = {c.ch, c.attr};
        const Frame f = pixel::render(s, kBothOn);
        const auto fg = static_cast<std::uint8_t>(c.attr & 0x0F);
        const auto bg = static_cast<std::uint8_t>(c.attr >> 4);
        EXPECT_EQ(cell_pixels(f, c.x, c.y), glyph_pixels(c.ch, fg, bg))
            << "code " << int(c.ch) << " at " << c.x << "," << c.y;
        EXPECT_EQ(lit_outside(f, c.x, c.y), 0)
            << "code " << int(c.ch) << " at " << c.x << "," << c.y;
    }
}

// The model keeps 80 cells a row in every mode; in 40 columns the right half is not shown.
TEST(Render, FortyColumnsShowOnlyTheLeftFortyCells) {
    dos::Screen s = blank_screen(Mode::C40);
    for (int x = 41; x <= 80; ++x) s.at(x, 1) = {219, 0x0F};
    const Frame f = pixel::render(s, kBothOn);
    EXPECT_EQ(f.width, 320);
    for (std::uint8_t p : f.pixels) EXPECT_EQ(p, 0);
}

// ---------------------------------------------------------------- blink

TEST(Render, BlinkingTextShowsItsForegroundOnlyInTheOnPhase) {
    struct Case {
        std::uint8_t attr;
        std::uint8_t fg, bg; // as shown in the on phase
        bool blinks;
    };
    for (const Case& c : {
             Case{0x8E, 14, 0, true},  // blinking yellow on black
             Case{0xCF, 15, 4, true},  // blinking white on red
             Case{0xF0, 0, 7, true},   // bit 7 is blink, not a bright background
             Case{0x0E, 14, 0, false}, // no blink bit: the same in both phases
             Case{0x71, 1, 7, false},
         }) {
        dos::Screen s = blank_screen(Mode::C80);
        s.at(5, 5) = {'W', c.attr};
        const Frame on = pixel::render(s, {false, true});
        const Frame off = pixel::render(s, {false, false});
        EXPECT_EQ(cell_pixels(on, 5, 5), glyph_pixels('W', c.fg, c.bg)) << int(c.attr);
        EXPECT_EQ(cell_pixels(off, 5, 5),
                  c.blinks ? glyph_pixels(' ', c.bg, c.bg) : glyph_pixels('W', c.fg, c.bg))
            << int(c.attr);
    }
}

// ---------------------------------------------------------------- cursor

TEST(Render, TheCursorCoversTheScanLinesOfItsShape) {
    struct Case {
        std::string what;
        std::uint8_t start, end;
        std::set<int> lines; // the cell's lines the cursor covers
    };
    const std::vector<Case> cases = {
        {"underline", 6, 7, {6, 7}},
        {"full block", 0, 7, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"one line", 7, 7, {7}},
        {"upper half", 0, 3, {0, 1, 2, 3}},
        {"hidden", 0x20, 0, {}},
        {"hidden underline", 0x26, 7, {}},
        {"end past the cell", 4, 13, {4, 5, 6, 7}},
        {"start past the cell", 12, 13, {}},
        {"split: start after end", 6, 1, {0, 1, 6, 7}},
        {"split from the last line", 7, 0, {0, 7}},
        {"other high bits ignored", 0x46, 0xE7, {6, 7}},
        {"end's high bits ignored: a split", 6, 0x21, {0, 1, 6, 7}},
    };
    for (Mode mode : {Mode::C40, Mode::C80}) {
        dos::Screen probe = blank_screen(mode);
        for (const auto& [x, y] : {std::pair{1, 1}, std::pair{probe.cols(), 25}, std::pair{7, 9}}) {
            for (const Case& c : cases) {
                dos::Screen s = blank_screen(mode);
                s.at(x, y) = {'M', 0x1C}; // light red on blue
                s.cur_x = x;
                s.cur_y = y;
                s.cursor_start = c.start;
                s.cursor_end = c.end;
                const Frame f = pixel::render(s, kBothOn);
                const auto shown = cell_pixels(f, x, y);
                const auto glyph = glyph_pixels('M', 12, 1);
                for (int line = 0; line < 8; ++line) {
                    for (int col = 0; col < 8; ++col) {
                        const std::size_t i = static_cast<std::size_t>(line * 8 + col);
                        EXPECT_EQ(shown[i], c.lines.count(line) != 0 ? 12 : glyph[i])
                            << c.what << ", line " << line << " col " << col << " at " << x << ","
                            << y << " in " << probe.cols() << " columns";
                    }
                }
                EXPECT_EQ(lit_outside(f, x, y), 0) << c.what;
                // The off phase shows the cell alone, whatever the shape.
                EXPECT_EQ(cell_pixels(pixel::render(s, {false, true}), x, y), glyph) << c.what;
            }
        }
    }
}

// The cursor takes the foreground colour of the cell it stands on, even while blinking text
// there is in its off phase.
TEST(Render, TheCursorTakesTheCellsForegroundColour) {
    dos::Screen s = blank_screen(Mode::C80);
    s.at(10, 3) = {' ', 0xAE}; // blinking yellow on green
    s.cur_x = 10;
    s.cur_y = 3;
    s.cursor_start = 6;
    s.cursor_end = 7;
    for (const Phases p : {Phases{true, true}, Phases{true, false}}) {
        const auto shown = cell_pixels(pixel::render(s, p), 10, 3);
        for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(shown[i], i >= 48 ? 14 : 2) << i;
    }
}

TEST(Render, ACursorOffTheShownScreenIsNotDrawn) {
    dos::Screen s = blank_screen(Mode::C40);
    s.at(41, 1) = {' ', 0x0F};
    s.cur_x = 41; // beyond the 40 columns shown
    s.cursor_start = 0;
    s.cursor_end = 7;
    const Frame f = pixel::render(s, kBothOn);
    for (std::uint8_t p : f.pixels) EXPECT_EQ(p, 0);
}

// ---------------------------------------------------------------- blink timing

TEST(Phases, FollowTheDisplaysFrameCount) {
    struct Case {
        dos::Millis ms;
        bool cursor_on, blink_on;
    };
    // 60 frames a second: frame n starts at n * 16.67 ms. The cursor changes every 8 frames
    // (133.3 ms), blinking text every 16 (266.7 ms).
    for (const Case& c : {
             Case{0, true, true}, Case{133, true, true}, // frame 7
             Case{134, false, true},                     // frame 8
             Case{266, false, true},                     // frame 15
             Case{267, true, false},                     // frame 16
             Case{399, true, false},                     // frame 23
             Case{400, false, false},                    // frame 24
             Case{533, false, false},                    // frame 31
             Case{534, true, true},                      // frame 32: both start again
             Case{-1, false, false},                     // frame -1, the end of the phases before 0
             Case{-133, false, false},                   // frame -8
             Case{-134, true, false},                    // frame -9
         }) {
        EXPECT_EQ(pixel::phases_at(c.ms), (Phases{c.cursor_on, c.blink_on})) << c.ms << " ms";
    }
}

// Over 1.6 s (96 frames, three text blink periods) the cursor changes 12 times and the text 6,
// and each phase lasts as long as the other; the pattern then repeats, also across 0.
TEST(Phases, AreEvenAndPeriodic) {
    int cursor_changes = 0, blink_changes = 0, cursor_on = 0, blink_on = 0;
    Phases last = pixel::phases_at(-1);
    for (dos::Millis t = 0; t < 1600; ++t) {
        const Phases p = pixel::phases_at(t);
        cursor_changes += p.cursor_on != last.cursor_on;
        blink_changes += p.blink_on != last.blink_on;
        cursor_on += p.cursor_on;
        blink_on += p.blink_on;
        last = p;
    }
    EXPECT_EQ(cursor_changes, 12);
    EXPECT_EQ(blink_changes, 6);
    EXPECT_NEAR(cursor_on, 800, 6);
    EXPECT_NEAR(blink_on, 800, 6);
    for (dos::Millis t = -3200; t < 3200; t += 7) {
        EXPECT_EQ(pixel::phases_at(t), pixel::phases_at(t + 1600)) << t;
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

} // namespace
