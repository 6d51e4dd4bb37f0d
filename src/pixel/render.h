// The screen model drawn as the PC's colour card showed it: 8 x 8 cells of the code page 437
// font in the 16 text colours, blinking text and the blinking cursor, into an indexed frame.
#pragma once

#include <cstdint>
#include <vector>

#include "dos/host.h"
#include "dos/screen.h"

namespace pixel {

inline constexpr int kCellPixels = 8;                         // a cell is 8 x 8 pixels
inline constexpr int kFrameHeight = dos::kRows * kCellPixels; // 200 in every text mode

// One picture of the screen: 320 x 200 pixels in the 40-column modes, 640 x 200 in the
// 80-column ones, each a colour number 0..15 (an index into kPalette).
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // row-major, width x height

    std::uint8_t at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
    bool operator==(const Frame&) const = default;
};

// Where the two blinks stand. The card counts display frames (60 a second): the cursor shows
// for 8 frames and hides for 8, blinking text shows its foreground for 16 and hides it for 16.
struct Phases {
    bool cursor_on = true; // the cursor is drawn
    bool blink_on = true;  // text with the blink bit shows its foreground
    bool operator==(const Phases&) const = default;
};

inline constexpr int kFramesPerSecond = 60;
inline constexpr int kCursorBlinkFrames = 8; // frames per cursor phase, on or off
inline constexpr int kTextBlinkFrames = 16;  // frames per text blink phase, on or off

// The phases `ms` milliseconds after the display started, both on at 0; before 0 the pattern
// runs backwards from there. Pure, so that a front end and a test agree on every frame.
Phases phases_at(dos::Millis ms);

// Draws `screen` into `frame`, resizing it to the screen's mode.
//
// A cell shows its glyph's ink in the foreground colour (attribute bits 0-3) on the background
// (bits 4-6, colours 0..7 only); with bit 7 set the cell blinks: in the off phase the glyph is
// hidden and the whole cell shows the background.
//
// The cursor, unless hidden (bit 5 of the start line), is drawn in the on phase over the cell at
// the cursor position, in that cell's foreground colour, whatever the cell's blink phase. It
// covers the cell's scan lines from start to end (bits 0-4 of each; a cell has lines 0..7, so a
// line number past 7 is never reached). When start is greater than end the card's counter
// wraps: the cursor covers start..7 and 0..end, a block split in two. The usual shapes are 6-7
// (an underline) and 0-7 (a full block).
void render(const dos::Screen& screen, Phases phases, Frame& frame);
Frame render(const dos::Screen& screen, Phases phases);

} // namespace pixel
