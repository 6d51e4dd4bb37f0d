// The taps of an even scale, and the whole pixels a picture of indexed colours takes from them.
#include "pixel/scale.h"

#include <algorithm>
#include <cstdint>

namespace pixel {

std::vector<Tap> taps(int size, int frame) {
    std::vector<Tap> out;
    if (size <= 0 || frame <= 0) return out;
    out.resize(static_cast<std::size_t>(size));
    const auto n = static_cast<std::int64_t>(size), f = static_cast<std::int64_t>(frame);
    for (std::int64_t i = 0; i < n; ++i) {
        Tap& t = out[static_cast<std::size_t>(i)];
        if (size < frame) { // smaller than the frame: the frame pixel at the centre
            t.src = static_cast<int>((2 * i + 1) * f / (2 * n));
            continue;
        }
        // In units of 1/size of a frame pixel, output pixel i covers [i * frame, (i + 1) *
        // frame) and frame pixel s covers [s * size, (s + 1) * size).
        const std::int64_t lo = i * f, hi = lo + f;
        const std::int64_t src = lo / n, edge = (src + 1) * n;
        t.src = static_cast<int>(src);
        if (hi > edge) {
            const std::int64_t next = ((hi - edge) * 256 + f / 2) / f;
            t.next = static_cast<int>(std::clamp<std::int64_t>(next, 0, 255));
        }
    }
    return out;
}

std::vector<int> nearest(int size, int frame) {
    std::vector<int> out;
    out.reserve(static_cast<std::size_t>(std::max(size, 0)));
    // A blend of two of the 16 colours is seldom one of them: the share over half shows whole.
    for (const Tap& t : taps(size, frame)) out.push_back(t.next > 128 ? t.src + 1 : t.src);
    return out;
}

} // namespace pixel
