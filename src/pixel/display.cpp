// The 4:3 display geometry: letterboxing and nearest-neighbour mapping.
#include "pixel/display.h"

#include <algorithm>
#include <cstdint>

namespace pixel {

namespace {

int source(int dest_origin, int dest_size, int frame_size, int w) {
    if (dest_size <= 0 || frame_size <= 0) return 0;
    const int offset = std::clamp(w - dest_origin, 0, dest_size - 1);
    // The centre of the window pixel, mapped into the frame.
    const std::int64_t s = (2 * static_cast<std::int64_t>(offset) + 1) * frame_size /
                           (2 * static_cast<std::int64_t>(dest_size));
    return static_cast<int>(s);
}

} // namespace

Rect display_rect(int window_w, int window_h) {
    if (window_w <= 0 || window_h <= 0) return {};
    // Compare in 64 bits: w * 3 against h * 4 overflows an int for huge windows.
    const auto w = static_cast<std::int64_t>(window_w);
    const auto h = static_cast<std::int64_t>(window_h);
    std::int64_t rw = w, rh = h;
    if (w * 3 > h * 4) {
        rw = h * 4 / 3; // too wide: full height, bars left and right
    } else {
        rh = w * 3 / 4; // too tall: full width, bars above and below
    }
    return {static_cast<int>((w - rw) / 2), static_cast<int>((h - rh) / 2), static_cast<int>(rw),
            static_cast<int>(rh)};
}

Size display_size(int scale) {
    return {640 * scale, 480 * scale};
}

int source_x(const Rect& dest, int frame_w, int wx) {
    return source(dest.x, dest.w, frame_w, wx);
}

int source_y(const Rect& dest, int frame_h, int wy) {
    return source(dest.y, dest.h, frame_h, wy);
}

} // namespace pixel
