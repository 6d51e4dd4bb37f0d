// Fuzzing the terminal frame writer: any sequence of screen changes (cells, runs, areas, the
// cursor, the mode, a terminal that may show anything, a resize), written frame by frame and
// decoded by a terminal emulator, leaves the terminal showing exactly the model, with the
// 40-column screens as pairs of columns or on double-width lines, every line in its width.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "caps_fixtures.h"
#include "emulator.h"
#include "picture.h"
#include "term/frame_writer.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// The input, byte by byte; zeros once it runs out.
struct Bytes {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    int next(int n) { return pos < size ? data[pos++] % n : 0; }
    bool more() const { return pos < size; }
};

void expect_shown(const term_test::Emulator& term, const dos::Screen& screen, bool ascii,
                  int colors, bool wide_lines) {
    auto want = term_test::picture(screen, term.width(), term.height(), ascii, colors, wide_lines);
    for (int row = 0; row < term.height(); ++row) {
        check(term.line_double(row) ==
              term_test::line_double(screen, term.width(), term.height(), wide_lines, row));
        for (int col = 0; col < term.width(); ++col)
            check(term.cell(row, col) == want[static_cast<std::size_t>(row * term.width() + col)]);
    }
    bool fits = term.width() >= dos::kMaxCols && term.height() >= dos::kRows;
    if (!fits || !screen.cursor_visible()) return;
    int x = std::clamp(screen.cur_x, 1, screen.cols());
    int y = std::clamp(screen.cur_y, 1, dos::kRows);
    int row = (term.height() - dos::kRows) / 2 + y - 1;
    bool doubled = term.line_double(row);
    int scale = screen.cols() == 40 && !doubled ? 2 : 1;
    int left = doubled ? (term.width() / 2 - 40) / 2 : (term.width() - dos::kMaxCols) / 2;
    check(term.cursor_row() == row);
    check(term.cursor_col() == left + (x - 1) * scale);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in{data, size};
    const int kind = in.next(4);
    const terminfo::Caps caps = kind == 0   ? term_test::xterm_256color()
                                : kind == 1 ? term_test::xterm_8()
                                : kind == 2 ? term_test::wraps_at_once()
                                            : term_test::plain();
    const bool ascii = in.next(4) == 0;
    int width = 80 + in.next(24), height = 25 + in.next(8);
    const bool wide_lines = in.next(2) == 0;
    term::FrameWriter writer(caps, ascii);
    term_test::Emulator term(width, height);
    writer.resize(width, height);
    writer.set_wide_lines(wide_lines);
    dos::Screen s;
    s.mode = in.next(2) ? dos::Mode::C40 : dos::Mode::C80;
    for (int frame = 0; frame < 64 && in.more(); ++frame) {
        const int cols = s.cols();
        switch (in.next(8)) {
        case 0:
        case 1:
        case 2: // a few cells
            for (int n = 1 + in.next(4); n > 0; --n)
                s.at(1 + in.next(cols), 1 + in.next(dos::kRows)) =
                    dos::Cell{static_cast<std::uint8_t>(in.next(256)),
                              static_cast<std::uint8_t>(in.next(256))};
            break;
        case 3: { // a run of one colour
            int x = 1 + in.next(cols), y = 1 + in.next(dos::kRows);
            auto attr = static_cast<std::uint8_t>(in.next(256));
            for (int n = in.next(40); n > 0 && x <= cols; --n, ++x)
                s.at(x, y) = dos::Cell{static_cast<std::uint8_t>(in.next(256)), attr};
            break;
        }
        case 4: // the cursor and its shape
            s.cursor_start = static_cast<std::uint8_t>(in.next(2) ? 0x20 : in.next(8));
            s.cur_x = 1 + in.next(cols);
            s.cur_y = 1 + in.next(dos::kRows);
            break;
        case 5:
            s.mode = s.mode == dos::Mode::C40 ? dos::Mode::C80 : dos::Mode::C40;
            break;
        case 6: // after a resume the terminal may show anything
            writer.invalidate();
            term.feed("\x1b[H\x1b[2Jjunk\x1b[41m");
            break;
        default: // a resize, now and then smaller than the PC screen
            width = 60 + in.next(50);
            height = 20 + in.next(12);
            term.resize(width, height);
            writer.resize(width, height);
            break;
        }
        term.feed(writer.frame(s));
        expect_shown(term, s, ascii, writer.colors(), wide_lines);
    }
    return 0;
}
