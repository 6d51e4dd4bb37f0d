// The pixel renderer: glyph rows from the font, colours from the attribute, blink, cursor.
#include "pixel/render.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <span>

#include "dos/font8x16.h"
#include "dos/font8x8.h"

namespace pixel {

namespace {

// Floor division, so that phases keep their length across 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

std::int64_t ceil_div(std::int64_t a, std::int64_t b) {
    return -floor_div(-a, b);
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

// The VGA's line-drawing codes, whose ninth pixel column repeats the eighth.
bool joins_right(std::uint8_t ch) {
    return ch >= 192 && ch <= 223;
}

// The frame's cells: glyph rows of `rows` bytes each, cells `cell_w` pixels wide (8 or 9).
void draw_cells(const dos::Screen& screen, Phases phases, Frame& frame,
                std::span<const std::uint8_t> font, int rows, int cell_w) {
    const int cols = screen.cols();
    const auto width = static_cast<std::size_t>(frame.width);
    for (int y = 1; y <= dos::kRows; ++y) {
        for (int x = 1; x <= cols; ++x) {
            const dos::Cell& cell = screen.at(x, y);
            const auto bg = static_cast<std::uint8_t>((cell.attr >> 4) & 0x07);
            const bool hidden = (cell.attr & 0x80) != 0 && !phases.blink_on;
            const auto fg = hidden ? bg : static_cast<std::uint8_t>(cell.attr & 0x0F);
            const std::uint64_t ink = fg * kEveryByte;
            const std::uint64_t paper = bg * kEveryByte;
            const std::uint8_t* glyph = font.data() + static_cast<std::size_t>(cell.ch) * rows;
            const bool ninth_repeats = cell_w == 9 && joins_right(cell.ch);
            std::uint8_t* out = frame.pixels.data() +
                                static_cast<std::size_t>((y - 1) * rows) * width +
                                static_cast<std::size_t>((x - 1) * cell_w);
            for (int line = 0; line < rows; ++line, out += width) {
                const std::uint8_t bits = glyph[line];
                const std::uint64_t mask = kSpread[bits];
                const std::uint64_t row = (ink & mask) | (paper & ~mask);
                std::memcpy(out, &row, sizeof row);
                if (cell_w == 9) out[8] = ninth_repeats && (bits & 1) != 0 ? fg : bg;
            }
        }
    }
}

} // namespace

Phases phases_at(dos::Millis ms, Look look) {
    const std::int64_t frame = floor_div(ms * frames_per_second(look), 1000);
    return {floor_div(frame, kCursorBlinkFrames) % 2 == 0,
            floor_div(frame, kTextBlinkFrames) % 2 == 0};
}

dos::Millis next_phase_change(dos::Millis ms, Look look, int period) {
    const int fps = frames_per_second(look);
    const std::int64_t frame = floor_div(ms * fps, 1000);
    const std::int64_t next_frame = (floor_div(frame, period) + 1) * period;
    return ceil_div(next_frame * 1000, fps);
}

CursorLines vga_cursor_lines(std::uint8_t start, std::uint8_t end) {
    constexpr int kLast = 15; // the 16-line cell's last line
    if ((start & 0xE0) != 0 || (end & 0xE0) != 0) return {start & 0x1F, end & 0x1F};
    const int s = start, e = end;
    if (e < s) return e == 0 ? CursorLines{s, e} : CursorLines{e, kLast};
    if (e <= 3) return {s, e};
    if (e - s > 2) return {s > 2 ? (kLast + 1) / 2 : s, kLast};
    return {kLast - 1 - (e - s), kLast - 1};
}

CursorLines cursor_lines(std::uint8_t start, std::uint8_t end, Look look) {
    if ((start & 0x20) != 0) return {};
    if (look == Look::Vga) {
        CursorLines c = vga_cursor_lines(start, end);
        c.last = std::min(c.last, 15);
        return c;
    }
    const int s = start & 0x1F, e = end & 0x1F;
    if (s <= e) return {s, std::min(e, 7)};
    if (s > 7) return {0, e, false}; // only the wrapped part, 0..end, reaches the cell
    return {s, e, true};
}

void render(const dos::Screen& screen, Phases phases, Frame& frame, Look look) {
    const CellSize cell = cell_size(look);
    frame.width = screen.cols() * cell.w;
    frame.height = dos::kRows * cell.h;
    frame.pixels.resize(static_cast<std::size_t>(frame.width) *
                        static_cast<std::size_t>(frame.height));
    if (look == Look::Vga) {
        draw_cells(screen, phases, frame, dos::font8x16(), cell.h, cell.w);
    } else {
        draw_cells(screen, phases, frame, dos::font8x8_full(), cell.h, cell.w);
    }

    if (!phases.cursor_on || !screen.on_screen(screen.cur_x, screen.cur_y)) return;
    const CursorLines lines = cursor_lines(screen.cursor_start, screen.cursor_end, look);
    const auto colour =
        static_cast<std::uint8_t>(screen.at(screen.cur_x, screen.cur_y).attr & 0x0F);
    const auto width = static_cast<std::size_t>(frame.width);
    for (int line = 0; line < cell.h; ++line) {
        const bool covered = lines.split ? line >= lines.first || line <= lines.last
                                         : line >= lines.first && line <= lines.last;
        if (!covered) continue;
        std::uint8_t* out = frame.pixels.data() +
                            static_cast<std::size_t>((screen.cur_y - 1) * cell.h + line) * width +
                            static_cast<std::size_t>((screen.cur_x - 1) * cell.w);
        std::fill(out, out + cell.w, colour);
    }
}

Frame render(const dos::Screen& screen, Phases phases, Look look) {
    Frame frame;
    render(screen, phases, frame, look);
    return frame;
}

} // namespace pixel
