// Nearest-neighbour scaling of the frame and the rectangles a change touches.
#include "window/scaler.h"

#include <algorithm>
#include <cstring>

namespace window {

namespace {

// For each window position in [0, size) its frame position; and for each frame position
// 0..frame the first window position that shows it or a later one (size at the end).
void build(int size, int frame, int origin, int (*source)(const pixel::Rect&, int, int),
           const pixel::Rect& dest, std::vector<int>& src, std::vector<int>& first) {
    src.resize(static_cast<std::size_t>(std::max(size, 0)));
    first.assign(static_cast<std::size_t>(frame) + 1, size);
    for (int i = 0; i < size; ++i)
        src[static_cast<std::size_t>(i)] = source(dest, frame, origin + i);
    for (int i = size - 1; i >= 0; --i) {
        const auto s = static_cast<std::size_t>(src[static_cast<std::size_t>(i)]);
        first[s] = i;
    }
    for (int s = frame - 1; s >= 0; --s) {
        auto& f = first[static_cast<std::size_t>(s)];
        f = std::min(f, first[static_cast<std::size_t>(s) + 1]);
    }
}

} // namespace

std::vector<FrameBox> changed_boxes(const pixel::Frame& before, const pixel::Frame& now) {
    if (before.width != now.width || before.height != now.height ||
        before.pixels.size() != now.pixels.size()) {
        return {{0, 0, now.width, now.height}};
    }
    std::vector<FrameBox> boxes;
    const auto w = static_cast<std::size_t>(now.width);
    constexpr int kBand = 8; // rows looked at together: a cell of the CGA look, half a VGA one
    for (int band = 0; band < now.height; band += kBand) {
        const int end = std::min(band + kBand, now.height);
        int x0 = now.width, x1 = 0;
        for (int y = band; y < end; ++y) {
            const std::uint8_t* a = before.pixels.data() + static_cast<std::size_t>(y) * w;
            const std::uint8_t* b = now.pixels.data() + static_cast<std::size_t>(y) * w;
            if (std::memcmp(a, b, w) == 0) continue;
            int first = 0;
            while (a[first] == b[first]) ++first;
            int last = now.width - 1;
            while (a[last] == b[last]) --last;
            x0 = std::min(x0, first);
            x1 = std::max(x1, last + 1);
        }
        if (x0 < x1) boxes.push_back({x0, band, x1, end});
    }
    return boxes;
}

void Scaler::set_layout(int window_w, int window_h, pixel::Rect dest, int frame_w, int frame_h) {
    window_w_ = window_w;
    window_h_ = window_h;
    frame_w_ = frame_w;
    frame_h_ = frame_h;
    dest_ = dest;
    build(dest.w, frame_w, dest.x, pixel::source_x, dest, src_x_, first_x_);
    build(dest.h, frame_h, dest.y, pixel::source_y, dest, src_y_, first_y_);
}

bool Scaler::fits(int window_w, int window_h, pixel::Rect dest, int frame_w, int frame_h) const {
    return window_w == window_w_ && window_h == window_h_ && dest == dest_ && frame_w == frame_w_ &&
           frame_h == frame_h_;
}

pixel::Rect Scaler::window_rect(const FrameBox& box) const {
    if (frame_w_ <= 0 || frame_h_ <= 0) return {};
    const auto at = [](const std::vector<int>& first, int i, int frame) {
        return first[static_cast<std::size_t>(std::clamp(i, 0, frame))];
    };
    const int x0 = at(first_x_, box.x0, frame_w_), x1 = at(first_x_, box.x1, frame_w_);
    const int y0 = at(first_y_, box.y0, frame_h_), y1 = at(first_y_, box.y1, frame_h_);
    if (x0 >= x1 || y0 >= y1) return {};
    return {dest_.x + x0, dest_.y + y0, x1 - x0, y1 - y0};
}

pixel::Rect Scaler::draw(const pixel::Frame& frame, const FrameBox& box,
                         const std::array<std::uint32_t, 16>& colours, std::uint32_t* out,
                         int pitch) const {
    const pixel::Rect r = window_rect(box);
    if (r.w <= 0 || frame.width != frame_w_ || frame.height != frame_h_) return {};
    const std::uint32_t* previous = nullptr; // the row above, when it shows the same frame row
    int previous_src = -1;
    for (int wy = r.y; wy < r.y + r.h; ++wy) {
        std::uint32_t* row = out + static_cast<std::ptrdiff_t>(wy) * pitch + r.x;
        const int sy = src_y_[static_cast<std::size_t>(wy - dest_.y)];
        if (sy == previous_src && previous != nullptr) {
            std::memcpy(row, previous, static_cast<std::size_t>(r.w) * sizeof *row);
        } else {
            const std::uint8_t* line =
                frame.pixels.data() +
                static_cast<std::size_t>(sy) * static_cast<std::size_t>(frame.width);
            const int* sx = src_x_.data() + (r.x - dest_.x);
            for (int i = 0; i < r.w; ++i) row[i] = colours[line[sx[i]] & 0x0F];
        }
        previous = row;
        previous_src = sy;
    }
    return r;
}

void Scaler::draw_all(const pixel::Frame& frame, const std::array<std::uint32_t, 16>& colours,
                      std::uint32_t bar, std::uint32_t* out, int pitch) const {
    for (int y = 0; y < window_h_; ++y) {
        std::uint32_t* row = out + static_cast<std::ptrdiff_t>(y) * pitch;
        std::fill(row, row + window_w_, bar);
    }
    draw(frame, {0, 0, frame.width, frame.height}, colours, out, pitch);
}

} // namespace window
