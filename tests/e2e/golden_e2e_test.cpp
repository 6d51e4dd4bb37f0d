// The terminal path held by the golden screens: the built program in a tmux pane, the pane
// read back into the PC's screen model (the 40-column mode's pairs of columns folded back into
// cells, colours from capture-pane -e) and compared cell for cell with the fixture of that screen.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dos/cp437.h"
#include "golden.h"
#include "term/render.h"
#include "tmux_pane.h"

namespace {

using e2e::PaneShot;
using e2e::TmuxPane;
using Pos = std::pair<int, int>; // column, row of the PC screen

const std::string kBinary = MUDLEX_BINARY;

// The 80x25 screen stands centred in a 100x30 pane.
constexpr int kWidth = 100, kHeight = 30, kLeft = 10, kTop = 2;

// Terminal colours are numbered in ANSI order (1 red, 4 blue); the PC's the other way round.
int ansi_to_dos(int c) {
    static constexpr int kBase[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return (c & 8) | kBase[c & 7];
}

std::optional<char32_t> decode(const std::string& s) {
    if (s.empty()) return std::nullopt;
    auto b = static_cast<unsigned char>(s[0]);
    int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (static_cast<int>(s.size()) != len) return std::nullopt;
    char32_t cp = len == 1 ? b : b & (0x7F >> len);
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[k]) & 0x3F);
    return cp;
}

bool blank(std::uint8_t ch) {
    return ch == 0 || ch == ' ' || ch == 255;
}

// What a pane shows, read back as a PC screen of `mode`. Cells of the 40-column mode take two
// terminal columns, read back as the cell whose pair they show; both keep the cell's colours.
struct Readback {
    dos::Screen screen;
    std::vector<std::string> problems; // glyphs or colours that no PC cell gives
    std::vector<Pos> trimmed;          // blanks past a row's end, which tmux leaves out
};

Readback read_back(const PaneShot& p, dos::Mode mode) {
    Readback r;
    r.screen.mode = mode;
    const bool wide = r.screen.cols() == 40;
    auto term_col = [&](int x) { return kLeft + (wide ? 2 * (x - 1) : x - 1); };
    for (int y = 1; y <= dos::kRows; ++y) {
        for (int x = 1; x <= r.screen.cols(); ++x) {
            const int row = kTop + y - 1;
            if (row >= static_cast<int>(p.rows.size()) ||
                term_col(x) >= static_cast<int>(p.rows[static_cast<std::size_t>(row)].size())) {
                r.screen.at(x, y).ch = ' ';
                r.trimmed.push_back({x, y});
                continue;
            }
            std::string where = "(" + std::to_string(x) + "," + std::to_string(y) + ")";
            const auto& cells = p.rows[static_cast<std::size_t>(row)];
            auto code_at = [&](int col) -> std::uint8_t {
                if (col >= static_cast<int>(cells.size())) return ' '; // a trimmed blank
                const std::string& ch = cells[static_cast<std::size_t>(col)].ch;
                auto cp = decode(ch);
                auto code = cp ? dos::unicode_to_cp437(*cp) : std::nullopt;
                if (!code) r.problems.push_back(where + ": no code page 437 glyph \"" + ch + "\"");
                return code.value_or('?');
            };
            dos::Cell& c = r.screen.at(x, y);
            std::uint8_t first = code_at(term_col(x));
            std::uint8_t second = wide ? code_at(term_col(x) + 1) : ' ';
            c.ch = wide ? term::unpair(first, second) : first;
            // The colours of the column that shows the glyph: a blank's foreground is not seen.
            bool on_second = wide && !term::drawn(first) && term::drawn(second);
            const e2e::TermCell& t = p.at(term_col(x) + (on_second ? 1 : 0), row);
            if (t.fg < 0 || t.bg < 0 || t.fg > 15 || t.bg > 7) {
                r.problems.push_back(where + ": colours " + std::to_string(t.fg) + "/" +
                                     std::to_string(t.bg));
                continue;
            }
            int fg = ansi_to_dos(t.fg) | (t.bold ? 8 : 0);
            c.attr = static_cast<std::uint8_t>((t.blink ? 0x80 : 0) | ansi_to_dos(t.bg) << 4 | fg);
            if (wide && term_col(x) + 1 < static_cast<int>(cells.size()) &&
                cells[static_cast<std::size_t>(term_col(x))].bg !=
                    cells[static_cast<std::size_t>(term_col(x) + 1)].bg)
                r.problems.push_back(where + ": its second column has another background");
        }
    }
    int cx = p.cursor_x - kLeft, cy = p.cursor_y - kTop + 1;
    r.screen.cur_x = (wide ? cx / 2 : cx) + 1;
    r.screen.cur_y = cy;
    r.screen.cursor_start = p.cursor_visible ? 6 : 0x20;
    r.screen.cursor_end = p.cursor_visible ? 7 : 0;
    return r;
}

// What a terminal can show of a screen: a blank's foreground is not seen, and of the cursor only
// whether it is shown, and then where.
dos::Screen as_seen(dos::Screen s) {
    for (int y = 1; y <= dos::kRows; ++y)
        for (int x = 1; x <= s.cols(); ++x)
            if (blank(s.at(x, y).ch)) {
                s.at(x, y).ch = ' ';
                s.at(x, y).attr &= 0xF0;
            }
    bool shown = s.cursor_visible();
    s.cursor_start = shown ? 6 : 0x20;
    s.cursor_end = shown ? 7 : 0;
    if (!shown) s.cur_x = s.cur_y = 1;
    return s;
}

class GoldenTerminal : public testing::Test {
  protected:
    TmuxPane pane{kWidth, kHeight};

    void SetUp() override { ASSERT_TRUE(pane.ready()) << "no shell prompt in the tmux pane"; }

    void start() {
        pane.type_line(e2e::quote(kBinary) + " " + e2e::kFixedField + "; echo $? > status");
    }
    dos::Screen fixture(const std::string& name) {
        std::string error;
        auto f = golden::load(name, error);
        EXPECT_TRUE(f) << error;
        return f ? f->screen : dos::Screen{};
    }
    // Waits until the pane, read back, matches `want` as a terminal shows it; the differences
    // of the last look otherwise.
    std::string wait_until_matches(const dos::Screen& want) {
        const dos::Screen seen = as_seen(want);
        std::string diff = "the pane was never read";
        pane.wait_for([&](const PaneShot& p) {
            Readback r = read_back(p, want.mode);
            dos::Screen got = as_seen(r.screen);
            // A blank that tmux left out has the colours it should have, as far as we know.
            for (auto [x, y] : r.trimmed) got.at(x, y).attr = seen.at(x, y).attr;
            diff = golden::compare(seen, got);
            for (const auto& problem : r.problems) diff += problem + "\n";
            return diff.empty();
        });
        return diff;
    }
    // The cells of the field in a shade other than the field's: where hearts stood.
    static std::vector<Pos> white_shade(const dos::Screen& s) {
        std::vector<Pos> out;
        for (int y = 2; y <= 23; ++y)
            for (int x = 2; x <= 39; ++x)
                if (s.at(x, y).attr == 0x0F) out.push_back({x, y});
        return out;
    }
    // The fixture with the hearts of its own run moved to where this run's hearts stood: the
    // rest of the screen does not depend on the seed.
    static dos::Screen with_hearts_at(dos::Screen s, const std::vector<Pos>& hearts) {
        for (auto [x, y] : white_shade(s)) s.at(x, y).attr = 0x07;
        for (auto [x, y] : hearts) s.at(x, y).attr = 0x0F;
        return s;
    }
    std::optional<Pos> heart_on(const PaneShot& p) const {
        const std::string heart = dos::cp437_to_utf8(3);
        for (int y = 2; y <= 23; ++y)
            for (int x = 2; x <= 39; ++x)
                if (p.at(kLeft + 2 * (x - 1), kTop + y - 1).ch == heart) return Pos{x, y};
        return std::nullopt;
    }
};

TEST_F(GoldenTerminal, TheOptionsScreen) {
    start();
    ASSERT_TRUE(pane.wait_for_text("Press any key to continue")) << pane.shot().all_text();
    pane.type("x");
    ASSERT_TRUE(pane.wait_for_text("O P T I O N S")) << pane.shot().all_text();
    pane.type("1");
    pane.keys({"Enter"});
    pane.type("3");
    EXPECT_EQ(wait_until_matches(fixture("02-options-answered-1-and-3.txt")), "");
    pane.keys({"Enter"});
    pane.keys({"Escape"});
    EXPECT_TRUE(pane.wait_for_file("status"));
}

// A table every score enters: the game's end runs the congratulations, then asks for a name.
TEST_F(GoldenTerminal, TheNamePromptTheNewTableAndTheFarewell) {
    std::ofstream(pane.dir() / "mudlex.dat") << "a\r\n-3\r\nb\r\n-4\r\nc\r\n-5\r\n";
    start();
    ASSERT_TRUE(pane.wait_for_text("Press any key to continue")) << pane.shot().all_text();
    pane.type("x");
    ASSERT_TRUE(pane.wait_for_text("O P T I O N S")) << pane.shot().all_text();
    pane.type("0");
    pane.keys({"Enter"});
    pane.type("0");
    pane.keys({"Enter"});
    // The shaded field with its creature, or at once the prompt if the heart fell on it.
    std::optional<Pos> heart;
    auto field = pane.wait_for([&](const PaneShot& p) {
        heart = heart_on(p);
        return heart || p.contains("E n t e r");
    });
    ASSERT_TRUE(field) << pane.shot().all_text();
    if (!heart) GTEST_SKIP() << "the first heart fell on the creature: no play to match";
    // One step away from the heart and back onto the trail: a game of 0 points.
    bool right_is_free = *heart != Pos{21, 12};
    pane.keys({right_is_free ? "Right" : "Up"});
    pane.keys({right_is_free ? "Left" : "Down"});
    EXPECT_EQ(wait_until_matches(with_hearts_at(fixture("14-name-prompt-seed55.txt"), {*heart})),
              "");
    pane.type("Ann");
    pane.keys({"Enter"});
    EXPECT_EQ(wait_until_matches(
                  with_hearts_at(fixture("15-high-scores-new-entry-seed55.txt"), {*heart})),
              "");
    pane.keys({"Escape"});
    ASSERT_TRUE(pane.wait_for_file("status"));

    // The farewell stays on the terminal as plain text in its default colours.
    const dos::Screen farewell = fixture("07-farewell.txt");
    PaneShot s = pane.shot();
    int top = -1;
    for (int r = 0; r < kHeight; ++r)
        if (s.row_text(r).find("Expect an higher version") != std::string::npos) top = r - 14;
    ASSERT_GE(top, 0) << s.all_text();
    for (int y = 15; y <= 22; ++y) {
        std::string want = farewell.row_utf8(y);
        while (!want.empty() && want.back() == ' ') want.pop_back();
        EXPECT_EQ(s.row_text(top + y - 1), want) << "row " << y;
        EXPECT_EQ(s.at(4, top + y - 1).fg, -1) << "row " << y;
    }
}

} // namespace
