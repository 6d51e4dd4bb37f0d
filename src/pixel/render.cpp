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
    // Division in C++ truncates toward zero, so the quotient drops by one when there is a
    // remainder and the signs differ: -1 / 1000 gives 0, corrected to -1. `b` must not be 0.
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Negating before and after turns the floor into a ceiling: 1000 / 70 floors -14.28 to -15 and
// returns 15.
std::int64_t ceil_div(std::int64_t a, std::int64_t b) {
    return -floor_div(-a, b);
}

// Each glyph row byte spread to eight pixel masks (0xFF for ink), laid out in memory from the
// leftmost pixel, so that one row of a cell is a single 64-bit select between two colours.
constexpr std::array<std::uint64_t, 256> kSpread = [] {
    std::array<std::uint64_t, 256> table{};
    for (unsigned bits = 0; bits < 256; ++bits) {
        for (int i = 0; i < 8; ++i) {
            // The glyph's top bit is its leftmost pixel, so `i` counts columns from the left.
            if (((bits << i) & 0x80) == 0) continue;
            // Pixel `i` must land at address `i` once the word is copied to memory. That is byte
            // `i` from the low end on a little-endian machine, and byte 7 - `i` on a big-endian
            // one.
            const int byte = std::endian::native == std::endian::little ? i : 7 - i;
            table[bits] |= std::uint64_t{0xFF} << (8 * byte);
        }
    }
    return table;
}();
// Multiplying a colour number by this copies it into all eight bytes; no byte carries into the
// next, since each product is at most 0xFF.
constexpr std::uint64_t kEveryByte = 0x0101010101010101;

// The VGA's line-drawing codes, whose ninth pixel column repeats the eighth.
bool joins_right(std::uint8_t ch) {
    return ch >= 192 && ch <= 223;
}

// A cell's ninth pixel column: none (8-pixel cells), always blank, or the eighth repeated.
enum class Ninth : std::uint8_t { None, Blank, Repeats };

// Whether a glyph row inks its ninth column.
bool ink_ninth(std::uint8_t bits, Ninth ninth) {
    // Bit 0 is the eighth, rightmost column, the one a repeating ninth column copies.
    return ninth == Ninth::Repeats && (bits & 1) != 0;
}

// Pixels as colour numbers, one byte each: a glyph row is a single 64-bit select.
struct IndexPixels {
    std::uint8_t* base;
    std::size_t width;

    // Draws one glyph row with its left edge at pixel (`x`, `y`). With bits 0x80, ink 7 and paper
    // 1, the bytes in memory are 7 followed by seven 1s. There is no bounds check: the eight
    // pixels, plus the ninth if any, must lie inside the buffer.
    void row(std::size_t x, std::size_t y, std::uint8_t bits, std::uint8_t fg, std::uint8_t bg,
             Ninth ninth) const {
        std::uint8_t* out = base + y * width + x;
        const std::uint64_t mask = kSpread[bits];
        const std::uint64_t row = (fg * kEveryByte & mask) | (bg * kEveryByte & ~mask);
        // A cell may start at any address, so the word is copied rather than stored through a cast
        // pointer, which would break alignment and aliasing rules.
        std::memcpy(out, &row, sizeof row);
        if (ninth != Ninth::None) out[8] = ink_ninth(bits, ninth) ? fg : bg;
    }
    void fill(std::size_t x, std::size_t y, int n, std::uint8_t colour) const {
        std::uint8_t* out = base + y * width + x;
        std::fill(out, out + n, colour);
    }
};

// Each glyph row byte spread to four masks of two 32-bit pixels, leftmost first in memory.
struct PairMasks {
    // Entry k covers the glyph's pixels 2k and 2k + 1.
    std::uint64_t m[4];
};
constexpr std::array<PairMasks, 256> kSpreadPairs = [] {
    std::array<PairMasks, 256> table{};
    for (unsigned bits = 0; bits < 256; ++bits) {
        for (int i = 0; i < 8; ++i) {
            if (((bits << i) & 0x80) == 0) continue;
            // The left pixel of each pair must come first in memory: the low half on a
            // little-endian machine, the high half otherwise.
            const int half = std::endian::native == std::endian::little ? i % 2 : 1 - i % 2;
            table[bits].m[i / 2] |= std::uint64_t{0xFFFFFFFF} << (32 * half);
        }
    }
    return table;
}();

// Pixels as the words `colours` gives for each colour number: a glyph row is four 64-bit
// selects of two pixels each. Plain pointers, not std::array's operator[]: a size-optimised
// build may leave that a call per pixel.
struct WordPixels {
    std::uint32_t* base;
    std::size_t width;
    // Borrowed, not copied, so the table must outlive the drawing. Indices are masked to 0-15
    // before use.
    const std::uint32_t* colours; // 16 words

    // Both halves hold the same word, so byte order matters only in the masks.
    std::uint64_t pair(std::uint8_t colour) const {
        const std::uint64_t word = colours[colour & 0x0F];
        return word | word << 32;
    }
    void row(std::size_t x, std::size_t y, std::uint8_t bits, std::uint8_t fg, std::uint8_t bg,
             Ninth ninth) const {
        std::uint32_t* out = base + y * width + x;
        const std::uint64_t ink = pair(fg);
        const std::uint64_t paper = pair(bg);
        const std::uint64_t* masks = kSpreadPairs.data()[bits].m;
        for (std::size_t k = 0; k < 4; ++k) {
            const std::uint64_t two = (ink & masks[k]) | (paper & ~masks[k]);
            std::memcpy(out + 2 * k, &two, sizeof two);
        }
        if (ninth != Ninth::None) out[8] = colours[(ink_ninth(bits, ninth) ? fg : bg) & 0x0F];
    }
    void fill(std::size_t x, std::size_t y, int n, std::uint8_t colour) const {
        std::uint32_t* out = base + y * width + x;
        std::fill(out, out + n, colours[colour & 0x0F]);
    }
};

// Cells and the cursor into `pixels`: the cells' glyph rows (`rows` bytes each, cells `cell_w`
// pixels wide, 8 or 9), then the cursor, where it falls in a run drawn.
template <class Pixels> class Drawer {
  public:
    // Keeps references to `screen` and `pixels`, so both must outlive the drawer. The font follows
    // the look, and `run` steps through it by the cell height, so the glyph height of the chosen
    // font and `cell_size` must agree.
    Drawer(const dos::Screen& screen, Phases phases, Look look, const Pixels& pixels)
        : screen_(screen), phases_(phases), look_(look), pixels_(pixels), cell_(cell_size(look)),
          font_(look == Look::Vga ? std::span<const std::uint8_t>(dos::font8x16())
                                  : std::span<const std::uint8_t>(dos::font8x8_full())) {}

    // Columns [x0, x1) of row y, all from 1.
    void run(int y, int x0, int x1) const {
        // Only the columns are clamped here. `y` must already be 1 to dos::kRows, which `all`
        // ensures by its loop and `runs` by skipping other rows.
        const auto rows = static_cast<std::size_t>(cell_.h);
        const auto cell_w = static_cast<std::size_t>(cell_.w);
        x0 = std::max(x0, 1);
        x1 = std::min(x1, screen_.cols() + 1);
        for (int x = x0; x < x1; ++x) {
            const dos::Cell& c = screen_.at(x, y);
            // Bit 7 of the attribute means blink, which leaves three bits for the background.
            // Attribute 0x9E is a blinking 14 on 1; while blink is off it is drawn as 1 on 1, so
            // the glyph vanishes and the cell keeps its background.
            const auto bg = static_cast<std::uint8_t>((c.attr >> 4) & 0x07);
            const bool hidden = (c.attr & 0x80) != 0 && !phases_.blink_on;
            const auto fg = hidden ? bg : static_cast<std::uint8_t>(c.attr & 0x0F);
            const std::uint8_t* glyph = font_.data() + static_cast<std::size_t>(c.ch) * rows;
            // The ninth column, in 9-pixel cells, repeats the eighth for the line-drawing codes
            // and is blank for the rest.
            const Ninth ninth = cell_w != 9         ? Ninth::None
                                : joins_right(c.ch) ? Ninth::Repeats
                                                    : Ninth::Blank;
            const auto px = static_cast<std::size_t>(x - 1) * cell_w;
            const auto py = static_cast<std::size_t>(y - 1) * rows;
            for (std::size_t line = 0; line < rows; ++line) {
                pixels_.row(px, py + line, glyph[line], fg, bg, ninth);
            }
        }
    }

    // The cursor comes last because drawing its cell would paint over it.
    void all() const {
        for (int y = 1; y <= dos::kRows; ++y) run(y, 1, screen_.cols() + 1);
        cursor();
    }

    // Redraws the cursor only if one of the runs repainted its cell. A cursor that moved, changed
    // shape or blinked therefore needs its old and new cells among the runs, as `Changes::take`
    // provides; otherwise the old picture of it stays.
    void runs(std::span<const CellRun> runs) const {
        bool under_cursor = false;
        for (const CellRun& r : runs) {
            if (r.y < 1 || r.y > dos::kRows) continue;
            run(r.y, r.x0, r.x1);
            under_cursor |= r.y == screen_.cur_y && r.x0 <= screen_.cur_x && screen_.cur_x < r.x1;
        }
        if (under_cursor) cursor();
    }

  private:
    void cursor() const {
        if (!phases_.cursor_on || !screen_.on_screen(screen_.cur_x, screen_.cur_y)) return;
        const CursorLines lines = cursor_lines(screen_.cursor_start, screen_.cursor_end, look_);
        // The cursor takes the cell's foreground colour straight from the attribute, so it stays
        // visible over text that is hidden by blink.
        const auto colour =
            static_cast<std::uint8_t>(screen_.at(screen_.cur_x, screen_.cur_y).attr & 0x0F);
        const auto cell_w = static_cast<std::size_t>(cell_.w);
        for (int line = 0; line < cell_.h; ++line) {
            const bool covered = lines.split ? line >= lines.first || line <= lines.last
                                             : line >= lines.first && line <= lines.last;
            if (!covered) continue;
            pixels_.fill(static_cast<std::size_t>(screen_.cur_x - 1) * cell_w,
                         static_cast<std::size_t>((screen_.cur_y - 1) * cell_.h + line), cell_.w,
                         colour);
        }
    }

    const dos::Screen& screen_;
    Phases phases_;
    Look look_;
    const Pixels& pixels_;
    CellSize cell_;
    std::span<const std::uint8_t> font_;
};

template <class Pixels>
void draw(const dos::Screen& screen, Phases phases, Look look, const Pixels& pixels) {
    Drawer<Pixels>(screen, phases, look, pixels).all();
}

} // namespace

// Time becomes a whole frame number, and each phase is on during even-numbered periods of that
// count. Flooring keeps this regular for negative times too: frame -1 falls in period -1, which is
// off.
Phases phases_at(dos::Millis ms, Look look) {
    const std::int64_t frame = floor_div(ms * frames_per_second(look), 1000);
    return {floor_div(frame, kCursorBlinkFrames) % 2 == 0,
            floor_div(frame, kTextBlinkFrames) % 2 == 0};
}

// Returns the first millisecond, later than `ms`, whose frame is a multiple of `period`; `period`
// is in frames and must be positive. Rounding up matters: at 70 frames a second and a period of 8,
// frame 8 begins at 114.28 ms, so the answer is 115, while 114 would still fall in frame 7.
dos::Millis next_phase_change(dos::Millis ms, Look look, int period) {
    const int fps = frames_per_second(look);
    const std::int64_t frame = floor_div(ms * fps, 1000);
    const std::int64_t next_frame = (floor_div(frame, period) + 1) * period;
    return ceil_div(next_frame * 1000, fps);
}

CursorLines vga_cursor_lines(std::uint8_t start, std::uint8_t end) {
    constexpr int kLast = 15; // the 16-line cell's last line
    // With any of the top three bits set in either value, no rescaling happens and the low five
    // bits are used as line numbers.
    if ((start & 0xE0) != 0 || (end & 0xE0) != 0) return {start & 0x1F, end & 0x1F};
    const int s = start, e = end;
    if (e < s) return e == 0 ? CursorLines{s, e} : CursorLines{e, kLast};
    // Shapes ending within the first four lines keep their lines unscaled.
    if (e <= 3) return {s, e};
    if (e - s > 2) return {s > 2 ? (kLast + 1) / 2 : s, kLast};
    return {kLast - 1 - (e - s), kLast - 1};
}

CursorLines cursor_lines(std::uint8_t start, std::uint8_t end, Look look) {
    // Bit 5 of the start value switches the cursor off, whatever the look.
    if ((start & 0x20) != 0) return {};
    if (look == Look::Vga) {
        CursorLines c = vga_cursor_lines(start, end);
        // Unscaled values can reach 31, past the 16-line cell.
        c.last = std::min(c.last, 15);
        return c;
    }
    const int s = start & 0x1F, e = end & 0x1F;
    if (s <= e) return {s, std::min(e, 7)};
    if (s > 7) return {0, e, false}; // only the wrapped part, 0..end, reaches the cell
    return {s, e, true};
}

FrameSize frame_size(const dos::Screen& screen, Look look) {
    const CellSize cell = cell_size(look);
    return {screen.cols() * cell.w, dos::kRows * cell.h};
}

void render(const dos::Screen& screen, Phases phases, Frame& frame, Look look) {
    const FrameSize size = frame_size(screen, look);
    frame.width = size.width;
    frame.height = size.height;
    // Old contents need no clearing, since drawing every cell covers every pixel. The resize must
    // come before `data()` is taken, as it may move the storage.
    frame.pixels.resize(static_cast<std::size_t>(size.width) *
                        static_cast<std::size_t>(size.height));
    draw(screen, phases, look,
         IndexPixels{frame.pixels.data(), static_cast<std::size_t>(size.width)});
}

void render_words(const dos::Screen& screen, Phases phases, Look look, std::span<std::uint32_t> out,
                  const std::array<std::uint32_t, 16>& colours) {
    const FrameSize size = frame_size(screen, look);
    // A buffer that is too small is left untouched, with no report to the caller. A larger one is
    // filled from its start, rows packed at the frame's width without padding.
    if (out.size() < static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height))
        return;
    draw(screen, phases, look,
         WordPixels{out.data(), static_cast<std::size_t>(size.width), colours.data()});
}

Frame render(const dos::Screen& screen, Phases phases, Look look) {
    Frame frame;
    render(screen, phases, frame, look);
    return frame;
}

void render_cells(const dos::Screen& screen, Phases phases, Frame& frame, Look look,
                  std::span<const CellRun> runs) {
    const FrameSize size = frame_size(screen, look);
    // A frame of another size cannot hold the earlier picture that the runs update, so the whole
    // screen is drawn instead. Only the size is checked: a frame of the right size must already
    // show the previous state outside the runs.
    if (frame.width != size.width || frame.height != size.height ||
        frame.pixels.size() !=
            static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height)) {
        render(screen, phases, frame, look);
        return;
    }
    // A named object, because the drawer keeps a reference to it.
    const IndexPixels pixels{frame.pixels.data(), static_cast<std::size_t>(size.width)};
    Drawer<IndexPixels>(screen, phases, look, pixels).runs(runs);
}

void render_words_cells(const dos::Screen& screen, Phases phases, Look look,
                        std::span<std::uint32_t> out, const std::array<std::uint32_t, 16>& colours,
                        std::span<const CellRun> runs) {
    // Unlike `render_cells`, this has no fallback to a full redraw: `out` must already hold the
    // previous picture, drawn with the same look and colours.
    const FrameSize size = frame_size(screen, look);
    if (out.size() < static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height))
        return;
    const WordPixels pixels{out.data(), static_cast<std::size_t>(size.width), colours.data()};
    Drawer<WordPixels>(screen, phases, look, pixels).runs(runs);
}

// ---- what changed -------------------------------------------------------------------------------

namespace {

// Where the cursor is drawn, if it is: its cell and its shape.
struct CursorDrawn {
    bool shown = false;
    int x = 0, y = 0;
    std::uint8_t start = 0, end = 0;
    bool operator==(const CursorDrawn&) const = default;
};

CursorDrawn cursor_drawn(const dos::Screen& s, Phases phases) {
    // Every undrawn cursor yields the same default value, so moving or reshaping a hidden cursor
    // does not count as a change.
    if (!phases.cursor_on || !s.cursor_visible() || !s.on_screen(s.cur_x, s.cur_y)) return {};
    return {true, s.cur_x, s.cur_y, s.cursor_start, s.cursor_end};
}

} // namespace

// Returns at most one run per row, from top to bottom, spanning the leftmost to the rightmost
// changed column, so unchanged cells between them are included. The result refers to a member that
// the next call overwrites. Each call also makes `now` the new baseline, so its runs must be drawn
// or those changes are lost.
const std::vector<CellRun>& Changes::take(const dos::Screen& now, Phases phases) {
    runs_.clear();
    const int cols = now.cols();
    // Without a snapshot, or after a mode change, there is nothing to compare cell by cell, so
    // every row is reported in full.
    whole_ = !drawn_ || drawn_->mode != now.mode;
    if (whole_) {
        for (int y = 1; y <= dos::kRows; ++y) runs_.push_back({y, 1, cols + 1});
        drawn_ = now;
        phases_ = phases;
        return runs_;
    }
    // This refers to the stored snapshot itself, which is why the snapshot is updated only after
    // the loop.
    const dos::Screen& was = *drawn_;
    const bool blink_turned = phases.blink_on != phases_.blink_on;
    const CursorDrawn cursor_was = cursor_drawn(was, phases_),
                      cursor_now = cursor_drawn(now, phases);
    const bool cursor_changed = !(cursor_was == cursor_now);
    for (int y = 1; y <= dos::kRows; ++y) {
        int x0 = cols + 1, x1 = 0; // the changed columns, x0 to x1 - 1
        const auto take_in = [&](int x) {
            x0 = std::min(x0, x);
            x1 = std::max(x1, x + 1);
        };
        if (now.written_since(was, y)) {
            const dos::Cell* a = &was.at(1, y);
            const dos::Cell* b = &now.at(1, y);
            int first = 0, last = cols - 1;
            while (first < cols && a[first] == b[first]) ++first;
            // A differing cell exists here, so the backward scan needs no bound: it stops at
            // `first` at the latest.
            if (first < cols) {
                while (a[last] == b[last]) --last;
                take_in(first + 1);
                take_in(last + 1);
            }
        }
        // Cells that blink now change their look with the phase even if their contents did not.
        // Cells that have just stopped blinking differ in attribute and belong to the comparison
        // of contents.
        if (blink_turned) {
            const dos::Cell* b = &now.at(1, y);
            int first = 0, last = cols - 1;
            while (first < cols && (b[first].attr & 0x80) == 0) ++first;
            if (first < cols) {
                while ((b[last].attr & 0x80) == 0) --last;
                take_in(first + 1);
                take_in(last + 1);
            }
        }
        if (cursor_changed) {
            // The old cell must be repainted to erase the cursor, and the new one to show it.
            if (cursor_was.shown && cursor_was.y == y) take_in(cursor_was.x);
            if (cursor_now.shown && cursor_now.y == y) take_in(cursor_now.x);
        }
        // If nothing was taken in, `x0` is still cols + 1 and `x1` 0, so the row yields no run.
        if (x0 < x1) runs_.push_back({y, x0, x1});
    }
    drawn_->assign_from(now);
    phases_ = phases;
    return runs_;
}

// Turns columns and rows counted from 1 into pixels counted from 0, with the right and bottom
// edges exclusive. With 9 x 16 cells, row 2, columns 1 up to but not including 4, gives x 0 to 27
// and y 16 to 32.
PixelBox pixel_box(const CellRun& run, Look look) {
    const CellSize cell = cell_size(look);
    if (run.x0 >= run.x1) return {};
    return {(run.x0 - 1) * cell.w, (run.y - 1) * cell.h, (run.x1 - 1) * cell.w, run.y * cell.h};
}

PixelBox bounding_box(std::span<const CellRun> runs, Look look) {
    PixelBox out;
    // Tells the first real box from the default one, which would otherwise join the union and
    // stretch it. Empty runs are skipped for the same reason, and with no real box the default is
    // returned.
    bool any = false;
    for (const CellRun& r : runs) {
        const PixelBox b = pixel_box(r, look);
        if (b.x0 >= b.x1) continue;
        out = any ? PixelBox{std::min(out.x0, b.x0), std::min(out.y0, b.y0), std::max(out.x1, b.x1),
                             std::max(out.y1, b.y1)}
                  : b;
        any = true;
    }
    return out;
}

} // namespace pixel
