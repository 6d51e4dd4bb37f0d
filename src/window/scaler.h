// The indexed frame scaled into a window's 32-bit pixels, evenly: each frame pixel a solid block
// as wide and as tall as every other, and only the window pixel that an edge between two frame
// pixels crosses a blend of the two, in the share of it that each covers (a sharp-bilinear
// scale), so that no row or column of the frame looks thicker than its neighbours; and which
// window rectangles a change of the frame touches, so that only those are sent to the display.
// Pure.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pixel/display.h"
#include "pixel/render.h"
#include "pixel/scale.h"

namespace window {

// A rectangle of frame pixels, [x0, x1) x [y0, y1).
struct FrameBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const FrameBox&) const = default;
};

// Where `now` differs from `before`: for each band of 8 pixel rows with a change, the box from
// its first to its last changed column. The whole frame when the sizes differ.
std::vector<FrameBox> changed_boxes(const pixel::Frame& before, const pixel::Frame& now);

// What one window pixel shows along one direction, and the taps of a row or column of them
// (pixel/scale.h: the GIF export scales by the same geometry).
using pixel::Tap;
using pixel::taps;

// A 32-bit colour `next` 256ths of the way from `a` to `b`, each of its four bytes apart.
std::uint32_t blend(std::uint32_t a, std::uint32_t b, int next);

class Scaler {
  public:
    // A frame of `frame_w` x `frame_h` shown in `dest` of a window of `window_w` x `window_h`.
    void set_layout(int window_w, int window_h, pixel::Rect dest, int frame_w, int frame_h);
    bool fits(int window_w, int window_h, pixel::Rect dest, int frame_w, int frame_h) const;
    pixel::Rect dest() const { return dest_; }

    // The window rectangle whose pixels show any of `box` (empty when none does).
    pixel::Rect window_rect(const FrameBox& box) const;

    // Draws the window pixels that show `box` of `frame`, each from `colours` of its colour
    // numbers (blended where it shows two or four), into `out` (rows of `pitch` pixels);
    // returns the rectangle written.
    pixel::Rect draw(const pixel::Frame& frame, const FrameBox& box,
                     const std::array<std::uint32_t, 16>& colours, std::uint32_t* out, int pitch);

    // The whole window: the frame in `dest`, `bar` around it.
    void draw_all(const pixel::Frame& frame, const std::array<std::uint32_t, 16>& colours,
                  std::uint32_t bar, std::uint32_t* out, int pitch);

  private:
    // One frame row scaled across columns [x0, x1) of dest into `row`.
    void scale_row(const pixel::Frame& frame, int sy, int x0, int x1,
                   const std::array<std::uint32_t, 16>& colours, std::uint32_t* row) const;

    int window_w_ = 0, window_h_ = 0;
    int frame_w_ = 0, frame_h_ = 0;
    pixel::Rect dest_;
    std::vector<Tap> tap_x_, tap_y_;     // for each window column and row of dest
    std::vector<int> first_x_, end_x_;   // window columns (from dest_.x) showing frame column i
    std::vector<int> first_y_, end_y_;   // the same for rows
    std::vector<std::uint32_t> rows_[2]; // two frame rows scaled across, for the blended rows
    int row_src_[2] = {-1, -1};          // which frame rows rows_ hold
};

} // namespace window
