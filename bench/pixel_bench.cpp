// How fast the pixel renderer draws a whole frame of text (40 and 80 columns) in each look, the
// VGA's 9 x 16 cells beside the colour card's 8 x 8, and how fast the PNG encoder writes one; and
// a move as the window draws it into a 1067 x 800 window (the screen's marks, the changed cells
// drawn again and scaled), beside the whole frame drawn, compared and scaled where it changed
// (the window's way before the marks), and beside the floor: two known cells drawn and scaled.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "dos/console.h"
#include "dos/screen.h"
#include "dos/virtual_host.h"
#include "pixel/display.h"
#include "pixel/palette.h"
#include "pixel/png.h"
#include "pixel/render.h"
#include "window/scaler.h"

namespace {

// Every cell filled, glyphs and colours varied so that no row repeats the one above, the
// cursor a full block.
dos::Screen busy_screen(dos::Mode mode) {
    dos::Screen s;
    s.mode = mode;
    for (int y = 1; y <= dos::kRows; ++y) {
        for (int x = 1; x <= s.cols(); ++x) {
            s.at(x, y) = {static_cast<std::uint8_t>(x * 7 + y * 13),
                          static_cast<std::uint8_t>((x + y * 3) & 0xFF)};
        }
    }
    s.cur_x = 10;
    s.cur_y = 10;
    s.cursor_start = 0;
    s.cursor_end = 7;
    return s;
}

// Arguments: the columns (40 or 80) and the look (0 VGA, 1 CGA).
void BM_RenderFrame(benchmark::State& state) {
    const dos::Screen screen = busy_screen(state.range(0) == 40 ? dos::Mode::C40 : dos::Mode::C80);
    const pixel::Look look = state.range(1) == 0 ? pixel::Look::Vga : pixel::Look::Cga;
    pixel::Frame frame;
    for (auto _ : state) {
        pixel::render(screen, {true, false}, frame, look);
        benchmark::DoNotOptimize(frame.pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.pixels.size()));
}
BENCHMARK(BM_RenderFrame)->ArgsProduct({{40, 80}, {0, 1}})->ArgNames({"columns", "cga"});

void BM_EncodePng(benchmark::State& state) {
    const pixel::Look look = state.range(0) == 0 ? pixel::Look::Vga : pixel::Look::Cga;
    const pixel::Frame frame = pixel::render(busy_screen(dos::Mode::C80), {true, true}, look);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto png =
            pixel::encode_png(frame.width, frame.height, frame.pixels, pixel::kPalette);
        bytes = png.size();
        benchmark::DoNotOptimize(png.data());
    }
    state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodePng)->Arg(0)->Arg(1)->ArgName("cga");

// ---- a move in the window -----------------------------------------------------------------

// A console with a busy 40-column screen (the field), a player's smiley that steps right and
// back along a row, and the window's scaler and pixels for 1067 x 800.
struct Move {
    dos::VirtualHost host;
    dos::Console con{host};
    window::Scaler scaler;
    std::vector<std::uint32_t> window = std::vector<std::uint32_t>(1067 * 800);
    std::array<std::uint32_t, 16> colours{};
    int x = 10;
    int dir = 1;

    explicit Move(pixel::Look look) {
        con.textmode(1);
        for (int y = 1; y <= dos::kRows; ++y) {
            con.gotoxy(1, y);
            con.textcolor(y % 15 + 1);
            for (int c = 1; c < (y == dos::kRows ? 40 : 41); ++c)
                con.put_console(static_cast<std::uint8_t>(176 + (c + y) % 3));
        }
        const pixel::FrameSize size = pixel::frame_size(con.screen(), look);
        scaler.set_layout(1067, 800, pixel::display_rect(1067, 800), size.width, size.height);
        for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = 0xFF000000u | (i * 0x111111u);
    }
    // The smiley one cell on, the cursor after it.
    void step() {
        if (x + dir < 2 || x + dir > 38) dir = -dir;
        con.gotoxy(x, 12);
        con.put_console(' ');
        x += dir;
        con.gotoxy(x, 12);
        con.put_console(2);
        con.gotoxy(x, 12);
    }
};

void BM_MoveWholeFrame(benchmark::State& state) {
    const pixel::Look look = state.range(0) == 0 ? pixel::Look::Vga : pixel::Look::Cga;
    Move m(look);
    pixel::Frame shown = pixel::render(m.con.screen(), {true, true}, look), next;
    for (auto _ : state) {
        m.step();
        pixel::render(m.con.screen(), {true, true}, next, look);
        for (const window::FrameBox& box : window::changed_boxes(shown, next))
            m.scaler.draw(next, box, m.colours, m.window.data(), 1067);
        std::swap(shown, next);
        benchmark::DoNotOptimize(m.window.data());
    }
}
BENCHMARK(BM_MoveWholeFrame)->Arg(0)->Arg(1)->ArgName("cga");

void BM_MoveMarkedCells(benchmark::State& state) {
    const pixel::Look look = state.range(0) == 0 ? pixel::Look::Vga : pixel::Look::Cga;
    Move m(look);
    pixel::Changes changes;
    pixel::Frame shown;
    pixel::render(m.con.screen(), {true, true}, shown, look);
    changes.take(m.con.screen(), {true, true});
    for (auto _ : state) {
        m.step();
        const auto& runs = changes.take(m.con.screen(), {true, true});
        pixel::render_cells(m.con.screen(), {true, true}, shown, look, runs);
        for (const pixel::CellRun& r : runs) {
            const pixel::PixelBox b = pixel::pixel_box(r, look);
            m.scaler.draw(shown, {b.x0, b.y0, b.x1, b.y1}, m.colours, m.window.data(), 1067);
        }
        benchmark::DoNotOptimize(m.window.data());
    }
}
BENCHMARK(BM_MoveMarkedCells)->Arg(0)->Arg(1)->ArgName("cga");

// The floor: the two cells a move changes, known without looking, drawn and scaled.
void BM_MoveTwoKnownCells(benchmark::State& state) {
    const pixel::Look look = state.range(0) == 0 ? pixel::Look::Vga : pixel::Look::Cga;
    Move m(look);
    pixel::Frame shown = pixel::render(m.con.screen(), {true, true}, look);
    for (auto _ : state) {
        const int from = m.x;
        m.step();
        const pixel::CellRun run{12, std::min(from, m.x), std::max(from, m.x) + 1};
        pixel::render_cells(m.con.screen(), {true, true}, shown, look, {&run, 1});
        const pixel::PixelBox b = pixel::pixel_box(run, look);
        m.scaler.draw(shown, {b.x0, b.y0, b.x1, b.y1}, m.colours, m.window.data(), 1067);
        benchmark::DoNotOptimize(m.window.data());
    }
}
BENCHMARK(BM_MoveTwoKnownCells)->Arg(0)->Arg(1)->ArgName("cga");

} // namespace
