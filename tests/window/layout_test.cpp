// The window's geometry, its blink timetable and the scaler: sizes, the full-screen rectangle,
// wake-up times that match the renderer's phases, and partial redraws that equal whole ones.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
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
    int usable_w, usable_h;
    Size want;
};

TEST(InitialSize, Is960x720OrTheLargest4To3ThatFits) {
    const SizeCase cases[] = {
        {1280, 1024, {960, 720}}, {960, 720, {960, 720}},  {0, 0, {960, 720}},
        {800, 600, {800, 600}},   {1024, 600, {800, 600}}, {640, 1000, {640, 480}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(window::initial_size(c.usable_w, c.usable_h), c.want)
            << c.usable_w << "x" << c.usable_h;
    }
}

struct FullCase {
    int w, h;
    Rect want;
};

TEST(FullscreenRect, TakesWholeMultiplesOf1600x1200WhenTheScreenHoldsThem) {
    const FullCase cases[] = {
        {1600, 1200, {0, 0, 1600, 1200}},
        {1920, 1200, {160, 0, 1600, 1200}},
        {2560, 1440, {480, 120, 1600, 1200}},
        {3840, 2160, {1120, 480, 1600, 1200}},
        {3200, 2400, {0, 0, 3200, 2400}},
        {4000, 2500, {400, 50, 3200, 2400}},
        // Smaller screens: the largest 4:3 rectangle.
        {1920, 1080, {240, 0, 1440, 1080}},
        {1280, 1024, {0, 32, 1280, 960}},
        {1599, 1200, {0, 0, 1599, 1199}},
    };
    for (const auto& c : cases) {
        const Rect got = window::fullscreen_rect(c.w, c.h);
        EXPECT_EQ(got, c.want) << c.w << "x" << c.h << ": got " << got.x << "," << got.y << " "
                               << got.w << "x" << got.h;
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
pixel::Frame pattern(int w) {
    pixel::Frame f;
    f.width = w;
    f.height = 200;
    f.pixels.resize(static_cast<std::size_t>(w) * 200);
    for (int y = 0; y < 200; ++y)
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

struct ScaleCase {
    int frame_w, window_w, window_h;
};

void PrintTo(const ScaleCase& c, std::ostream* os) {
    *os << c.frame_w << " in " << c.window_w << "x" << c.window_h;
}

class ScalerTest : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ScalerTest, EveryWindowPixelIsItsSourcePixelsColourAndTheBarsAreBars) {
    const ScaleCase c = GetParam();
    const pixel::Frame f = pattern(c.frame_w);
    const Rect dest = pixel::display_rect(c.window_w, c.window_h);
    window::Scaler s;
    s.set_layout(c.window_w, c.window_h, dest, f.width, f.height);
    Window win(c.window_w, c.window_h);
    s.draw_all(f, colours(), kBar, win.px.data(), win.w);
    for (int y = 0; y < win.h; ++y) {
        for (int x = 0; x < win.w; ++x) {
            const bool inside =
                x >= dest.x && x < dest.x + dest.w && y >= dest.y && y < dest.y + dest.h;
            const std::uint32_t want = inside ? colours()[f.at(pixel::source_x(dest, f.width, x),
                                                               pixel::source_y(dest, f.height, y))]
                                              : kBar;
            ASSERT_EQ(win.at(x, y), want) << "window pixel " << x << "," << y;
        }
    }
}

// Drawing only the changed boxes over the old picture gives the new picture exactly.
TEST_P(ScalerTest, APartialRedrawEqualsAWholeOne) {
    const ScaleCase c = GetParam();
    const pixel::Frame before = pattern(c.frame_w);
    pixel::Frame after = before;
    const auto poke = [&](int x, int y) {
        auto& p = after.pixels[static_cast<std::size_t>(y * after.width + x)];
        p = static_cast<std::uint8_t>((p + 5) % 16);
    };
    poke(0, 0);
    poke(after.width - 1, 199);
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
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScalerTest,
                         ::testing::Values(ScaleCase{320, 960, 720}, ScaleCase{640, 960, 720},
                                           ScaleCase{640, 1001, 700}, ScaleCase{320, 400, 900},
                                           ScaleCase{640, 300, 225}, ScaleCase{320, 1600, 1200}),
                         [](const auto& param_info) {
                             const ScaleCase& c = param_info.param;
                             return std::to_string(c.frame_w) + "in" + std::to_string(c.window_w) +
                                    "x" + std::to_string(c.window_h);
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
        for (const auto& b : boxes) {
            const Rect r = s.window_rect(b);
            const auto in_x = [&](int wx) {
                const int fx = pixel::source_x(dest, 320, wx);
                return wx >= dest.x && wx < dest.x + dest.w && fx >= b.x0 && fx < b.x1;
            };
            const auto in_y = [&](int wy) {
                const int fy = pixel::source_y(dest, 200, wy);
                return wy >= dest.y && wy < dest.y + dest.h && fy >= b.y0 && fy < b.y1;
            };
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
