// Folding pictures into frames: the changed rectangle, and the pictures too short to be seen.
#include "export/fold.h"

#include <algorithm>
#include <cstring>

namespace exporter {

namespace {

std::int64_t to_cs(std::int64_t ms) {
    return (ms + 5) / 10;
}

// The longest a frame can be held: GIF writes its delay in 16 bits.
constexpr std::int64_t kMaxDelayCs = 65535;

} // namespace

void FrameFolder::start(int width, int height) {
    width_ = width;
    height_ = height;
    written_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    pending_.clear();
    pending_cs_ = -1;
    frames_ = 0;
    shown_cs_ = 0;
    failed_ = false;
}

void FrameFolder::write_pending(std::int64_t delay_cs) {
    if (failed_) return;
    // The rectangle that changed since the last frame; the first frame is whole. A row is
    // compared whole, and one that differs is looked into from its ends only as far as the
    // columns already known to have changed.
    int x0 = width_, y0 = height_, x1 = -1, y1 = -1;
    if (frames_ == 0) {
        x0 = y0 = 0, x1 = width_ - 1, y1 = height_ - 1;
    } else {
        const auto w = static_cast<std::size_t>(width_);
        for (int y = 0; y < height_; ++y) {
            const std::uint8_t* now = pending_.data() + static_cast<std::size_t>(y) * w;
            const std::uint8_t* was = written_.data() + static_cast<std::size_t>(y) * w;
            if (std::memcmp(now, was, w) == 0) continue;
            y0 = std::min(y0, y), y1 = y;
            int left = 0;
            while (left < x0 && now[left] == was[left]) ++left;
            x0 = std::min(x0, left);
            int right = width_ - 1;
            while (right > x1 && now[right] == was[right]) --right;
            x1 = std::max(x1, right);
        }
    }
    if (x1 < 0) x0 = y0 = x1 = y1 = 0; // nothing changed: one pixel carries the time
    Rect rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    // A picture held longer than a frame can be is held on by frames that change nothing, one
    // pixel each carrying the time, none shorter than kMinDelayCs.
    while (delay_cs > 0) {
        std::int64_t held = delay_cs;
        if (held > kMaxDelayCs)
            held = held - kMaxDelayCs >= kMinDelayCs ? kMaxDelayCs : held - kMinDelayCs;
        if (!write_frame(pending_, rect, static_cast<int>(held))) {
            failed_ = true;
            return;
        }
        written_ = pending_;
        ++frames_;
        shown_cs_ += held;
        delay_cs -= held;
        rect = {0, 0, 1, 1};
    }
}

void FrameFolder::picture(std::span<const std::uint8_t> pixels, std::int64_t at_ms) {
    std::int64_t at = to_cs(at_ms);
    if (pending_cs_ >= 0) {
        if (std::equal(pixels.begin(), pixels.end(), pending_.begin())) return; // it stands on
        if (at - pending_cs_ < kMinDelayCs) {
            // Too short to be seen: the new picture takes its place and its start.
            pending_.assign(pixels.begin(), pixels.end());
            return;
        }
        write_pending(at - pending_cs_);
    }
    pending_.assign(pixels.begin(), pixels.end());
    pending_cs_ = at;
}

void FrameFolder::end(std::int64_t end_ms) {
    if (pending_cs_ >= 0)
        write_pending(std::max<std::int64_t>(kMinDelayCs, to_cs(end_ms) - pending_cs_));
    pending_cs_ = -1;
}

} // namespace exporter
