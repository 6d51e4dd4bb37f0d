// The window's geometry and the blink timetable.
#include "window/layout.h"

#include <algorithm>
#include <cstdint>

#include "pixel/render.h"

namespace window {

namespace {

// Room left for a window manager's title bar and borders.
constexpr int kDecorations = 64;
// The desktop assumed when SDL cannot tell.
constexpr pixel::Size kUnknownDesktop{1920, 1080};

} // namespace

pixel::Size initial_size(int usable_w, int usable_h, int frame_h) {
    if (usable_w <= 0 || usable_h <= 0) {
        usable_w = kUnknownDesktop.w;
        usable_h = kUnknownDesktop.h;
    }
    if (frame_h <= 0) frame_h = 1;
    const std::int64_t room_h = std::max(usable_h - kDecorations, 0);
    // The height is the whole factor times the rows, and its 4:3 width must fit too.
    const std::int64_t times = std::min(room_h / frame_h, std::int64_t{usable_w} * 3 / 4 / frame_h);
    if (times < 1) {
        const pixel::Rect r = pixel::display_rect(usable_w, usable_h);
        return {r.w, r.h};
    }
    const std::int64_t h = times * frame_h;
    // Rounded up, so that the 4:3 picture inside takes the full height.
    const std::int64_t w = std::min<std::int64_t>((h * 4 + 2) / 3, usable_w);
    return {static_cast<int>(w), static_cast<int>(h)};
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
