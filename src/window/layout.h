// Where the PC's picture goes in the window and when it must be drawn again: the window's first
// size and the times at which a blink changes what is shown. Pure.
#pragma once

#include <array>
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

// The screen the window shows, brought up to date from each newer one the console presents by
// the rows it marked as written (dos::Marks): whether the newer one shows anything else, and
// what blinks on it, found by looking at those rows alone rather than at every cell each time.
class ShownScreen {
  public:
    // Takes `now` as the screen shown; true when it shows something else than the one before
    // (the mode, a cell or the cursor), and always the first time. A screen showing the same
    // is kept with `now`'s marks, so that its rows are not compared again.
    bool take(const dos::Screen& now);
    bool empty() const { return empty_; }
    const dos::Screen& screen() const { return screen_; }
    // As blinkers(screen()).
    Blinkers blinkers() const;

  private:
    dos::Screen screen_;
    bool empty_ = true;
    std::array<bool, dos::kRows> blinking_{}; // each row shows text with the blink bit
};

// The first time after `ms` (milliseconds since the display started, as for
// pixel::phases_at) at which the phase of something in `shown` changes in `look`; nothing when
// nothing blinks, so that a still screen needs no wake-ups at all.
std::optional<dos::Millis> next_phase_change(dos::Millis ms, Blinkers shown, pixel::Look look);

} // namespace window
