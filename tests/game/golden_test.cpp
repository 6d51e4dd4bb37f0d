// The game's screens held whole by the golden fixtures in tests/golden/: runs with a fixed seed
// on the virtual host, each screen compared cell for cell (glyph, attribute, cursor).
//
// After a deliberate change to what a screen shows, write the fixtures anew with
//     MUDLEX_REGENERATE_GOLDEN=1 ./build/tests/game/game_test --gtest_filter='Golden*'
// and review every changed file in its diff; the headers below become the files' comments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/keys.h"
#include "golden.h"
#include "run.h"

using namespace testing_support;

namespace {

// The seed of every golden run. Its starfield has the quirks the title's header lists; its
// first heart stands at (18, 13), three steps from the start, and the next one at (38, 2).
constexpr unsigned kSeed = 55;

constexpr const char* kTitleHeader =
    "The title screen, seed 55, waiting for its key.\n"
    "The starfield's quirks show: star 8 lies on row 0, so both its dots follow the dot written\n"
    "before them, at (62,18) and (63,18); star 60 lies on column 0, so its first dot follows\n"
    "star 59's second one, at (69,4); stars 234 and 257, on columns 78 and 79, put their second\n"
    "dot right after the first, at (79,19) and (80,7); star 281's second dot lands in the\n"
    "bottom-right cell and scrolls the screen up one row: the stars before it stand one row\n"
    "higher, row 25 holds none, and the banner and texts, drawn later, stand at their rows.";

constexpr const char* kFarewellHeader =
    "The farewell screen, the same after Esc on the high-score screen and after Esc during\n"
    "play: light grey on black in 80 columns, the cursor at the start of row 23.";

// One key wait of a run: the fixture the screen must match there (if any), then the keys typed.
struct Step {
    const char* fixture;
    const char* header;
    std::vector<int> keys;
};

std::vector<int> typed(const std::string& text) {
    return {text.begin(), text.end()};
}
std::vector<int> arrows(std::initializer_list<int> scans) {
    std::vector<int> out;
    for (int s : scans) out.insert(out.end(), {dos::key::kExtended, s});
    return out;
}

class Golden : public Run {
  protected:
    // Runs the game through `steps`, one per key wait, checking each step's screen.
    int run_steps(const std::vector<Step>& steps) {
        config.seed = kSeed;
        std::size_t next = 0;
        host.on_idle = [&](dos::VirtualHost& h) {
            if (next >= steps.size()) {
                ADD_FAILURE() << "the game waits for a key after the last step";
                return; // no keys: the input ends
            }
            const Step& step = steps[next++];
            if (step.fixture) expect_fixture(step.fixture, step.header, con.screen());
            for (int k : step.keys) h.key(k);
        };
        int status = game().main();
        EXPECT_EQ(next, steps.size()) << "steps left over";
        return status;
    }
    void expect_fixture(const char* name, const char* header, const dos::Screen& s) {
        std::string diff = golden::check(name, header, s);
        EXPECT_TRUE(diff.empty()) << diff;
    }
};

TEST_F(Golden, FromTheTitleToTheFarewellOnTheLosingPath) {
    const std::vector<Step> steps = {
        {"01-title-seed55.txt", kTitleHeader, typed("k")},
        {nullptr, nullptr, typed("1\r")},
        {nullptr, nullptr, typed("3")},
        {"02-options-answered-1-and-3.txt",
         "The options screen with sound answered 1 and the speed class 3 typed, before its\n"
         "Enter: the last the options show. Texts and answers in the light grey on black the\n"
         "mode switch left; the cursor shown after the 3.",
         {dos::key::kEnter}},
        {"03-playfield-seed55.txt",
         "The playfield of the first game, seed 55, at its first key read after the shading: the\n"
         "field in the normal attribute the first game is cleared in, the frame, the status line\n"
         "in light blue and light cyan with the score 0 as two blanks and a 0, the creature at\n"
         "(20,12) and the first heart in white at (18,13); the cursor hidden.",
         arrows({dos::scan::kLeft, dos::scan::kLeft, dos::scan::kDown})},
        {"04-after-a-heart-seed55.txt",
         "Seed 55 after left, left, down: the creature stands on the first heart's cell (18,13)\n"
         "and shows in the heart's white; the cells it left, (20,12) (19,12) (18,12), are blank;\n"
         "the score is 10 and the next heart stands at (38,2).",
         arrows({dos::scan::kUp})},
        {"05-you-lost-seed55.txt",
         "Up from (18,13) onto the trail ends the game with 10, which does not enter the default\n"
         "table: the field shaded again over trail, creature and hearts, the panel and \"You lost\n"
         "the game\" after the tune. The cell of the heart at (38,2) keeps its white, so its "
         "shade\n"
         "shows white; the first heart's cell lies under the panel. Score 10 stays on row 25.",
         typed("x")},
        {"06-high-scores-seed55.txt",
         "The high-score screen after the losing path: the default table as read, written with\n"
         "plain output in the field's colours; the shade at (38,2) still white.",
         {dos::key::kEsc}},
    };
    EXPECT_EQ(run_steps(steps), 1);
    expect_fixture("07-farewell.txt", kFarewellHeader, con.screen());
}

TEST_F(Golden, EscDuringPlayEndsOnTheSameFarewell) {
    EXPECT_EQ(run_steps({{nullptr, nullptr, typed("k")},
                         {nullptr, nullptr, typed("0\r0\r")},
                         {nullptr, nullptr, {dos::key::kEsc}}}),
              0);
    expect_fixture("07-farewell.txt", kFarewellHeader, con.screen());
}

// The window and the page name themselves in the title's credit line and in the farewell's
// lines on where the game runs and where its table is kept; everything else stays as it is.
class GoldenFrontEnd : public Golden {
  protected:
    void expect_screens(game::FrontEnd front_end, const char* title, const char* farewell) {
        config.front_end = front_end;
        EXPECT_EQ(run_steps({{title,
                              "The title screen of seed 55 as this front end shows it: the credit\n"
                              "line names where the game runs.",
                              typed("k")},
                             {nullptr, nullptr, typed("0\r0\r")},
                             {nullptr, nullptr, {dos::key::kEsc}}}),
                  0);
        expect_fixture(farewell,
                       "The farewell screen as this front end shows it: where the game runs and\n"
                       "where its table is kept.",
                       con.screen());
    }
};

TEST_F(GoldenFrontEnd, TheWindowNamesItself) {
    expect_screens(game::FrontEnd::Window, "16-title-window-seed55.txt", "17-farewell-window.txt");
}

TEST_F(GoldenFrontEnd, ThePageNamesItself) {
    expect_screens(game::FrontEnd::Page, "18-title-page-seed55.txt", "19-farewell-page.txt");
}

// The last frame of each phase of the animation that has frames, as it shows during that
// frame's wait; the phases without a wait end in what the next phase's first frame shows, and
// the last one in the name prompt.
struct PhaseEnd {
    int frame; // index among the animation's frames
    const char* fixture;
    const char* header;
};

TEST_F(Golden, CongratulationsPhaseByPhaseAndTheNewTable) {
    write_bytes(dat, "a\r\n-3\r\nb\r\n-4\r\nc\r\n-5\r\n"); // a table every score enters
    std::vector<dos::Screen> frames; // presents from the word's first frame to the prompt
    bool prompted = false;
    host.on_present = [&](const dos::Screen& s, dos::Millis) {
        if (prompted) return;
        if (!frames.empty() || s.row_cp437(15).find("CONGRAT LATIONS !") != std::string::npos)
            frames.push_back(s);
        prompted = s.row_cp437(10).find("Enter your cool name:-") != std::string::npos;
    };
    const std::vector<Step> steps = {
        {nullptr, nullptr, typed("k")},
        {nullptr, nullptr, typed("1\r1\r")},
        {nullptr, nullptr, arrows({dos::scan::kRight, dos::scan::kLeft})},
        {"14-name-prompt-seed55.txt",
         "After the animation, seed 55, score 0 against a table of -3, -4 and -5: the field and\n"
         "the panel hold only the shade and blanks, the prompt stands on rows 7, 8 and 10 and the\n"
         "cursor is shown where the name is typed, (15,11).",
         typed("Ann\r")},
        {"15-high-scores-new-entry-seed55.txt",
         "The high-score screen after the name Ann entered place 1 with 0: the new table, the\n"
         "names from column 13 and the scores from column 26; the panel has wiped the name's\n"
         "echo.",
         {dos::key::kEsc}},
    };
    EXPECT_EQ(run_steps(steps), 1);
    expect_fixture("07-farewell.txt", kFarewellHeader, con.screen());

    // 11 frames of the falling U, 4 up, 4 down, 6 of C, A and T, 15 of O and !, 6 of the rest;
    // then the prompt's key wait.
    ASSERT_EQ(frames.size(), 47u);
    const PhaseEnd ends[] = {
        {10, "08-congratulations-1-u-fallen-seed55.txt",
         "Class 1, the last frame of the U falling into its gap: the U on row 15, the word whole."},
        {14, "09-congratulations-3-u-bounced-up-seed55.txt",
         "The last frame of the U's bounce: the U on row 12, its gap on row 15 open again."},
        {18, "10-congratulations-4-u-dropped-back-seed55.txt",
         "The last frame of the U's drop back: the U on row 15 again."},
        {24, "11-congratulations-6-c-a-t-fallen-seed55.txt",
         "The last frame of the falling C, A and T: on row 20, their cells on row 15 blank."},
        {39, "12-congratulations-7-o-and-bang-out-seed55.txt",
         "The last frame of the sliding O and !: the O at column 10, the ! at column 31."},
        {45, "13-congratulations-8-rest-fallen-seed55.txt",
         "The last frame of the rest of the word falling: the eleven letters on row 20."},
    };
    for (const auto& e : ends)
        expect_fixture(e.fixture, e.header, frames[static_cast<std::size_t>(e.frame)]);
}

// The title's header promises quirks of seed 55's starfield; this replays the starfield's
// draws (column, then row, two dots three columns apart, 300 times) on a console of its own, to
// keep that promise true if the generator changes.
TEST(GoldenSeed, TheTitleSeedHasTheQuirksItsFixtureShows) {
    dos::VirtualHost host;
    dos::Console con{host};
    con.system("mode co80");
    con.srand(kSeed);
    int on_column_0 = 0, on_row_0 = 0, on_column_78 = 0, on_column_79 = 0, scrolls = 0;
    for (int j = 0; j < 300; ++j) {
        int x = con.rand() % 80, y = con.rand() % 26;
        on_column_0 += x == 0;
        on_row_0 += y == 0;
        on_column_78 += x == 78;
        on_column_79 += x == 79;
        for (int dot_x : {x, x + 3}) {
            con.gotoxy(dot_x, y);
            scrolls += con.wherex() == 80 && con.wherey() == 25; // the dot goes in the last cell
            con.printf("%c", 250);
        }
    }
    EXPECT_GT(on_column_0, 0);
    EXPECT_GT(on_row_0, 0);
    EXPECT_GT(on_column_78, 0);
    EXPECT_GT(on_column_79, 0);
    EXPECT_EQ(scrolls, 1);
}

// The fixtures' own format: what is written reads back as the same screen, with a legend of
// keys or, for a screen of many attributes, two hex digits a cell.
TEST(GoldenFormat, WhatIsWrittenReadsBackAsTheSameScreen) {
    dos::VirtualHost host;
    dos::Console con{host};
    con.textmode(1);
    con.textcolor(0x0B);
    con.gotoxy(3, 4);
    con.cprintf("Ann%c|%c", 3, 255);
    dos::Screen few = con.screen();
    dos::Screen many = few;
    many.mode = dos::Mode::C80;
    for (int i = 0; i < 256; ++i) {
        dos::Cell& c = many.cells[static_cast<std::size_t>(i)];
        c.ch = static_cast<std::uint8_t>(i == 0 ? 32 : i);
        c.attr = static_cast<std::uint8_t>(255 - i);
    }
    many.cursor_start = 0x20;
    for (const dos::Screen& s : {few, many}) {
        std::string error;
        auto back = golden::parse(golden::format(s, "two lines\nof header"), error);
        ASSERT_TRUE(back) << error;
        EXPECT_EQ(back->header, "two lines\nof header");
        EXPECT_EQ(golden::compare(s, back->screen), "");
        dos::Screen changed = back->screen;
        changed.at(4, 4).attr ^= 0x80;
        EXPECT_NE(golden::compare(s, changed).find("(4,4)"), std::string::npos);
    }
    std::string error;
    EXPECT_FALSE(golden::parse("mode C40\ncursor 1,1 lines 06-07\ntext\nshort|\n", error));
    EXPECT_NE(error.find("line 4"), std::string::npos) << error;
}

} // namespace
