// The frame writer's bytes decoded by a terminal emulator: after every frame the terminal shows
// exactly the model's screen (glyphs, colours, attributes, the cursor), for the changes a game
// makes and for long runs of random ones, on terminals of several kinds and sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "caps_fixtures.h"
#include "emulator.h"
#include "picture.h"
#include "term/frame_writer.h"
#include "term/render.h"

namespace {

using term::TermCell;
using term_test::Emulator;
using term_test::picture;

std::string describe(const TermCell& c) {
    std::ostringstream out;
    out << "U+" << std::hex << static_cast<unsigned>(c.glyph) << std::dec << " fg " << c.style.fg
        << " bg " << c.style.bg << (c.style.bold ? " bold" : "") << (c.style.blink ? " blink" : "")
        << (c.style.reverse ? " reverse" : "");
    return out.str();
}

// The emulator shows `screen`, and the cursor as the model has it (a cursor that the terminal
// cannot hide stays visible).
testing::AssertionResult shows(const Emulator& term, const dos::Screen& screen, bool ascii,
                               int colors, bool can_hide = true, bool wide_lines = false) {
    std::vector<TermCell> want =
        picture(screen, term.width(), term.height(), ascii, colors, wide_lines);
    std::ostringstream diffs;
    int wrong = 0;
    for (int row = 0; row < term.height(); ++row) {
        bool doubled = term_test::line_double(screen, term.width(), term.height(), wide_lines, row);
        if (term.line_double(row) != doubled)
            return testing::AssertionFailure() << "row " << row << " double width "
                                               << term.line_double(row) << ", want " << doubled;
        for (int col = 0; col < term.width(); ++col) {
            TermCell have = term.cell(row, col);
            const TermCell& expected = want[static_cast<std::size_t>(row * term.width() + col)];
            if (have == expected) continue;
            if (++wrong <= 5)
                diffs << "\n  row " << row << " col " << col << ": " << describe(have) << ", want "
                      << describe(expected);
        }
    }
    if (wrong > 0) return testing::AssertionFailure() << wrong << " cells differ" << diffs.str();
    bool visible = term_test::fits(term.width(), term.height()) && screen.cursor_visible();
    if (term.cursor_visible() != (visible || !can_hide))
        return testing::AssertionFailure() << "cursor visible: " << term.cursor_visible();
    if (visible) {
        // A cursor off the model's screen shows at its nearest cell.
        int x = std::clamp(screen.cur_x, 1, screen.cols());
        int y = std::clamp(screen.cur_y, 1, dos::kRows);
        int gone = term_test::gone_row(screen, term.height());
        if (y == gone)
            return testing::AssertionFailure() << "the cursor's row " << y << " not shown";
        int row = term_test::top_row(term.height()) + (gone != 0 && y > gone ? y - 2 : y - 1);
        bool doubled = term_test::line_double(screen, term.width(), term.height(), wide_lines, row);
        int scale = screen.cols() == 40 && !doubled ? 2 : 1;
        int left = doubled ? (term.width() / 2 - 40) / 2 : (term.width() - dos::kMaxCols) / 2;
        int col = left + (x - 1) * scale;
        if (term.cursor_row() != row || term.cursor_col() != col)
            return testing::AssertionFailure()
                   << "cursor at " << term.cursor_row() << "," << term.cursor_col() << ", want "
                   << row << "," << col;
    }
    return testing::AssertionSuccess();
}

// ---- screens --------------------------------------------------------------------------------

constexpr std::uint8_t kShade = 177, kSmiley = 2, kHeart = 3;

void fill(dos::Screen& s, int x1, int y1, int x2, int y2, std::uint8_t ch, std::uint8_t attr) {
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) s.at(x, y) = dos::Cell{ch, attr};
}

void text(dos::Screen& s, int x, int y, std::string_view str, std::uint8_t attr) {
    for (char c : str) s.at(x++, y) = dos::Cell{static_cast<std::uint8_t>(c), attr};
}

// A 40-column playfield: a single frame, the shaded field, the creature, a heart and the
// status line in its colours.
dos::Screen playfield() {
    dos::Screen s;
    s.mode = dos::Mode::C40;
    s.cursor_start = 0x20; // hidden
    fill(s, 1, 1, 40, 25, ' ', 0x07);
    s.at(1, 1).ch = 218;
    s.at(40, 1).ch = 191;
    s.at(1, 24).ch = 192;
    s.at(40, 24).ch = 217;
    fill(s, 2, 1, 39, 1, 196, 0x07);
    fill(s, 2, 24, 39, 24, 196, 0x07);
    fill(s, 1, 2, 1, 23, 179, 0x07);
    fill(s, 40, 2, 40, 23, 179, 0x07);
    fill(s, 2, 2, 39, 23, kShade, 0x03);
    s.at(20, 12).ch = kSmiley;
    s.at(31, 7) = dos::Cell{kHeart, 0x0F};
    text(s, 2, 25, "Space bar:", 0x09);
    text(s, 12, 25, "New game", 0x0B);
    text(s, 21, 25, "SCORE:  0", 0x09);
    text(s, 32, 25, "Esc:", 0x09);
    text(s, 36, 25, "Quit", 0x0B);
    return s;
}

// The game's move: the cell left blank, the creature drawn in the next one.
void step(dos::Screen& s, int& x, int& y, int dx, int dy) {
    s.at(x, y).ch = ' ';
    x += dx;
    y += dy;
    s.at(x, y).ch = kSmiley;
}

// ---- the changes a game makes ---------------------------------------------------------------

struct Terminal {
    const char* name;
    terminfo::Caps caps;
    int width, height;
    bool ascii;
    bool wide_lines = false; // 40-column screens on double-width lines
};

void PrintTo(const Terminal& t, std::ostream* os) {
    *os << t.name;
}

class GameFrames : public testing::TestWithParam<Terminal> {};

TEST_P(GameFrames, EveryFrameLeavesTheModelsScreen) {
    const Terminal& t = GetParam();
    term::FrameWriter writer(t.caps, t.ascii);
    Emulator term(t.width, t.height);
    writer.resize(t.width, t.height);
    writer.set_wide_lines(t.wide_lines);
    int colors = writer.colors();
    bool can_hide = !t.caps.civis.empty();
    dos::Screen s = playfield();
    int x = 20, y = 12;

    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"full repaint", [] {}},
        {"move along a row", [&] { step(s, x, y, 1, 0); }},
        {"move back along a row", [&] { step(s, x, y, -1, 0); }},
        {"move between rows", [&] { step(s, x, y, 0, 1); }},
        {"move up a row", [&] { step(s, x, y, 0, -1); }},
        {"move to the last field column", [&] { step(s, x, y, 39 - x, 0); }},
        {"score and a new heart",
         [&] {
             text(s, 27, 25, "10", 0x09);
             s.at(31, 7) = dos::Cell{kShade, 0x03};
             s.at(3, 20) = dos::Cell{kHeart, 0x0F};
         }},
        {"colour change",
         [&] {
             text(s, 13, 12, "You lost the game", 0x9E); // blinking yellow on blue
             text(s, 13, 13, "                 ", 0x70);
         }},
        {"colours back", [&] { fill(s, 13, 12, 29, 13, kShade, 0x03); }},
        {"cursor shown for an answer",
         [&] {
             s.cursor_start = 6;
             s.cur_x = 31;
             s.cur_y = 6;
             text(s, 5, 6, "Sound On or Off..?(1/0)=> ", 0x07);
         }},
        {"typed answer moves the cursor",
         [&] {
             text(s, 31, 6, "1", 0x07);
             s.cur_x = 32;
         }},
        {"80-column mode",
         [&] {
             s.mode = dos::Mode::C80;
             fill(s, 1, 1, 80, 25, ' ', 0x07);
             s.cursor_start = 0x20;
             for (int i = 0; i < 60; ++i) s.at(1 + (i * 37) % 80, 1 + (i * 11) % 25).ch = 250;
             fill(s, 15, 5, 67, 12, kShade, 0x07);
             text(s, 18, 13, "[Version 1.03.....Released on 1997 October 1]", 0x07);
             text(s, 29, 24, "Press any key to continue", 0x0F);
             s.at(80, 25) = dos::Cell{219, 0x4E}; // the bottom right cell
         }},
        {"back to 40 columns", [&] { s = playfield(); }},
    };
    for (const Step& st : steps) {
        st.change();
        std::string bytes = writer.frame(s);
        term.feed(bytes);
        ASSERT_TRUE(shows(term, s, t.ascii, colors, can_hide, t.wide_lines))
            << t.name << ", after: " << st.what;
        EXPECT_EQ(writer.frame(s), "") << "nothing changed after: " << st.what;
    }

    // Resizes: larger, too small for the PC screen (a note), and back.
    for (auto [w, h] : {std::pair{t.width + 13, t.height + 6}, std::pair{70, 20}, std::pair{79, 30},
                        std::pair{80, 24}, std::pair{80, 23}, std::pair{t.width, t.height}}) {
        term.resize(w, h);
        writer.resize(w, h);
        term.feed(writer.frame(s));
        ASSERT_TRUE(shows(term, s, t.ascii, colors, can_hide, t.wide_lines))
            << t.name << ", resized to " << w << "x" << h;
        step(s, x, y, -1, 0);
        term.feed(writer.frame(s));
        ASSERT_TRUE(shows(term, s, t.ascii, colors, can_hide, t.wide_lines))
            << t.name << ", moved at " << w << "x" << h;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, GameFrames,
    testing::Values(Terminal{"xterm256_80x25", term_test::xterm_256color(), 80, 25, false},
                    Terminal{"xterm256_100x30", term_test::xterm_256color(), 100, 30, false},
                    Terminal{"xterm256_80x24", term_test::xterm_256color(), 80, 24, false},
                    Terminal{"xterm_8_colours", term_test::xterm_8(), 81, 26, false},
                    Terminal{"plain_no_colours", term_test::plain(), 90, 27, false},
                    Terminal{"ascii", term_test::xterm_256color(), 80, 25, true},
                    Terminal{"wide_lines_80x25", term_test::xterm_256color(), 80, 25, false, true},
                    Terminal{"wide_lines_101x31", term_test::xterm_256color(), 101, 31, false,
                             true},
                    Terminal{"wide_lines_8_colours", term_test::xterm_8(), 83, 26, false, true},
                    Terminal{"wide_lines_80x24", term_test::xterm_256color(), 80, 24, false, true},
                    Terminal{"wide_lines_no_colours", term_test::plain(), 80, 27, false, true},
                    Terminal{"wide_lines_ascii", term_test::xterm_256color(), 90, 25, true, true}),
    [](const testing::TestParamInfo<Terminal>& p) { return std::string(p.param.name); });

// ---- random changes -------------------------------------------------------------------------

// Random edits, frame after frame: single cells, runs of text, whole areas, colours and
// attributes, the cursor, the mode. Whatever the order, the terminal ends up showing the model.
class RandomFrames : public testing::TestWithParam<Terminal> {};

TEST_P(RandomFrames, TerminalAlwaysShowsTheModel) {
    const Terminal& t = GetParam();
    term::FrameWriter writer(t.caps, t.ascii);
    Emulator term(t.width, t.height);
    writer.resize(t.width, t.height);
    writer.set_wide_lines(t.wide_lines);
    std::mt19937 rng(1997);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const std::uint8_t glyphs[] = {' ', ' ', 'A', 'z', '0', kShade, kSmiley, kHeart, 196, 205,
                                   179, 218, 201, 219, 220, 176,    250,     255,    0,   7};
    const std::uint8_t attrs[] = {0x07, 0x07, 0x03, 0x0F, 0x09, 0x0B, 0x1E,
                                  0x4F, 0x70, 0x8C, 0x9E, 0x00, 0x77, 0xF1};
    auto glyph = [&] { return glyphs[pick(sizeof glyphs)]; };
    auto attr = [&] { return attrs[pick(sizeof attrs)]; };

    dos::Screen s = playfield();
    for (int frame = 0; frame < 400; ++frame) {
        int kind = pick(20);
        int cols = s.cols();
        if (kind < 10) {
            for (int n = 1 + pick(3); n > 0; --n)
                s.at(1 + pick(cols), 1 + pick(dos::kRows)) = dos::Cell{glyph(), attr()};
        } else if (kind < 14) {
            int x = 1 + pick(cols), y = 1 + pick(dos::kRows);
            std::uint8_t a = attr();
            for (int n = pick(30); n > 0 && x <= cols; --n, ++x) s.at(x, y) = dos::Cell{glyph(), a};
        } else if (kind < 16) {
            int x1 = 1 + pick(cols), y1 = 1 + pick(dos::kRows);
            fill(s, x1, y1, std::min(cols, x1 + pick(20)), std::min(dos::kRows, y1 + pick(10)),
                 glyph(), attr());
        } else if (kind < 18) {
            s.cursor_start = pick(2) == 0 ? 0x20 : 6;
            s.cur_x = 1 + pick(cols);
            s.cur_y = 1 + pick(dos::kRows);
        } else if (kind == 18) {
            s.mode = s.mode == dos::Mode::C40 ? dos::Mode::C80 : dos::Mode::C40;
        } else if (pick(4) == 0) {
            writer.invalidate(); // as after a resume: the terminal may show anything
            term.feed("\x1b[H\x1b[2Jjunk\x1b[41m");
        }
        term.feed(writer.frame(s));
        ASSERT_TRUE(shows(term, s, t.ascii, writer.colors(), !t.caps.civis.empty(), t.wide_lines))
            << t.name << ", frame " << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, RandomFrames,
    testing::Values(Terminal{"xterm256_80x25", term_test::xterm_256color(), 80, 25, false},
                    Terminal{"xterm256_97x31", term_test::xterm_256color(), 97, 31, false},
                    Terminal{"xterm256_80x24", term_test::xterm_256color(), 80, 24, false},
                    Terminal{"plain_90x24", term_test::plain(), 90, 24, false},
                    Terminal{"xterm_8_colours", term_test::xterm_8(), 80, 25, false},
                    Terminal{"plain_no_colours", term_test::plain(), 84, 25, false},
                    Terminal{"ascii", term_test::xterm_256color(), 100, 26, true},
                    Terminal{"wide_lines_80x25", term_test::xterm_256color(), 80, 25, false, true},
                    Terminal{"wide_lines_97x31", term_test::xterm_256color(), 97, 31, false, true},
                    Terminal{"wide_lines_8_colours", term_test::xterm_8(), 81, 25, false, true},
                    Terminal{"wide_lines_80x24", term_test::xterm_256color(), 80, 24, false, true},
                    Terminal{"wide_lines_no_colours", term_test::plain(), 84, 25, false, true}),
    [](const testing::TestParamInfo<Terminal>& p) { return std::string(p.param.name); });

} // namespace
