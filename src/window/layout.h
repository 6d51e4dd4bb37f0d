// Where the PC's picture goes in the window and when it must be drawn again: the window's first
// size and the times at which a blink changes what is shown. Pure.
#pragma once

#include <optional>

#include "dos/host.h"
#include "dos/screen.h"
#include "pixel/display.h"
#include "pixel/render.h"

namespace window {

// The window's first size: the largest 4:3 size in which each of a frame's `frame_h` rows is a
// whole number of window pixels tall (1067 x 800 for the VGA look's 400 rows on a 1920 x 1080
// desktop), inside a usable desktop area of `usable_w` x `usable_h` less room for a title bar;
// the largest 4:3 size that fits when not even one pixel a row does; as for a 1920 x 1080
// desktop when the area is unknown (0).
pixel::Size initial_size(int usable_w, int usable_h, int frame_h);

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
