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

namespace {

bool cursor_blinks(const dos::Screen& screen) {
    return screen.cursor_visible() && screen.on_screen(screen.cur_x, screen.cur_y);
}

// Whether row `y` shows text with the blink bit, in the mode's columns.
bool row_blinks(const dos::Screen& screen, int y) {
    const dos::Cell* row = &screen.at(1, y);
    return std::any_of(row, row + screen.cols(),
                       [](const dos::Cell& c) { return (c.attr & 0x80) != 0; });
}

} // namespace

Blinkers blinkers(const dos::Screen& screen) {
    Blinkers b;
    b.cursor = cursor_blinks(screen);
    for (int y = 1; y <= dos::kRows && !b.text; ++y) b.text = row_blinks(screen, y);
    return b;
}

bool ShownScreen::take(const dos::Screen& now) {
    // Another mode shows other columns of every row.
    const bool every_row = empty_ || now.mode != screen_.mode;
    bool changed = every_row || now.cur_x != screen_.cur_x || now.cur_y != screen_.cur_y ||
                   now.cursor_start != screen_.cursor_start || now.cursor_end != screen_.cursor_end;
    for (int y = 1; y <= dos::kRows; ++y) {
        if (!every_row && !now.written_since(screen_, y)) continue;
        if (!changed) {
            const dos::Cell* a = &now.at(1, y);
            changed = !std::equal(a, a + dos::kMaxCols, &screen_.at(1, y));
        }
        blinking_[static_cast<std::size_t>(y - 1)] = row_blinks(now, y);
    }
    // The rows nobody wrote are as they were, and the rows written were compared: a screen
    // that shows the same is the same but for its marks.
    if (changed) {
        screen_ = now;
    } else {
        screen_.marks = now.marks;
    }
    empty_ = false;
    return changed;
}

Blinkers ShownScreen::blinkers() const {
    if (empty_) return {};
    return {cursor_blinks(screen_),
            std::any_of(blinking_.begin(), blinking_.end(), [](bool b) { return b; })};
}

std::optional<dos::Millis> next_phase_change(dos::Millis ms, Blinkers shown, pixel::Look look) {
    // The cursor's runs are the shorter ones, and every text run begins with a cursor run.
    if (shown.cursor) return pixel::next_phase_change(ms, look, pixel::kCursorBlinkFrames);
    if (shown.text) return pixel::next_phase_change(ms, look, pixel::kTextBlinkFrames);
    return std::nullopt;
}

} // namespace window
