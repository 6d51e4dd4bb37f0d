// Where the PC's picture goes in the window and when it must be drawn again: the window's first
// size, the full-screen rectangle, and the times at which a blink changes what is shown. Pure.
#pragma once

#include <optional>

#include "dos/host.h"
#include "dos/screen.h"
#include "pixel/display.h"
#include "pixel/render.h"

namespace window {

// The window's first size: 960 x 720, or the largest 4:3 size that fits in a usable desktop
// area of `usable_w` x `usable_h` when that is smaller. 960 x 720 when the area is unknown (0).
pixel::Size initial_size(int usable_w, int usable_h);

// The picture on a full screen of `screen_w` x `screen_h`: the largest whole multiple of
// 1600 x 1200 that fits, centred, since at that size each of the PC's pixels is a whole block
// of window pixels in both text modes' directions (5 x 6 in the 40-column mode); on a smaller
// screen the largest 4:3 rectangle.
pixel::Rect fullscreen_rect(int screen_w, int screen_h);

// Whether `screen` shows something that blinks: the cursor (shown by its shape, on the screen)
// and text with the blink bit.
struct Blinkers {
    bool cursor = false;
    bool text = false;
    bool operator==(const Blinkers&) const = default;
};
Blinkers blinkers(const dos::Screen& screen);

// The first time after `ms` (milliseconds since the display started, as for
// pixel::phases_at) at which the phase of something in `shown` changes in `look`; nothing when
// nothing blinks, so that a still screen needs no wake-ups at all.
std::optional<dos::Millis> next_phase_change(dos::Millis ms, Blinkers shown, pixel::Look look);

} // namespace window
