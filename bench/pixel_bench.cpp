// How fast the pixel renderer draws a whole frame of text (40 and 80 columns) in each look, the
// VGA's 9 x 16 cells beside the colour card's 8 x 8, and how fast the PNG encoder writes one.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "dos/screen.h"
#include "pixel/palette.h"
#include "pixel/png.h"
#include "pixel/render.h"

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

} // namespace
