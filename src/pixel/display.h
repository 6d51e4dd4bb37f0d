// Where a frame goes on a window: every text mode is shown at 4:3, as on the PC's monitor, in
// the largest such rectangle that fits, centred, with nearest-neighbour scaling.
#pragma once

namespace pixel {

struct Rect {
    int x = 0, y = 0; // top-left corner in the window
    int w = 0, h = 0; // size
    bool operator==(const Rect&) const = default;
};

struct Size {
    int w = 0, h = 0;
    bool operator==(const Size&) const = default;
};

// The largest 4:3 rectangle inside a window of `window_w` x `window_h` pixels, centred, the rest
// left as black bars (an odd pixel of bar goes right or below). Empty for an empty window.
Rect display_rect(int window_w, int window_h);

// The 4:3 size at which each pixel of an 80-column frame is `scale` window pixels wide, and of a
// 40-column frame twice that: 640 x 480 at scale 1. A window's natural size.
Size display_size(int scale);

// The frame pixel shown at window position (`wx`, `wy`) inside `dest`, for a frame of
// `frame_w` x `frame_h`: nearest neighbour, so every window pixel takes one frame pixel's colour.
// Positions outside `dest` clamp to its edge.
int source_x(const Rect& dest, int frame_w, int wx);
int source_y(const Rect& dest, int frame_h, int wy);

} // namespace pixel
