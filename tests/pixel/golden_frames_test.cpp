// Golden frames: the renderer's pictures of whole screens, kept as indexed PNG files in
// tests/golden/frames/<name>.png and compared with a fresh rendering pixel for pixel.
//
// After a deliberate change to the font, the palette or the renderer, regenerate them with
//     MUDLEX_REGENERATE_GOLDEN=1 build/tests/pixel/pixel_test --gtest_filter='*GoldenFrame*'
// (any build directory will do; the variable is the one that regenerates the golden screens) and
// look at every PNG that changed before committing it. Only files whose pixels differ are
// rewritten. A frame that does not match is also written to the test's temporary directory as
// <name>.actual.png, for a look.
//
// A new frame is one line in golden_frames(): its name, the blink phases it is drawn in, and a
// function that builds the screen; each is kept in both looks, as vga_<name> and cga_<name>.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "dos/console.h"
#include "dos/virtual_host.h"
#include "frame_golden.h"
#include "kit/kit.h"
#include "pixel/palette.h"
#include "pixel/png.h"
#include "pixel/render.h"

namespace {

using pixel::Phases;

// ---------------------------------------------------------------- screens

// A console on a virtual host, for building a screen with the game's own tools.
struct Desk {
    dos::VirtualHost host;
    dos::Console con{host};
    kit::Kit kit{con};

    void put(int x, int y, int code) {
        con.gotoxy(x, y);
        con.put_console(static_cast<std::uint8_t>(code));
    }
    void text(int x, int y, const std::string& s) {
        con.gotoxy(x, y);
        con.cprintf(s);
    }
    void cursor_shape(int start, int end) {
        dos::Regs r;
        r.ah = 1;
        r.ch = static_cast<std::uint8_t>(start);
        r.cl = static_cast<std::uint8_t>(end);
        con.int86(0x10, r, r);
    }
};

// The 40-column field as the game draws it: a double frame, the field shaded with 177, the
// creature, a heart and the status line, the cursor an underline after the score.
dos::Screen field_40() {
    Desk d;
    d.con.textmode(1);
    d.con.textcolor(3);
    d.con.clrscr();
    d.con.textcolor(11);
    d.kit.box2(2, 2, 39, 23);
    d.kit.fill(177, 2, 2, 39, 23, 0, 0);
    d.con.textcolor(14);
    d.put(20, 12, 2);
    d.con.textcolor(12);
    d.put(9, 6, 3);
    d.put(33, 19, 3);
    d.con.textcolor(15);
    d.text(2, 25, "Score: 120");
    d.con.gotoxy(13, 25);
    return d.con.screen();
}

// Every foreground on black, blinking and not, every background behind two foregrounds, and
// a full-block cursor.
dos::Screen colours_80() {
    Desk d;
    d.con.textcolor(15);
    d.text(2, 1, "The sixteen text colours");
    for (int c = 0; c < 16; ++c) {
        d.con.textcolor(c == 0 ? 7 : c);
        d.text(2, 3 + c, (c < 10 ? " " : "") + std::to_string(c));
        d.con.textcolor(c);
        d.text(6, 3 + c, "Colour \x01\x03\xB1\xDB");
        d.con.textcolor(c | 0x80);
        d.text(20, 3 + c, "Blinking \x02\x03");
    }
    // Backgrounds have no console call; paint them into the finished screen.
    dos::Screen s = d.con.screen();
    for (int bg = 0; bg < 8; ++bg) {
        for (int row = 0; row < 16; ++row) {
            const int fg = row;
            for (int i = 0; i < 5; ++i) {
                dos::Cell& cell = s.at(34 + bg * 6 + i, 3 + row);
                cell.ch = static_cast<std::uint8_t>(i == 0 || i == 4 ? ' ' : "Ab\xB0"[i - 1]);
                cell.attr = static_cast<std::uint8_t>(bg << 4 | fg | (row >= 12 ? 0x80 : 0));
            }
        }
    }
    s.cursor_start = 0;
    s.cursor_end = 7;
    s.cur_x = 8;
    s.cur_y = 21;
    return s;
}

struct GridChars {
    int tl, t, tr, l, c, r, bl, b, br, h, v;
};

void grid(Desk& d, int x, int y, const GridChars& g) {
    const int rows[5][5] = {{g.tl, g.h, g.t, g.h, g.tr},
                            {g.v, ' ', g.v, ' ', g.v},
                            {g.l, g.h, g.c, g.h, g.r},
                            {g.v, ' ', g.v, ' ', g.v},
                            {g.bl, g.h, g.b, g.h, g.br}};
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i) d.put(x + i, y + j, rows[j][i]);
}

// All 256 glyphs in a 16 x 16 table, then the kit's five frames, every box piece joined into
// grids, and patches of the shades and blocks, so that joins and tiling show.
dos::Screen glyphs_80() {
    Desk d;
    d.con.textcolor(10);
    d.kit.box1(40, 3, 46, 6);
    d.kit.box2(50, 3, 56, 6);
    d.kit.box3(60, 3, 66, 6);
    d.kit.box4(70, 3, 76, 6);
    d.con.textcolor(14);
    d.kit.boxw(41, 10, 45, 12);
    d.con.textcolor(11);
    grid(d, 51, 9, {218, 194, 191, 195, 197, 180, 192, 193, 217, 196, 179});
    grid(d, 58, 9, {201, 203, 187, 204, 206, 185, 200, 202, 188, 205, 186});
    grid(d, 65, 9, {213, 209, 184, 198, 216, 181, 212, 207, 190, 205, 179});
    grid(d, 72, 9, {214, 210, 183, 199, 215, 182, 211, 208, 189, 196, 186});
    d.con.textcolor(13);
    const int patches[] = {176, 177, 178, 219, 220, 221, 222, 223};
    for (int k = 0; k < 8; ++k)
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 4; ++i) d.put(40 + k * 5 + i, 16 + j, patches[k]);
    d.con.textcolor(15);
    d.text(3, 21,
           "Caf\x82 cr\x8Ame br\x81l\x82\x65, \xE0\xE1\xE2\xE3 \xE4\xE5 \xF1\xFB\xF2\xF3, 5\xF8 "
           "\xAB\xAE\xAF\xBB");
    d.con.gotoxy(3, 22);
    // Console output acts on control codes instead of drawing them: put the table straight in.
    dos::Screen s = d.con.screen();
    for (int code = 0; code < 256; ++code) {
        s.at(3 + code % 16 * 2, 3 + code / 16) = {static_cast<std::uint8_t>(code), 0x07};
    }
    return s;
}

// ---------------------------------------------------------------- the table

struct GoldenFrame {
    std::string name; // the file tests/golden/frames/<name>.png
    pixel::Look look;
    Phases phases;
    std::function<dos::Screen()> screen;
};

// Test names and failure messages show a frame by its name.
void PrintTo(const GoldenFrame& g, std::ostream* os) {
    *os << g.name;
}

const std::vector<GoldenFrame>& golden_frames() {
    struct Screen {
        std::string name;
        Phases phases;
        std::function<dos::Screen()> screen;
    };
    static const std::vector<GoldenFrame> frames = [] {
        const Screen screens[] = {
            {"c40_field", {true, true}, field_40},
            {"c80_colours_on", {true, true}, colours_80},
            {"c80_colours_off", {false, false}, colours_80},
            {"c80_glyphs", {true, true}, glyphs_80},
        };
        std::vector<GoldenFrame> all;
        for (const auto& [prefix, look] :
             {std::pair{"vga_", pixel::Look::Vga}, std::pair{"cga_", pixel::Look::Cga}}) {
            for (const Screen& s : screens)
                all.push_back({prefix + s.name, look, s.phases, s.screen});
        }
        return all;
    }();
    return frames;
}

// ---------------------------------------------------------------- comparison

const std::filesystem::path kGoldenDir = MUDLEX_GOLDEN_FRAMES;

class GoldenFrameTest : public ::testing::TestWithParam<GoldenFrame> {};

TEST_P(GoldenFrameTest, MatchesItsPng) {
    const GoldenFrame& g = GetParam();
    const pixel::Frame frame = pixel::render(g.screen(), g.phases, g.look);
    pixel_test::expect_golden_frame(frame, kGoldenDir / (g.name + ".png"));
}

INSTANTIATE_TEST_SUITE_P(All, GoldenFrameTest, ::testing::ValuesIn(golden_frames()),
                         [](const auto& param_info) { return param_info.param.name; });

// A golden file left behind by a renamed or removed frame would never be checked again.
TEST(GoldenFrames, EveryStoredFrameIsInTheTable) {
    std::set<std::string> names;
    for (const GoldenFrame& g : golden_frames()) names.insert(g.name + ".png");
    pixel_test::expect_only_these_frames(kGoldenDir, names);
}

} // namespace
