// The window's geometry and the blink timetable.
#include "window/layout.h"

#include <algorithm>
#include <cstdint>

#include "pixel/render.h"

namespace window {

namespace {

constexpr pixel::Size kFirstSize{960, 720};
constexpr pixel::Size kWholeScales{1600, 1200};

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

std::optional<dos::Millis> next_phase_change(dos::Millis ms, Blinkers shown, pixel::Look look) {
    // The cursor's runs are the shorter ones, and every text run begins with a cursor run.
    if (shown.cursor) return pixel::next_phase_change(ms, look, pixel::kCursorBlinkFrames);
    if (shown.text) return pixel::next_phase_change(ms, look, pixel::kTextBlinkFrames);
    return std::nullopt;
}

} // namespace window
