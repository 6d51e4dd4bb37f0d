// The built program in a tmux pane of 80x24, the size most terminals open at: a recorded run of
// seed 55 replayed there shows every screen as the terminal's golden pictures on 24 rows have
// it; a run played there with keys reaches every screen and takes every key; and the farewell
// stands on a cleared screen of the terminal's size after the pane was resized during play.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dos/cp437.h"
#include "fixed_field.h"
#include "golden.h"
#include "tmux_pane.h"

namespace {

using e2e::PaneShot;
using e2e::spaced;
using e2e::TmuxPane;

const std::string kBinary = MUDLEX_BINARY;

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// A terminal picture of tests/golden/term on 24 rows: each row's glyphs (trailing blanks
// trimmed, as tmux gives them) and the cursor, row and column from 0, or none when hidden.
struct Picture {
    std::vector<std::string> rows;
    std::optional<std::pair<int, int>> cursor;
};

Picture picture(const std::string& name) {
    std::ifstream in(golden::directory() / "term" / (name + "-80x24-pairs.txt"));
    Picture p;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("1|", 0) == 0 && line.size() >= 3)
            p.rows.push_back(rtrim(line.substr(2, line.size() - 3)));
        int row = 0, col = 0;
        if (std::sscanf(line.c_str(), "cursor %d,%d", &row, &col) == 2)
            p.cursor = std::pair{row - 1, col - 1};
    }
    EXPECT_EQ(p.rows.size(), 24u) << name;
    return p;
}

// How the pane differs from the picture; empty when it shows it.
std::string differences(const PaneShot& s, const Picture& want) {
    std::string out;
    for (int r = 0; r < static_cast<int>(want.rows.size()); ++r)
        if (s.row_text(r) != want.rows[static_cast<std::size_t>(r)])
            out += "row " + std::to_string(r) + ": \"" + s.row_text(r) + "\", want \"" +
                   want.rows[static_cast<std::size_t>(r)] + "\"\n";
    if (want.cursor && (!s.cursor_visible || s.cursor_y != want.cursor->first ||
                        s.cursor_x != want.cursor->second))
        out += "cursor " + std::to_string(s.cursor_y) + "," + std::to_string(s.cursor_x) +
               (s.cursor_visible ? "" : " hidden") + "\n";
    if (!want.cursor && s.cursor_visible) out += "cursor shown\n";
    return out;
}

class Rows24 : public testing::Test {
  protected:
    TmuxPane pane{80, 24};

    void SetUp() override { ASSERT_TRUE(pane.ready()) << "no shell prompt in the tmux pane"; }

    // Waits until the pane shows the golden picture `name`; the differences otherwise. The
    // bound only ends a failure: a loaded machine holds the replay up, and its screens come late.
    std::string wait_for_picture(const std::string& name) {
        Picture want = picture(name);
        std::string diff;
        pane.wait_for(
            [&](const PaneShot& s) {
                diff = differences(s, want);
                return diff.empty();
            },
            std::chrono::seconds(30));
        return diff.empty() ? "" : name + ":\n" + diff + pane.shot().all_text();
    }

    // The farewell as the program leaves it: on a cleared screen, its first line on row 15 of
    // the terminal and the prompt below it; nothing else on the screen.
    void expect_farewell_alone() {
        std::string error;
        auto farewell = golden::load("07-farewell.txt", error);
        ASSERT_TRUE(farewell) << error;
        auto s = pane.wait_for([](const PaneShot& p) { return !p.alternate_screen; });
        ASSERT_TRUE(s);
        s = pane.wait_for([](const PaneShot& p) { return p.row_text(22) == "$"; });
        ASSERT_TRUE(s) << "no prompt below the farewell\n" << pane.shot().all_text();
        for (int r = 0; r < static_cast<int>(s->rows.size()); ++r) {
            std::string want = r < 22 ? rtrim(farewell->screen.row_utf8(r + 1)) : "";
            if (r == 22) want = "$";
            EXPECT_EQ(s->row_text(r), want) << "row " << r << "\n" << s->all_text();
            for (const auto& cell : s->rows[static_cast<std::size_t>(r)])
                EXPECT_TRUE(cell.fg == -1 && cell.bg == -1) << "row " << r << " coloured";
        }
    }
};

// Seed 55's run of the golden screens, replayed from a recording whose clock reads 55: keys
// apart by far more than any pause of the game takes, so each screen stands for a while.
TEST_F(Rows24, EveryScreenOfAReplayedRunAsThePicturesOn24Rows) {
    const int keys[][2] = {{1, 107}, {3, 49},  {3, 13}, {5, 51},  {7, 13}, {9, 0},  {9, 75},
                           {11, 0},  {11, 75}, {13, 0}, {13, 80}, {15, 0}, {15, 72}};
    std::ostringstream run;
    run << "mudlex-recording 1 " MUDLEX_VERSION "\n0 clock 55\n";
    for (const auto& k : keys) run << k[0] * 1000 << " key " << k[1] << "\n";
    run << "15000 load missing\n15000 lock ok\n15000 load missing\n15000 replace ok\n"
           "15000 unlock\n17000 key 120\n19000 key 27\n19000 exit 1\n";
    std::ofstream(pane.dir() / "run.mlx") << run.str();

    // Sound is on in this run: a device that opens keeps standard error for what went wrong.
    pane.type_line("SDL_AUDIODRIVER=dummy " + e2e::quote(kBinary) +
                   " --replay run.mlx 2> err; echo $? > status");
    for (const char* screen :
         {"01-title-seed55", "02-options-answered-1-and-3", "03-playfield-seed55",
          "04-after-a-heart-seed55", "05-you-lost-seed55", "06-high-scores-seed55"})
        EXPECT_EQ(wait_for_picture(screen), "");
    auto status = pane.wait_for_file("status", std::chrono::seconds(10));
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, "1\n");
    std::ifstream err(pane.dir() / "err");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(err), {}), "");
    expect_farewell_alone();
}

// Played on the fixed field, whose first heart lies far from the start (an unseeded field may drop
// it on the creature and end the game before a key): up and back down ends the game with no
// points, which the default table does not take.
TEST_F(Rows24, EveryKeyWorksOn24Rows) {
    pane.type_line(e2e::quote(kBinary) + " " + e2e::kFixedField + "; echo $? > status");
    // The title gives up the edge row with fewer stars: its texts stand either way in order.
    auto title = pane.wait_for([](const PaneShot& p) {
        for (int r : {22, 23})
            if (p.row_text(r).find("Press any key to continue") != std::string::npos &&
                p.row_text(r - 11).find("[Version 1.03") != std::string::npos &&
                p.row_text(r - 4).find("This is a game with simple logic.") != std::string::npos)
                return true;
        return false;
    });
    ASSERT_TRUE(title) << pane.shot().all_text();
    EXPECT_EQ(pane.shot().row_text(0).find("mudlex needs"), std::string::npos);

    pane.type("x");
    ASSERT_TRUE(pane.wait_for([](const PaneShot& p) {
        return p.row_text(0).find(spaced("OPTIONS")) != std::string::npos;
    })) << pane.shot().all_text();
    pane.type("0");
    pane.keys({"Enter"});
    // The speed question's answer is typed at (31,12): the terminal's row 11 from 1.
    auto asked = pane.wait_for(
        [](const PaneShot& p) { return p.cursor_visible && p.cursor_y == 10 && p.cursor_x == 60; });
    ASSERT_TRUE(asked) << pane.shot().cursor_y << "," << pane.shot().cursor_x << "\n"
                       << pane.shot().all_text();
    pane.type("0");
    pane.keys({"Enter"});

    auto playfield = [&] {
        return pane.wait_for([](const PaneShot& p) {
            return p.row_text(23).rfind("  " + spaced("Space bar:New game SCORE:"), 0) == 0 &&
                   p.at(0, 22).ch == "└" && p.at(0, 0).ch == "│" &&
                   p.at(76, 21).ch == dos::cp437_to_utf8(177) && p.at(38, 10).ch == "☻";
        });
    };
    ASSERT_TRUE(playfield()) << pane.shot().all_text();
    pane.keys({"Up"});
    ASSERT_TRUE(pane.wait_for([](const PaneShot& p) { return p.at(38, 9).ch == "☻"; }))
        << pane.shot().all_text();
    pane.keys({"Down"});
    ASSERT_TRUE(pane.wait_for([](const PaneShot& p) {
        return p.text(24, 10, 33) == spaced("You lost the game");
    })) << pane.shot().all_text();
    pane.type("x");
    ASSERT_TRUE(pane.wait_for([](const PaneShot& p) {
        return p.text(30, 3, 21) == spaced("HIGH SCORES") &&
               p.text(18, 17, 43) == spaced("Hit Space for New game");
    })) << pane.shot().all_text();
    pane.keys({"Space"});
    ASSERT_TRUE(playfield()) << "no new game\n" << pane.shot().all_text();
    pane.keys({"Escape"});
    auto status = pane.wait_for_file("status");
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, "0\n");
    expect_farewell_alone();
}

// The pane made larger and smaller during play, then Esc: the farewell alone on the screen at
// the pane's new size, none of the field above or beside it.
TEST_F(Rows24, TheFarewellAfterAResizeStandsAloneAtTheNewSize) {
    struct Case {
        int from_w, from_h, to_w, to_h;
    };
    for (Case c : {Case{80, 25, 110, 36}, Case{110, 36, 80, 24}}) {
        TmuxPane p(c.from_w, c.from_h);
        ASSERT_TRUE(p.ready());
        p.type_line(e2e::quote(kBinary) + " " + e2e::kFixedField + "; echo $? > status");
        ASSERT_TRUE(p.wait_for_text("Press any key to continue")) << p.shot().all_text();
        p.type("x");
        ASSERT_TRUE(p.wait_for_text(spaced("OPTIONS")));
        p.type("0");
        p.keys({"Enter"});
        p.type("0");
        p.keys({"Enter"});
        ASSERT_TRUE(p.wait_for_text(spaced("Space bar:New game"))) << p.shot().all_text();
        p.resize(c.to_w, c.to_h);
        const int top = c.to_h > 25 ? (c.to_h - 25) / 2 : 0;
        const int status_row = top + (c.to_h > 24 ? 24 : 23);
        ASSERT_TRUE(p.wait_for([&](const PaneShot& s) {
            return static_cast<int>(s.rows.size()) == c.to_h &&
                   s.row_text(status_row).find(spaced("Space bar:New game")) != std::string::npos;
        })) << c.to_w
            << "x" << c.to_h << "\n"
            << p.shot().all_text();
        p.keys({"Escape"});
        ASSERT_TRUE(p.wait_for_file("status"));
        auto s = p.wait_for([](const PaneShot& shot) {
            return !shot.alternate_screen && shot.row_text(22) == "$";
        });
        ASSERT_TRUE(s) << c.to_w << "x" << c.to_h << "\n" << p.shot().all_text();
        EXPECT_EQ(static_cast<int>(s->rows.size()), c.to_h);
        for (int r = 0; r < c.to_h; ++r) {
            std::string text = s->row_text(r);
            if (r == 14) {
                EXPECT_EQ(text, "    Expect an higher version of MUDLEX !. Send your comments to:");
            } else if (r < 14 || r > 22) {
                EXPECT_EQ(text, "") << c.to_w << "x" << c.to_h << " row " << r << "\n"
                                    << s->all_text();
            }
            EXPECT_EQ(text.find("▒"), std::string::npos) << "row " << r << "\n" << s->all_text();
        }
    }
}

} // namespace
