// The bottom right cell on a terminal that wraps at once (auto margins without the delayed
// wrap, as ansi, cons25 and the BSD console): drawn by inserting in front of it where the
// terminal can insert, and never by a glyph written into it, which would scroll the screen.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <vterm.h>

#include "caps_fixtures.h"
#include "emulator.h"
#include "picture.h"
#include "term/frame_writer.h"

namespace {

// Where the bytes put glyphs, as a terminal's state machine sees them (libvterm's state layer,
// apart from the emulator that shows the picture).
class GlyphPlaces {
  public:
    GlyphPlaces(int width, int height) : vt_(vterm_new(height, width)) {
        vterm_set_utf8(vt_, 1);
        VTermState* state = vterm_obtain_state(vt_);
        callbacks_.putglyph = [](VTermGlyphInfo*, VTermPos pos, void* user) {
            static_cast<GlyphPlaces*>(user)->places_.push_back(pos);
            return 1;
        };
        // Shifts (an insert) are taken as done: libvterm would otherwise move the cells itself
        // through callbacks this model has no use for.
        callbacks_.scrollrect = [](VTermRect, int, int, void*) { return 1; };
        vterm_state_set_callbacks(state, &callbacks_, this);
        vterm_state_reset(state, 1);
    }
    ~GlyphPlaces() { vterm_free(vt_); }
    GlyphPlaces(const GlyphPlaces&) = delete;
    GlyphPlaces& operator=(const GlyphPlaces&) = delete;

    void feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
    // How many glyphs went into the cell (row, col).
    int count(int row, int col) const {
        int n = 0;
        for (const VTermPos& p : places_) n += p.row == row && p.col == col;
        return n;
    }

  private:
    VTerm* vt_;
    VTermStateCallbacks callbacks_{};
    std::vector<VTermPos> places_;
};

struct WrapsAtOnce {
    const char* name;
    std::string ich1, ich, smir, rmir;
    bool can_insert;
};

void PrintTo(const WrapsAtOnce& t, std::ostream* os) {
    *os << t.name;
}

terminfo::Caps caps_of(const WrapsAtOnce& t) {
    terminfo::Caps c = term_test::xterm_256color();
    c.am = true;
    c.xenl = false;
    c.ich1 = t.ich1;
    c.ich = t.ich;
    c.smir = t.smir;
    c.rmir = t.rmir;
    return c;
}

dos::Screen filled(dos::Mode mode) {
    dos::Screen s;
    s.mode = mode;
    s.cursor_start = 0x20; // hidden
    for (int y = 1; y <= dos::kRows; ++y)
        for (int x = 1; x <= s.cols(); ++x)
            s.at(x, y) = dos::Cell{static_cast<std::uint8_t>('A' + (x + y) % 26),
                                   static_cast<std::uint8_t>(1 + (x * 3 + y) % 15)};
    return s;
}

// Cells that differ between the emulator and the picture of `screen`, described.
std::string differences(const term_test::Emulator& term, const dos::Screen& screen) {
    std::vector<term::TermCell> want = term_test::picture(screen, 80, 25, false, 256);
    std::ostringstream out;
    for (int row = 0; row < 25; ++row)
        for (int col = 0; col < 80; ++col)
            if (!(term.cell(row, col) == want[static_cast<std::size_t>(row * 80 + col)]))
                out << " (" << row << "," << col << ")";
    return out.str();
}

class LastCell : public testing::TestWithParam<WrapsAtOnce> {};

TEST_P(LastCell, IsDrawnByInsertingInFrontOfIt) {
    const WrapsAtOnce& t = GetParam();
    term::FrameWriter writer(caps_of(t), false);
    writer.resize(80, 25);
    term_test::Emulator term(80, 25);
    GlyphPlaces places(80, 25);
    auto show = [&](const dos::Screen& s) {
        std::string bytes = writer.frame(s);
        term.feed(bytes);
        places.feed(bytes);
    };

    dos::Screen s = filled(dos::Mode::C80);
    struct Step {
        const char* what;
        std::function<void(dos::Screen&)> change;
    };
    const Step steps[] = {
        {"the whole screen", [](dos::Screen&) {}},
        {"the last cell alone",
         [](dos::Screen& m) {
             m.at(80, 25) = dos::Cell{'z', 0x4E};
         }},
        {"the cell before it alone",
         [](dos::Screen& m) {
             m.at(79, 25) = dos::Cell{'y', 0x1F};
         }},
        {"both", [](dos::Screen& m) { m.at(79, 25).ch = '1', m.at(80, 25).ch = '2'; }},
        {"40 columns, a shade last",
         [](dos::Screen& m) {
             m = filled(dos::Mode::C40);
             m.at(40, 25) = dos::Cell{177, 0x17};
         }},
    };
    for (const Step& step : steps) {
        step.change(s);
        show(s);
        EXPECT_EQ(places.count(24, 79), 0) << step.what << ": a glyph into the last cell scrolls";
        std::string wrong = differences(term, s);
        if (t.can_insert) {
            EXPECT_EQ(wrong, "") << step.what;
        } else {
            // The one cell that cannot be reached; every other cell is drawn and in place.
            EXPECT_EQ(wrong, " (24,79)") << step.what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, LastCell,
    testing::Values(WrapsAtOnce{"ich1_like_cons25", "\x1b[@", "", "", "", true},
                    WrapsAtOnce{"ich_like_ansi", "", "\x1b[%p1%d@", "", "", true},
                    WrapsAtOnce{"insert_mode", "", "", "\x1b[4h", "\x1b[4l", true},
                    WrapsAtOnce{"none_like_pcansi", "", "", "", "", false}),
    [](const testing::TestParamInfo<WrapsAtOnce>& p) { return std::string(p.param.name); });

} // namespace
