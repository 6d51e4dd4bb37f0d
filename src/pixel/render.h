// The screen model drawn as a PC's display card showed it, in one of two looks: the VGA's 9 x 16
// cells (the default) or the colour card's 8 x 8 ones; the 16 text colours, blinking text and the
// blinking cursor, into an indexed frame.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "dos/host.h"
#include "dos/screen.h"

namespace pixel {

// How the screen is drawn.
//   Vga: 9 x 16 cells from the 8x16 font, 720 x 400 in 80 columns and 360 x 400 in 40; the ninth
//        pixel column repeats the eighth for the line-drawing codes 192 to 223 and is blank for
//        the rest; 70 display frames a second; the cursor's shape, given for an 8-line cell, is
//        scaled to the 16-line one as the VGA's BIOS did.
//   Cga: 8 x 8 cells from the 8x8 font, 640 x 200 and 320 x 200; 60 frames a second.
enum class Look : std::uint8_t { Vga, Cga };
inline constexpr Look kDefaultLook = Look::Vga;

struct CellSize {
    int w = 0, h = 0;
    bool operator==(const CellSize&) const = default;
};
constexpr CellSize cell_size(Look look) {
    return look == Look::Vga ? CellSize{9, 16} : CellSize{8, 8};
}
// Display frames a second: the blinks count them.
constexpr int frames_per_second(Look look) {
    return look == Look::Vga ? 70 : 60;
}

// One picture of the screen, each pixel a colour number 0..15 (an index into kPalette).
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

// Where the two blinks stand. Both cards count display frames: the cursor shows for 8 frames
// and hides for 8, blinking text shows its foreground for 16 and hides it for 16.
struct Phases {
    bool cursor_on = true; // the cursor is drawn
    bool blink_on = true;  // text with the blink bit shows its foreground
    bool operator==(const Phases&) const = default;
};

inline constexpr int kCursorBlinkFrames = 8; // frames per cursor phase, on or off
inline constexpr int kTextBlinkFrames = 16;  // frames per text blink phase, on or off

// The phases `ms` milliseconds after the display started, both on at 0; before 0 the pattern
// runs backwards from there. Pure, so that a front end and a test agree on every frame.
Phases phases_at(dos::Millis ms, Look look);

// The first millisecond after `ms` at which a new run of `period` display frames begins (with
// kCursorBlinkFrames: the next change of the cursor's phase; with kTextBlinkFrames: of the
// text's), so that a front end wakes up exactly when the picture changes.
dos::Millis next_phase_change(dos::Millis ms, Look look, int period);

// The scan lines of a cell that the cursor covers, first to last, for a cursor shape set as
// the BIOS is given it (start line, with bit 5 to hide it, and end line); nothing when
// first > last.
//
// Cga: the lines start..end of 0..7 (bits 0-4 of each, a line past 7 is never reached); when
// start is greater than end the card's counter wraps and the cursor covers start..7 and
// 0..end, a block split in two: that is two runs, told by `split`.
// Vga: the BIOS's cursor emulation first turns a shape meant for 8 lines into one for 16, as
// vga_cursor_lines() says; the card shows no cursor when start is greater than end.
struct CursorLines {
    int first = 0, last = -1; // covered lines; none when first > last
    bool split = false;       // Cga only: lines first..7 and 0..last instead
    bool operator==(const CursorLines&) const = default;
};
CursorLines cursor_lines(std::uint8_t start, std::uint8_t end, Look look);

// The VGA BIOS's cursor emulation for the 16-line cell, on a shape that is not hidden (start's
// bit 5 clear). A shape with any of the bits 5-7 set in start or end is passed on as it is (bits
// 0-4). Otherwise, with start and end the lines for an 8-line cell:
//   end < start:              end 0 passes as it is (the card then shows nothing); else the
//                             cursor runs from line end to 15
//   end <= 3:                 as it is: a cursor in the top of the cell stays there
//   end - start > 2:          a block to the bottom: from start to 15, or, when start > 2, the
//                             lower half 8 to 15
//   otherwise (an underline): moved to the bottom with its height kept, ending on line 14:
//                             6-7 shows on 13-14, 7-7 on 14
CursorLines vga_cursor_lines(std::uint8_t start, std::uint8_t end);

// Draws `screen` into `frame` in `look`, resizing it to the screen's mode.
//
// A cell shows its glyph's ink in the foreground colour (attribute bits 0-3) on the background
// (bits 4-6, colours 0..7 only); with bit 7 set the cell blinks: in the off phase the glyph is
// hidden and the whole cell shows the background.
//
// The cursor, unless hidden (bit 5 of the start line), is drawn in the on phase over the cell at
// the cursor position, the whole width of the cell, on the lines cursor_lines() gives, in that
// cell's foreground colour, whatever the cell's blink phase.
void render(const dos::Screen& screen, Phases phases, Frame& frame, Look look);
Frame render(const dos::Screen& screen, Phases phases, Look look);

// The size of the frame that render() draws `screen` into in `look`.
struct FrameSize {
    int width = 0, height = 0;
    bool operator==(const FrameSize&) const = default;
};
FrameSize frame_size(const dos::Screen& screen, Look look);

// Draws `screen` as render() does, straight into `out` (row-major, frame_size() pixels; nothing
// is drawn into a smaller one), each pixel the word that `colours` gives for its colour number:
// for a front end that shows such words (a canvas's RGBA), with no indexed frame between.
void render_words(const dos::Screen& screen, Phases phases, Look look, std::span<std::uint32_t> out,
                  const std::array<std::uint32_t, 16>& colours);

// ---- drawing only what changed ---------------------------------------------------------------

// A run of cells of one row: row `y` (from 1), columns x0 to x1 - 1 (from 1).
struct CellRun {
    int y = 0, x0 = 0, x1 = 0;
    bool operator==(const CellRun&) const = default;
};

// Draws the cells of `runs` of `screen` as render() draws them, and the cursor where it falls
// in one of them, into `frame`, which holds a picture of a screen in the same mode and look:
// every other pixel stays as it is. A frame of another size is drawn whole.
void render_cells(const dos::Screen& screen, Phases phases, Frame& frame, Look look,
                  std::span<const CellRun> runs);
// The same as render_words() draws them, into `out`, which holds such a picture.
void render_words_cells(const dos::Screen& screen, Phases phases, Look look,
                        std::span<std::uint32_t> out, const std::array<std::uint32_t, 16>& colours,
                        std::span<const CellRun> runs);

// What must be drawn again of a picture of the screen, in any look, for it to show another
// screen or other phases: the cells written since (by the screen's marks, then compared cell by
// cell), the text that blinks when its phase turns, and the cursor's cells, where it was and
// where it is, when it moves, changes its shape or blinks. Each front end keeps its own.
class Changes {
  public:
    // The runs of cells (at most one a row) whose pixels may differ between the picture last
    // taken (of the screen given to the last call, in its phases) and `now` in `phases`; `now`
    // in `phases` is the picture taken from then on. Every cell when none was taken before,
    // the mode changed or after forget(), as whole() then says.
    const std::vector<CellRun>& take(const dos::Screen& now, Phases phases);
    bool whole() const { return whole_; }
    // The next take() is whole (the picture was lost).
    void forget() { drawn_.reset(); }

  private:
    std::optional<dos::Screen> drawn_;
    Phases phases_;
    std::vector<CellRun> runs_;
    bool whole_ = true;
};

// The pixel rectangle of a picture in `look` that `runs` cover: x0, y0 to x1, y1 (exclusive);
// all zero for none.
struct PixelBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const PixelBox&) const = default;
};
PixelBox pixel_box(const CellRun& run, Look look);
PixelBox bounding_box(std::span<const CellRun> runs, Look look);

} // namespace pixel
