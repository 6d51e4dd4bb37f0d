// The pixel renderer: glyph rows from the font, colours from the attribute, blink, cursor.
#include "pixel/render.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "dos/font8x8.h"

namespace pixel {

namespace {

// Floor division, so that phases keep their length across 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Each glyph row byte spread to eight pixel masks (0xFF for ink), laid out in memory from the
// leftmost pixel, so that one row of a cell is a single 64-bit select between two colours.
constexpr std::array<std::uint64_t, 256> kSpread = [] {
    std::array<std::uint64_t, 256> table{};
    for (unsigned bits = 0; bits < 256; ++bits) {
        for (int i = 0; i < 8; ++i) {
            if (((bits << i) & 0x80) == 0) continue;
            const int byte = std::endian::native == std::endian::little ? i : 7 - i;
            table[bits] |= std::uint64_t{0xFF} << (8 * byte);
        }
    }
    return table;
}();
constexpr std::uint64_t kEveryByte = 0x0101010101010101;

bool cursor_covers(int line, int start, int end) {
    return start <= end ? line >= start && line <= end : line >= start || line <= end;
}

} // namespace

Phases phases_at(dos::Millis ms) {
    const std::int64_t frame = floor_div(ms * kFramesPerSecond, 1000);
    return {floor_div(frame, kCursorBlinkFrames) % 2 == 0,
            floor_div(frame, kTextBlinkFrames) % 2 == 0};
}

void render(const dos::Screen& screen, Phases phases, Frame& frame) {
    const int cols = screen.cols();
    frame.width = cols * kCellPixels;
    frame.height = kFrameHeight;
    frame.pixels.resize(static_cast<std::size_t>(frame.width) * kFrameHeight);
    const auto font = dos::font8x8_full();
    const auto width = static_cast<std::size_t>(frame.width);

    for (int y = 1; y <= dos::kRows; ++y) {
        for (int x = 1; x <= cols; ++x) {
            const dos::Cell& cell = screen.at(x, y);
            const auto bg = static_cast<std::uint8_t>((cell.attr >> 4) & 0x07);
            const bool hidden = (cell.attr & 0x80) != 0 && !phases.blink_on;
            const auto fg = hidden ? bg : static_cast<std::uint8_t>(cell.attr & 0x0F);
            const std::uint64_t ink = fg * kEveryByte;
            const std::uint64_t paper = bg * kEveryByte;
            const std::size_t glyph = static_cast<std::size_t>(cell.ch) * 8;
            std::uint8_t* out = frame.pixels.data() +
                                static_cast<std::size_t>((y - 1) * kCellPixels) * width +
                                static_cast<std::size_t>((x - 1) * kCellPixels);
            for (int line = 0; line < kCellPixels; ++line, out += width) {
                const std::uint64_t mask = kSpread[font[glyph + static_cast<std::size_t>(line)]];
                const std::uint64_t row = (ink & mask) | (paper & ~mask);
                std::memcpy(out, &row, sizeof row);
            }
        }
    }

    if (!phases.cursor_on || !screen.cursor_visible() ||
        !screen.on_screen(screen.cur_x, screen.cur_y)) {
        return;
    }
    const int start = screen.cursor_start & 0x1F;
    const int end = screen.cursor_end & 0x1F;
    const auto colour =
        static_cast<std::uint8_t>(screen.at(screen.cur_x, screen.cur_y).attr & 0x0F);
    for (int line = 0; line < kCellPixels; ++line) {
        if (!cursor_covers(line, start, end)) continue;
        std::uint8_t* out =
            frame.pixels.data() +
            static_cast<std::size_t>((screen.cur_y - 1) * kCellPixels + line) * width +
            static_cast<std::size_t>((screen.cur_x - 1) * kCellPixels);
        std::fill(out, out + kCellPixels, colour);
    }
}

Frame render(const dos::Screen& screen, Phases phases) {
    Frame frame;
    render(screen, phases, frame);
    return frame;
}

} // namespace pixel
