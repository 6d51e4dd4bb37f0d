// Even scaling of the frame, and the rectangles a change touches.
#include "window/scaler.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>

namespace window {

// Rows that are equal are passed over with memcmp, and the box of a band takes the leftmost and
// rightmost change found in the others. It has the band's full height even if a single row
// changed. Both frames must hold width times height pixels of one byte each.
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
            // Neither scan needs a bound: memcmp has found a difference in this row, and both stop
            // at it at the latest.
            int first = 0;
            while (a[first] == b[first]) ++first;
            int last = now.width - 1;
            while (a[last] == b[last]) --last;
            x0 = std::min(x0, first);
            x1 = std::max(x1, last + 1);
        }
        // In a band without a change x0 is still the width and x1 still 0, so no box is made.
        // Changes at columns 5 and 9 give x0 = 5 and x1 = 10.
        if (x0 < x1) boxes.push_back({x0, band, x1, end});
    }
    return boxes;
}

namespace {

// blend() itself, which the drawing loops below call for every pixel that shows two: defined
// here, so that it is inlined there rather than called through the module's symbol table.
inline std::uint32_t mix(std::uint32_t a, std::uint32_t b, int next) {
    if (next <= 0) return a;
    // The two weights add up to 256, so `next` must not exceed 256, or v would wrap around.
    const auto w = static_cast<std::uint32_t>(next), v = 256u - w;
    // Two bytes are blended at once, each with 16 bits of room: 255 * 256 + 128 = 65408 still
    // fits, so nothing carries into the neighbour. The 0x80 rounds to nearest: from 0 to 255 with
    // `next` 64 gives (16320 + 128) >> 8 = 64.
    const std::uint32_t even =
        ((a & 0x00FF00FFu) * v + (b & 0x00FF00FFu) * w + 0x00800080u) >> 8 & 0x00FF00FFu;
    const std::uint32_t odd =
        ((a >> 8 & 0x00FF00FFu) * v + (b >> 8 & 0x00FF00FFu) * w + 0x00800080u) >> 8 & 0x00FF00FFu;
    return even | odd << 8;
}

} // namespace

std::uint32_t blend(std::uint32_t a, std::uint32_t b, int next) {
    return mix(a, b, next);
}

namespace {

// For each frame position the first window position that shows it and the one after the last
// (first = end when none does).
void coverage(const std::vector<Tap>& taps, int frame, std::vector<int>& first,
              std::vector<int>& end) {
    first.assign(static_cast<std::size_t>(std::max(frame, 0)), 0);
    end.assign(first.size(), 0);
    std::vector<bool> seen(first.size(), false);
    // The taps are visited in ascending order, so the first hit fixes `first` and each later one
    // moves `end` on.
    const auto mark = [&](int src, int at) {
        if (src < 0 || src >= frame) return;
        const auto s = static_cast<std::size_t>(src);
        if (!seen[s]) first[s] = at;
        seen[s] = true;
        end[s] = at + 1;
    };
    for (std::size_t i = 0; i < taps.size(); ++i) {
        mark(taps[i].src, static_cast<int>(i));
        // A blended window position shows two frame positions and counts for both. Taps (0, 0),
        // (0, 128), (1, 0) give frame position 0 the range [0, 2) and position 1 the range [1, 3).
        if (taps[i].next > 0) mark(taps[i].src + 1, static_cast<int>(i));
    }
}

// The window positions (from dest's edge) showing any of frame positions [lo, hi).
std::pair<int, int> span(const std::vector<int>& first, const std::vector<int>& end, int lo,
                         int hi) {
    int from = INT_MAX, to = INT_MIN;
    lo = std::max(lo, 0);
    hi = std::min(hi, static_cast<int>(first.size()));
    for (int s = lo; s < hi; ++s) {
        const auto i = static_cast<std::size_t>(s);
        // A frame position that no tap shows has an empty range, which must not pull `from` down
        // to 0.
        if (first[i] == end[i]) continue;
        from = std::min(from, first[i]);
        to = std::max(to, end[i]);
    }
    return from < to ? std::pair{from, to} : std::pair{0, 0};
}

} // namespace

// Must run before window_rect() or draw(), which rely on the tables built here for this one
// geometry.
void Scaler::set_layout(int window_w, int window_h, pixel::Rect dest, int frame_w, int frame_h) {
    window_w_ = window_w;
    window_h_ = window_h;
    frame_w_ = frame_w;
    frame_h_ = frame_h;
    dest_ = dest;
    tap_x_ = taps(dest.w, frame_w);
    tap_y_ = taps(dest.h, frame_h);
    coverage(tap_x_, frame_w, first_x_, end_x_);
    coverage(tap_y_, frame_h, first_y_, end_y_);
    for (auto& row : rows_) row.assign(static_cast<std::size_t>(std::max(dest.w, 0)), 0);
}

bool Scaler::fits(int window_w, int window_h, pixel::Rect dest, int frame_w, int frame_h) const {
    return window_w == window_w_ && window_h == window_h_ && dest == dest_ && frame_w == frame_w_ &&
           frame_h == frame_h_;
}

// The spans count from dest's edge; adding dest's corner makes them window coordinates.
pixel::Rect Scaler::window_rect(const FrameBox& box) const {
    if (frame_w_ <= 0 || frame_h_ <= 0) return {};
    const auto [x0, x1] = span(first_x_, end_x_, box.x0, box.x1);
    const auto [y0, y1] = span(first_y_, end_y_, box.y0, box.y1);
    if (x0 >= x1 || y0 >= y1) return {};
    return {dest_.x + x0, dest_.y + y0, x1 - x0, y1 - y0};
}

// Writes only row[x0] to row[x1 - 1], indexed by dest column. The right-hand neighbour is read
// only for a blended tap, so an unblended one may sit on the frame's last column.
void Scaler::scale_row(const pixel::Frame& frame, int sy, int x0, int x1,
                       const std::array<std::uint32_t, 16>& colours, std::uint32_t* row) const {
    const std::uint8_t* line =
        frame.pixels.data() + static_cast<std::size_t>(sy) * static_cast<std::size_t>(frame.width);
    for (int j = x0; j < x1; ++j) {
        const Tap t = tap_x_[static_cast<std::size_t>(j)];
        const std::uint32_t c = colours[line[t.src] & 0x0F];
        row[j] = t.next == 0 ? c : mix(c, colours[line[t.src + 1] & 0x0F], t.next);
    }
}

pixel::Rect Scaler::draw(const pixel::Frame& frame, const FrameBox& box,
                         const std::array<std::uint32_t, 16>& colours, std::uint32_t* out,
                         int pitch) {
    const pixel::Rect r = window_rect(box);
    // The taps index a frame of the size given to set_layout(), so a frame of another size is not
    // drawn.
    if (r.w <= 0 || frame.width != frame_w_ || frame.height != frame_h_) return {};
    const int x0 = r.x - dest_.x, x1 = x0 + r.w;
    row_src_[0] = row_src_[1] = -1; // the frame may have changed since the last call
    // The frame row `sy` scaled across, from the two kept (sy and sy + 1 never share a slot).
    const auto scaled = [&](int sy) -> const std::uint32_t* {
        // Neighbouring rows differ in parity, so going from rows 4 and 5 to 5 and 6 keeps row 5
        // and scales only row 6, over row 4.
        auto& slot = rows_[sy & 1];
        if (row_src_[sy & 1] != sy) {
            scale_row(frame, sy, x0, x1, colours, slot.data());
            row_src_[sy & 1] = sy;
        }
        return slot.data();
    };
    for (int wy = r.y; wy < r.y + r.h; ++wy) {
        std::uint32_t* to = out + static_cast<std::ptrdiff_t>(wy) * pitch + r.x;
        const Tap t = tap_y_[static_cast<std::size_t>(wy - dest_.y)];
        const std::uint32_t* a = scaled(t.src) + x0;
        if (t.next == 0) {
            std::memcpy(to, a, static_cast<std::size_t>(r.w) * sizeof *to);
            continue;
        }
        const std::uint32_t* b = scaled(t.src + 1) + x0;
        // Both rows are already blended across, so a pixel on a corner mixes four frame pixels.
        for (int i = 0; i < r.w; ++i) to[i] = mix(a[i], b[i], t.next);
    }
    return r;
}

void Scaler::draw_all(const pixel::Frame& frame, const std::array<std::uint32_t, 16>& colours,
                      std::uint32_t bar, std::uint32_t* out, int pitch) {
    // The bar colour goes over the whole window first, dest included, so the frame must be drawn
    // after it.
    for (int y = 0; y < window_h_; ++y) {
        std::uint32_t* row = out + static_cast<std::ptrdiff_t>(y) * pitch;
        std::fill(row, row + window_w_, bar);
    }
    draw(frame, {0, 0, frame.width, frame.height}, colours, out, pitch);
}

} // namespace window
