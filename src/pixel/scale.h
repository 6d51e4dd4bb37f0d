// The geometry of an even scale along one direction: which frame pixels each pixel of a larger
// (or smaller) picture shows, and in what shares. The window blends the two shares of a pixel an
// edge crosses (a sharp-bilinear scale); the GIF export, held to the 16 colours, shows the frame
// pixel of the larger share. Pure.
#pragma once

#include <vector>

namespace pixel {

// What one output pixel shows along one direction: frame pixel `src`, and, when an edge crosses
// it, the next one too, over `next` 256ths of it.
struct Tap {
    int src = 0;
    int next = 0; // 0..255; 0: `src` alone
    bool operator==(const Tap&) const = default;
};

// The taps of `size` output pixels showing `frame` frame pixels. Each output pixel covers
// frame / size of a frame pixel, so that each frame pixel covers size / frame output pixels
// exactly, and an output pixel that an edge crosses is shared by the coverage. When the output
// is smaller than the frame, each output pixel shows the frame pixel at its centre.
std::vector<Tap> taps(int size, int frame);

// For each of `size` output pixels the one frame pixel of `frame` it shows in a picture of the
// frame's own colours: the one that covers more of it (the upper or left one when they cover
// it alike, to 1/256). Each frame pixel takes the whole output pixels that its share rounds to, so
// that any run of frame pixels takes within one pixel of its exact share.
std::vector<int> nearest(int size, int frame);

} // namespace pixel
