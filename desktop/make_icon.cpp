// Draws the desktop icon from the game's own 8x8 font: the creature (the filled smiley, code 2)
// and a heart (code 3) on the black of the PC's screen, as an SVG and as PNGs of given sizes.
//   make_icon OUTDIR SIZE...   writes OUTDIR/mudlex.svg and OUTDIR/SIZExSIZE/mudlex.png
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dos/font8x8.h"
#include "pixel/palette.h"
#include "pixel/png.h"

namespace {

// The picture on a grid of 16 x 16 cells: each a pixel of the font.
constexpr int kGrid = 16;
constexpr std::uint8_t kBackground = 0; // black
constexpr std::uint8_t kSmiley = 14;    // yellow
constexpr std::uint8_t kHeart = 12;     // light red

struct Placed {
    std::uint8_t code;   // the glyph
    int x, y;            // its top-left cell on the grid
    std::uint8_t colour; // a text colour
};
// The smiley up and left, the heart below it to the right, apart by a cell.
constexpr Placed kGlyphs[] = {{2, 1, 1, kSmiley}, {3, 8, 9, kHeart}};

// The grid: a colour number per cell.
std::vector<std::uint8_t> grid() {
    std::vector<std::uint8_t> g(kGrid * kGrid, kBackground);
    const auto font = dos::font8x8_full();
    for (const Placed& p : kGlyphs)
        for (int row = 0; row < 8; ++row)
            for (int col = 0; col < 8; ++col)
                if (font[p.code * 8u + static_cast<unsigned>(row)] & (0x80 >> col))
                    g[static_cast<std::size_t>((p.y + row) * kGrid + p.x + col)] = p.colour;
    return g;
}

std::string hex(std::uint8_t colour) {
    const pixel::Rgb c = pixel::kPalette[colour];
    char out[8];
    std::snprintf(out, sizeof out, "#%02x%02x%02x", c.r, c.g, c.b);
    return out;
}

// A group per colour, a unit square per lit cell: crisp at any size.
std::string svg(const std::vector<std::uint8_t>& g) {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
                    "viewBox=\"0 0 16 16\" shape-rendering=\"crispEdges\">\n"
                    "  <rect width=\"16\" height=\"16\" fill=\"" +
                    hex(kBackground) + "\"/>\n";
    for (std::uint8_t colour : {kSmiley, kHeart}) {
        s += "  <g fill=\"" + hex(colour) + "\">\n";
        for (int y = 0; y < kGrid; ++y)
            for (int x = 0; x < kGrid; ++x)
                if (g[static_cast<std::size_t>(y * kGrid + x)] == colour)
                    s += "    <rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
                         "\" width=\"1\" height=\"1\"/>\n";
        s += "  </g>\n";
    }
    return s + "</svg>\n";
}

// The grid at `size` pixels: every cell the same whole number of pixels, the picture centred
// on the background where the size is not a multiple of the grid.
std::vector<std::uint8_t> png(const std::vector<std::uint8_t>& g, int size) {
    const int cell = size / kGrid;
    const int margin = (size - cell * kGrid) / 2;
    std::vector<std::uint8_t> px(static_cast<std::size_t>(size * size), kBackground);
    for (int y = 0; y < kGrid * cell; ++y)
        for (int x = 0; x < kGrid * cell; ++x)
            px[static_cast<std::size_t>((margin + y) * size + margin + x)] =
                g[static_cast<std::size_t>((y / cell) * kGrid + x / cell)];
    return pixel::encode_png(size, size, px, pixel::kPalette);
}

bool write(const std::filesystem::path& path, const void* data, std::size_t size) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out) std::fprintf(stderr, "make_icon: cannot write %s\n", path.c_str());
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_icon OUTDIR [SIZE...]\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    const auto g = grid();
    const std::string picture = svg(g);
    if (!write(dir / "mudlex.svg", picture.data(), picture.size())) return 1;
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size < kGrid) {
            std::fprintf(stderr, "make_icon: a size of at least %d, not %s\n", kGrid, argv[i]);
            return 2;
        }
        const auto bytes = png(g, size);
        const std::string name = std::to_string(size) + "x" + std::to_string(size);
        if (bytes.empty() || !write(dir / name / "mudlex.png", bytes.data(), bytes.size()))
            return 1;
    }
    return 0;
}
