// The window's geometry and the blink timetable.
#include "window/layout.h"

#include <algorithm>
#include <cstdint>

#include "pixel/render.h"

namespace window {

namespace {

constexpr pixel::Size kFirstSize{960, 720};
constexpr pixel::Size kWholeScales{1600, 1200};

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

std::int64_t ceil_div(std::int64_t a, std::int64_t b) {
    return -floor_div(-a, b);
}

// The first millisecond after `ms` at which a new run of `period` display frames begins.
dos::Millis next_boundary(dos::Millis ms, int period) {
    const std::int64_t frame = floor_div(ms * pixel::kFramesPerSecond, 1000);
    const std::int64_t next_frame = (floor_div(frame, period) + 1) * period;
    return ceil_div(next_frame * 1000, pixel::kFramesPerSecond);
}

} // namespace

pixel::Size initial_size(int usable_w, int usable_h) {
    if (usable_w <= 0 || usable_h <= 0) return kFirstSize;
    if (usable_w >= kFirstSize.w && usable_h >= kFirstSize.h) return kFirstSize;
    const pixel::Rect r = pixel::display_rect(usable_w, usable_h);
    return {r.w, r.h};
}

pixel::Rect fullscreen_rect(int screen_w, int screen_h) {
    const int times = std::min(screen_w / kWholeScales.w, screen_h / kWholeScales.h);
    if (times < 1) return pixel::display_rect(screen_w, screen_h);
    const int w = kWholeScales.w * times;
    const int h = kWholeScales.h * times;
    return {(screen_w - w) / 2, (screen_h - h) / 2, w, h};
}

Blinkers blinkers(const dos::Screen& screen) {
    Blinkers b;
    b.cursor = screen.cursor_visible() && screen.on_screen(screen.cur_x, screen.cur_y);
    for (int y = 1; y <= dos::kRows && !b.text; ++y)
        for (int x = 1; x <= screen.cols() && !b.text; ++x)
            b.text = (screen.at(x, y).attr & 0x80) != 0;
    return b;
}

std::optional<dos::Millis> next_phase_change(dos::Millis ms, Blinkers shown) {
    // The cursor's runs are the shorter ones, and every text run begins with a cursor run.
    if (shown.cursor) return next_boundary(ms, pixel::kCursorBlinkFrames);
    if (shown.text) return next_boundary(ms, pixel::kTextBlinkFrames);
    return std::nullopt;
}

} // namespace window
