// The window's geometry, its blink timetable and the scaler: sizes, the full-screen rectangle,
// wake-up times that match the renderer's phases, and partial redraws that equal whole ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "pixel/display.h"
#include "pixel/render.h"
#include "window/layout.h"
#include "window/scaler.h"

namespace {

using pixel::Rect;
using pixel::Size;

// ---------------------------------------------------------------- sizes

struct SizeCase {
    int usable_w, usable_h, frame_h;
    Size want;
};

TEST(InitialSize, IsTheLargest4To3WithAWholeNumberOfPixelsARow) {
    const SizeCase cases[] = {
        {1920, 1080, 400, {1067, 800}},  // the VGA look: 2 pixels a row
        {1920, 1080, 200, {1334, 1000}}, // the CGA look: 5
        {1280, 1024, 400, {1067, 800}},  {1024, 768, 400, {534, 400}},
        {800, 600, 200, {534, 400}},     {3840, 2160, 400, {2667, 2000}},
        {2560, 1440, 400, {1600, 1200}}, {1280, 720, 400, {534, 400}},
        {0, 0, 400, {1067, 800}},    // unknown: as on 1920 x 1080
        {640, 400, 400, {533, 400}}, // not one pixel a row with room for a title bar
    };
    for (const auto& c : cases) {
        const Size got = window::initial_size(c.usable_w, c.usable_h, c.frame_h);
        EXPECT_EQ(got, c.want) << c.usable_w << "x" << c.usable_h << " for " << c.frame_h
                               << " rows: " << got.w << "x" << got.h;
        // The picture in it, at 4:3, takes its full height: every row the same.
        if (got.h % c.frame_h == 0 && got.w * 3 >= got.h * 4) {
            EXPECT_EQ(pixel::display_rect(got.w, got.h).h, got.h);
        }
    }
}

// ---------------------------------------------------------------- blinking

TEST(Blinkers, SeeTheShownCursorAndBlinkingText) {
    dos::Screen s;
    EXPECT_EQ(window::blinkers(s), (window::Blinkers{true, false}));
    s.cursor_start = 0x20; // hidden
    EXPECT_EQ(window::blinkers(s), (window::Blinkers{false, false}));
    s.at(80, 25).attr = 0x8E; // the last cell of the 80-column screen
    EXPECT_EQ(window::blinkers(s), (window::Blinkers{false, true}));
    // In 40 columns that cell is not on the screen, nor is a cursor placed there.
    s.mode = dos::Mode::C40;
    s.cursor_start = 6;
    s.cur_x = 80;
    EXPECT_EQ(window::blinkers(s), (window::Blinkers{false, false}));
}

// A console's screen as the console keeps it: each write stamps its row (dos::Marks).
struct Stamped {
    dos::Screen s;
    explicit Stamped(std::uint64_t source) { s.marks.source = source; }
    void write(int x, int y, dos::Cell c) {
        s.at(x, y) = c;
        s.marks.rows[static_cast<std::size_t>(y - 1)] = ++s.marks.stamp;
    }
};

// Screens as a game presents them, one after another: cells written (often with what they
// held, often with the blink bit, in columns either mode shows), rows cleared, the cursor moved
// (off the screen too) or hidden, the mode changed, and now and then a screen of another
// console or one made by hand (no marks). Each time the shown screen must tell a change, and
// what blinks, as comparing and looking over the whole screen does.
TEST(ShownScreen, TellsEachChangeAndWhatBlinksAsTheWholeScreenDoes) {
    std::mt19937 rng(29);
    const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    constexpr std::array<std::uint8_t, 2> kChars{' ', 'a'};
    Stamped console(1), other(2);
    window::ShownScreen shown;
    EXPECT_TRUE(shown.empty());
    std::optional<dos::Screen> before;
    int changes = 0, blinking = 0;
    for (int step = 0; step < 20000; ++step) {
        Stamped& at = pick(20) == 0 ? other : console;
        switch (pick(10)) {
        case 0: { // a row cleared, now and then the whole screen
            const int y = 1 + pick(dos::kRows);
            const bool all = pick(5) == 0;
            for (int row = all ? 1 : y; row <= (all ? dos::kRows : y); ++row)
                for (int x = 1; x <= dos::kMaxCols; ++x) at.write(x, row, {' ', 0x07});
            break;
        }
        case 1:
            at.s.cur_x = 1 + pick(dos::kMaxCols + 1);
            at.s.cur_y = 1 + pick(dos::kRows);
            break;
        case 2:
            at.s.cursor_start ^= 0x20;
            break;
        case 3:
            if (pick(4) == 0)
                at.s.mode = at.s.mode == dos::Mode::C80 ? dos::Mode::C40 : dos::Mode::C80;
            break;
        default:
            at.write(1 + pick(dos::kMaxCols), 1 + pick(dos::kRows),
                     {kChars[static_cast<std::size_t>(pick(2))],
                      static_cast<std::uint8_t>(pick(40) == 0  ? 0x8E
                                                : pick(2) == 0 ? 0x07
                                                               : 0x1E)});
            break;
        }
        dos::Screen now = at.s;
        if (pick(40) == 0) now.marks = {}; // made by hand
        const bool changed = !before || !(now == *before);
        ASSERT_EQ(shown.take(now), changed) << "step " << step << "\n" << now.text();
        ASSERT_EQ(shown.blinkers(), window::blinkers(now)) << "step " << step << "\n" << now.text();
        ASSERT_TRUE(shown.screen() == now) << "step " << step;
        EXPECT_FALSE(shown.empty());
        changes += changed;
        blinking += window::blinkers(now).text;
        before = now;
    }
    // The run saw both answers often enough to mean something.
    EXPECT_GT(changes, 2000);
    EXPECT_LT(changes, 18000);
    EXPECT_GT(blinking, 2000);
    EXPECT_LT(blinking, 18000);
}

// The wake-up time is the first millisecond at which what is shown looks different: every
// millisecond before it shows the same phases as `ms`, the wake-up itself shows another.
TEST(NextPhaseChange, IsTheFirstMillisecondAtWhichAShownPhaseChanges) {
    struct Shown {
        window::Blinkers b;
        bool (*phase)(const pixel::Phases&);
    };
    const Shown kinds[] = {
        {{true, false}, [](const pixel::Phases& p) { return p.cursor_on; }},
        {{true, true}, [](const pixel::Phases& p) { return p.cursor_on; }},
        {{false, true}, [](const pixel::Phases& p) { return p.blink_on; }},
    };
    for (const pixel::Look look : {pixel::Look::Vga, pixel::Look::Cga}) {
        for (const Shown& k : kinds) {
            for (dos::Millis ms = -600; ms < 1500; ++ms) {
                const auto next = window::next_phase_change(ms, k.b, look);
                ASSERT_TRUE(next.has_value());
                ASSERT_GT(*next, ms);
                const bool now = k.phase(pixel::phases_at(ms, look));
                ASSERT_EQ(k.phase(pixel::phases_at(*next - 1, look)), now) << ms;
                ASSERT_NE(k.phase(pixel::phases_at(*next, look)), now) << ms;
            }
        }
        EXPECT_FALSE(window::next_phase_change(5, {false, false}, look).has_value());
    }
    using pixel::Look;
    EXPECT_EQ(window::next_phase_change(0, {true, false}, Look::Cga), 134); // 8 frames of 1/60 s
    EXPECT_EQ(window::next_phase_change(0, {false, true}, Look::Cga), 267); // 16 frames
    EXPECT_EQ(window::next_phase_change(0, {true, false}, Look::Vga), 115); // 8 frames of 1/70 s
    EXPECT_EQ(window::next_phase_change(0, {false, true}, Look::Vga), 229); // 16 frames
}

// ---------------------------------------------------------------- the scaler

constexpr std::uint32_t kBar = 0xDEAD0000;

std::array<std::uint32_t, 16> colours() {
    std::array<std::uint32_t, 16> c{};
    for (std::uint32_t i = 0; i < 16; ++i) c[i] = 0x100 + i;
    return c;
}

// A frame in which neighbouring pixels differ, so a pixel taken from the wrong place shows.
pixel::Frame pattern(int w, int h = 200) {
    pixel::Frame f;
    f.width = w;
    f.height = h;
    f.pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f.pixels[static_cast<std::size_t>(y * w + x)] =
                static_cast<std::uint8_t>((x * 7 + y * 3 + x * y) % 16);
    return f;
}

struct Window {
    int w, h;
    std::vector<std::uint32_t> px;
    Window(int width, int height)
        : w(width), h(height),
          px(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0) {}
    std::uint32_t at(int x, int y) const { return px[static_cast<std::size_t>(y * w + x)]; }
};

// ---------------------------------------------------------------- even scaling

// Windows from the smallest usual desktop to a 4K one, and the frame sizes of both looks.
const Size kWindows[] = {{640, 480},  {800, 600},   {1024, 768},  {1067, 800},  {1280, 1024},
                         {1366, 768}, {1600, 1200}, {1920, 1080}, {2560, 1440}, {3840, 2160}};
const int kFrameWidths[] = {320, 360, 640, 720};
const int kFrameHeights[] = {200, 400};

// How much of the window each frame pixel covers along one direction, in 256ths of a window
// pixel; and how many window pixels show more than one frame pixel.
struct Coverage {
    std::vector<int> of; // for each frame pixel
    int blended = 0;
};

Coverage coverage(int size, int frame) {
    Coverage c;
    c.of.assign(static_cast<std::size_t>(frame), 0);
    for (const window::Tap& t : window::taps(size, frame)) {
        c.of[static_cast<std::size_t>(t.src)] += 256 - t.next;
        if (t.next > 0) {
            c.of[static_cast<std::size_t>(t.src) + 1] += t.next;
            ++c.blended;
        }
    }
    return c;
}

// Every frame row and column covers the same share of the window, to a 128th of a window pixel:
// none looks taller or wider than its neighbours. Where the window holds a whole number of
// pixels a frame pixel, nothing is blended; elsewhere only the window pixels its edges cross.
TEST(EvenScaling, EveryFramePixelCoversTheSameShareAtEveryWindowSize) {
    for (const Size win : kWindows) {
        const Rect dest = pixel::display_rect(win.w, win.h);
        const auto check = [&](int size, int frame, const char* along) {
            SCOPED_TRACE(std::to_string(win.w) + "x" + std::to_string(win.h) + ", " +
                         std::to_string(frame) + " " + along);
            if (size < frame) return; // smaller than the frame: it cannot be even
            const Coverage c = coverage(size, frame);
            const double share = 256.0 * size / frame;
            double widest = 0, narrowest = 1e9;
            for (int v : c.of) {
                widest = std::max(widest, double(v));
                narrowest = std::min(narrowest, double(v));
            }
            EXPECT_LE(widest - share, 2.0) << "a frame pixel covers " << widest / 256;
            EXPECT_LE(share - narrowest, 2.0) << "a frame pixel covers " << narrowest / 256;
            if (size % frame == 0) {
                EXPECT_EQ(c.blended, 0);
            } else {
                EXPECT_LE(c.blended, frame - 1); // at most one window pixel an edge
            }
        };
        for (int fw : kFrameWidths) check(dest.w, fw, "columns");
        for (int fh : kFrameHeights) check(dest.h, fh, "rows");
    }
}

// Drawn stripes, black and white frame rows (or columns) by turns: in every window column the
// white of each frame row adds up to the same height, however the edges fall.
TEST(EvenScaling, StripesAreDrawnEvenlyThick) {
    const std::array<std::uint32_t, 16> grey = [] {
        std::array<std::uint32_t, 16> c{};
        c[15] = 0xFFFFFF;
        return c;
    }();
    struct Look {
        int w, h;
    };
    for (const Look f : {Look{720, 400}, Look{360, 400}, Look{640, 200}, Look{320, 200}}) {
        for (const Size win : {Size{960, 720}, Size{1067, 800}, Size{1920, 1080}, Size{800, 600}}) {
            SCOPED_TRACE(std::to_string(f.w) + "x" + std::to_string(f.h) + " in " +
                         std::to_string(win.w) + "x" + std::to_string(win.h));
            const Rect dest = pixel::display_rect(win.w, win.h);
            for (bool rows : {true, false}) {
                pixel::Frame frame;
                frame.width = f.w;
                frame.height = f.h;
                frame.pixels.resize(static_cast<std::size_t>(f.w * f.h));
                for (int y = 0; y < f.h; ++y)
                    for (int x = 0; x < f.w; ++x)
                        frame.pixels[static_cast<std::size_t>(y * f.w + x)] =
                            ((rows ? y : x) % 2 == 0) ? 15 : 0;
                window::Scaler s;
                s.set_layout(win.w, win.h, dest, f.w, f.h);
                Window out(win.w, win.h);
                s.draw_all(frame, grey, 0, out.px.data(), out.w);
                // The white along one window column (or row) through the middle: each white
                // frame row's share, the blended window pixels counted by their brightness.
                const int n = rows ? dest.h : dest.w;
                const int stripes = rows ? f.h : f.w;
                double white = 0;
                for (int i = 0; i < n; ++i) {
                    const std::uint32_t p = rows ? out.at(dest.x + dest.w / 2, dest.y + i)
                                                 : out.at(dest.x + i, dest.y + dest.h / 2);
                    white += (p & 0xFF) / 255.0;
                }
                const double each = double(n) / stripes;
                EXPECT_NEAR(white, each * stripes / 2, 0.02 * stripes);
                // And stripe by stripe: the white between the centres of two black stripes.
                std::vector<double> per(static_cast<std::size_t>(stripes), 0);
                const auto t = window::taps(n, stripes);
                for (int i = 0; i < n; ++i) {
                    const std::uint32_t p = rows ? out.at(dest.x + dest.w / 2, dest.y + i)
                                                 : out.at(dest.x + i, dest.y + dest.h / 2);
                    const int src = t[static_cast<std::size_t>(i)].src;
                    const int white_one = src % 2 == 0 ? src : src + 1;
                    if (white_one < stripes)
                        per[static_cast<std::size_t>(white_one)] += (p & 0xFF) / 255.0;
                }
                for (int sidx = 0; sidx + 1 < stripes; sidx += 2)
                    ASSERT_NEAR(per[static_cast<std::size_t>(sidx)], each, 0.02)
                        << (rows ? "row " : "column ") << sidx;
            }
        }
    }
}

// A window smaller than the PC's frame (a 720x400 frame in a 320x240 window, or narrower still)
// shows the whole screen, shrunk: each window pixel the frame pixel at its centre, the first
// and the last frame columns and rows within reach of the window's edges, in order, nothing cut.
TEST(EvenScaling, AWindowSmallerThanTheFrameShowsAllOfIt) {
    struct Small {
        int frame_w, frame_h, window_w, window_h;
    };
    for (const Small c : {Small{720, 400, 320, 240}, Small{720, 400, 160, 120},
                          Small{640, 200, 200, 150}, Small{360, 400, 100, 300}}) {
        SCOPED_TRACE(std::to_string(c.frame_w) + "x" + std::to_string(c.frame_h) + " in " +
                     std::to_string(c.window_w) + "x" + std::to_string(c.window_h));
        const Rect dest = pixel::display_rect(c.window_w, c.window_h);
        ASSERT_GT(dest.w, 0);
        ASSERT_LE(dest.x + dest.w, c.window_w);
        ASSERT_LE(dest.y + dest.h, c.window_h);
        // Sixteen bands across and sixteen down: every one of them shows, in order.
        pixel::Frame frame;
        frame.width = c.frame_w;
        frame.height = c.frame_h;
        frame.pixels.resize(static_cast<std::size_t>(c.frame_w * c.frame_h));
        for (bool across : {true, false}) {
            for (int y = 0; y < c.frame_h; ++y)
                for (int x = 0; x < c.frame_w; ++x)
                    frame.pixels[static_cast<std::size_t>(y * c.frame_w + x)] =
                        static_cast<std::uint8_t>(across ? x * 16 / c.frame_w : y * 16 / c.frame_h);
            window::Scaler s;
            s.set_layout(c.window_w, c.window_h, dest, c.frame_w, c.frame_h);
            Window out(c.window_w, c.window_h);
            s.draw_all(frame, colours(), kBar, out.px.data(), out.w);
            std::vector<std::uint32_t> seen;
            const int n = across ? dest.w : dest.h;
            for (int i = 0; i < n; ++i) {
                const std::uint32_t p = across ? out.at(dest.x + i, dest.y + dest.h / 2)
                                               : out.at(dest.x + dest.w / 2, dest.y + i);
                if (seen.empty() || seen.back() != p) seen.push_back(p);
            }
            std::vector<std::uint32_t> want;
            for (std::uint32_t band = 0; band < 16; ++band) want.push_back(colours()[band]);
            EXPECT_EQ(seen, want) << (across ? "across" : "down");
        }
        // The taps reach from the first frame pixel's neighbourhood to the last one's.
        for (const auto& [size, length] : {std::pair{dest.w, c.frame_w}, {dest.h, c.frame_h}}) {
            const auto t = window::taps(size, length);
            ASSERT_EQ(static_cast<int>(t.size()), size);
            EXPECT_LE(t.front().src, length / size);
            EXPECT_GE(t.back().src, length - 1 - length / size);
            for (std::size_t i = 1; i < t.size(); ++i) EXPECT_GT(t[i].src, t[i - 1].src);
        }
    }
}

// ---------------------------------------------------------------- partial redraws

struct ScaleCase {
    int frame_w, frame_h, window_w, window_h;
};

void PrintTo(const ScaleCase& c, std::ostream* os) {
    *os << c.frame_w << "x" << c.frame_h << " in " << c.window_w << "x" << c.window_h;
}

class ScalerTest : public ::testing::TestWithParam<ScaleCase> {};

// Drawing only the changed boxes over the old picture gives the new picture exactly, blended
// edges and all.
TEST_P(ScalerTest, APartialRedrawEqualsAWholeOne) {
    const ScaleCase c = GetParam();
    const pixel::Frame before = pattern(c.frame_w, c.frame_h);
    pixel::Frame after = before;
    const auto poke = [&](int x, int y) {
        auto& p = after.pixels[static_cast<std::size_t>(y * after.width + x)];
        p = static_cast<std::uint8_t>((p + 5) % 16);
    };
    poke(0, 0);
    poke(after.width - 1, after.height - 1);
    for (int x = 100; x < 108; ++x) poke(x, 97); // a cursor line in the middle
    poke(37, 150);

    const Rect dest = pixel::display_rect(c.window_w, c.window_h);
    window::Scaler s;
    s.set_layout(c.window_w, c.window_h, dest, before.width, before.height);
    Window partial(c.window_w, c.window_h), whole(c.window_w, c.window_h);
    s.draw_all(before, colours(), kBar, partial.px.data(), partial.w);
    const auto boxes = window::changed_boxes(before, after);
    ASSERT_EQ(boxes.size(), 4u);
    for (const auto& b : boxes) s.draw(after, b, colours(), partial.px.data(), partial.w);
    s.draw_all(after, colours(), kBar, whole.px.data(), whole.w);
    EXPECT_TRUE(partial.px == whole.px);
    // The bars stay bars.
    for (int y = 0; y < whole.h; y += 3) {
        for (int x = 0; x < whole.w; x += 3) {
            if (x < dest.x || x >= dest.x + dest.w || y < dest.y || y >= dest.y + dest.h) {
                ASSERT_EQ(whole.at(x, y), kBar) << x << "," << y;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ScalerTest,
    ::testing::Values(ScaleCase{320, 200, 960, 720}, ScaleCase{640, 200, 960, 720},
                      ScaleCase{640, 200, 1001, 700}, ScaleCase{320, 200, 400, 900},
                      ScaleCase{640, 200, 300, 225}, ScaleCase{720, 400, 1067, 800},
                      ScaleCase{360, 400, 1920, 1080}, ScaleCase{720, 400, 640, 480}),
    [](const auto& param_info) {
        const ScaleCase& c = param_info.param;
        return std::to_string(c.frame_w) + "x" + std::to_string(c.frame_h) + "in" +
               std::to_string(c.window_w) + "x" + std::to_string(c.window_h);
    });

TEST(ChangedBoxes, CoverEachTextRowsChangesAndTheWholeFrameAfterAModeChange) {
    const pixel::Frame a = pattern(320);
    EXPECT_TRUE(window::changed_boxes(a, a).empty());
    pixel::Frame b = a;
    b.pixels[static_cast<std::size_t>(9 * 320 + 40)] ^= 1;    // text row 2
    b.pixels[static_cast<std::size_t>(14 * 320 + 3)] ^= 1;    // text row 2 again
    b.pixels[static_cast<std::size_t>(199 * 320 + 319)] ^= 1; // the last pixel
    EXPECT_EQ(window::changed_boxes(a, b),
              (std::vector<window::FrameBox>{{3, 8, 41, 16}, {319, 192, 320, 200}}));
    EXPECT_EQ(window::changed_boxes(a, pattern(640)),
              (std::vector<window::FrameBox>{{0, 0, 640, 200}}));
}

// Inside the rectangle every window pixel shows a frame pixel of the box; just outside it
// none does.
TEST(Scaler, WindowRectOfABoxCoversJustTheWindowPixelsShowingIt) {
    const window::FrameBox boxes[] = {
        {0, 0, 320, 200}, {1, 1, 2, 2}, {17, 40, 25, 48}, {319, 199, 320, 200}};
    for (const Size win : {Size{960, 720}, Size{1001, 700}, Size{200, 150}}) {
        window::Scaler s;
        const Rect dest = pixel::display_rect(win.w, win.h);
        s.set_layout(win.w, win.h, dest, 320, 200);
        const auto tx = window::taps(dest.w, 320), ty = window::taps(dest.h, 200);
        const auto shows = [](const std::vector<window::Tap>& t, int at, int lo, int hi) {
            if (at < 0 || at >= static_cast<int>(t.size())) return false;
            const window::Tap tap = t[static_cast<std::size_t>(at)];
            const auto in = [&](int f) { return f >= lo && f < hi; };
            return in(tap.src) || (tap.next > 0 && in(tap.src + 1));
        };
        for (const auto& b : boxes) {
            const Rect r = s.window_rect(b);
            const auto in_x = [&](int wx) { return shows(tx, wx - dest.x, b.x0, b.x1); };
            const auto in_y = [&](int wy) { return shows(ty, wy - dest.y, b.y0, b.y1); };
            for (int wx = r.x; wx < r.x + r.w; ++wx) EXPECT_TRUE(in_x(wx)) << wx;
            for (int wy = r.y; wy < r.y + r.h; ++wy) EXPECT_TRUE(in_y(wy)) << wy;
            if (r.w > 0) {
                EXPECT_FALSE(in_x(r.x - 1));
                EXPECT_FALSE(in_x(r.x + r.w));
                EXPECT_FALSE(in_y(r.y - 1));
                EXPECT_FALSE(in_y(r.y + r.h));
            } else {
                // Too small a window to show the box at all: no column or no row shows it.
                bool any_x = false, any_y = false;
                for (int wx = 0; wx < win.w; ++wx) any_x = any_x || in_x(wx);
                for (int wy = 0; wy < win.h; ++wy) any_y = any_y || in_y(wy);
                EXPECT_FALSE(any_x && any_y);
            }
        }
    }
    window::Scaler s;
    s.set_layout(960, 720, pixel::display_rect(960, 720), 320, 200);
    EXPECT_EQ(s.window_rect({0, 0, 320, 200}), (Rect{0, 0, 960, 720}));
    EXPECT_EQ(s.window_rect({5, 5, 5, 9}), (Rect{})); // an empty box
}

} // namespace
