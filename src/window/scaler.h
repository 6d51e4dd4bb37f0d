// The indexed frame scaled into a window's 32-bit pixels, nearest neighbour, so every window
// pixel is one of the 16 colours; and which window rectangles a change of the frame touches, so
// that only those are sent to the display. Pure.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pixel/display.h"
#include "pixel/render.h"

namespace window {

// A rectangle of frame pixels, [x0, x1) x [y0, y1).
struct FrameBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const FrameBox&) const = default;
};

// Where `now` differs from `before`: for each text row (8 pixel lines) with a change, the box
// from its first to its last changed column. The whole frame when the sizes differ.
std::vector<FrameBox> changed_boxes(const pixel::Frame& before, const pixel::Frame& now);

class Scaler {
  public:
    // A frame of `frame_w` x `frame_h` shown in `dest` of a window of `window_w` x `window_h`;
    // window pixels map to frame pixels as pixel::source_x and source_y say.
    void set_layout(int window_w, int window_h, pixel::Rect dest, int frame_w, int frame_h);
    bool fits(int window_w, int window_h, pixel::Rect dest, int frame_w, int frame_h) const;
    pixel::Rect dest() const { return dest_; }

    // The window rectangle that shows `box` of the frame (empty when no window pixel does).
    pixel::Rect window_rect(const FrameBox& box) const;

    // Draws the window pixels that show `box` of `frame`, each as `colours` of its colour
    // number, into `out` (rows of `pitch` pixels); returns the rectangle written.
    pixel::Rect draw(const pixel::Frame& frame, const FrameBox& box,
                     const std::array<std::uint32_t, 16>& colours, std::uint32_t* out,
                     int pitch) const;

    // The whole window: the frame in `dest`, `bar` around it.
    void draw_all(const pixel::Frame& frame, const std::array<std::uint32_t, 16>& colours,
                  std::uint32_t bar, std::uint32_t* out, int pitch) const;

  private:
    int window_w_ = 0, window_h_ = 0;
    int frame_w_ = 0, frame_h_ = 0;
    pixel::Rect dest_;
    std::vector<int> src_x_;   // frame column of each window column in dest, from dest_.x
    std::vector<int> src_y_;   // frame row of each window row in dest, from dest_.y
    std::vector<int> first_x_; // first window column (from dest_.x) showing frame column i or later
    std::vector<int> first_y_; // the same for rows; both end with dest's size
};

} // namespace window
