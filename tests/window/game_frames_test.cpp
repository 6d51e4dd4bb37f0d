// Golden frames of the game's own screens: what the window shows of the title (a fixed seed),
// the options, the playfield, the lost game, the name entry, the high-score screens and the
// farewell, rendered from whole runs on the virtual host in both looks and kept as indexed PNG
// files in tests/golden/game_frames/<look>_<name>.png (vga_title.png, cga_title.png, ...).
//
// After a deliberate change to a screen, the font, the palette or the renderer, regenerate them
// with
//     MUDLEX_REGENERATE_GOLDEN=1 build/tests/window/window_test --gtest_filter='*GameFrame*'
// (any build directory will do) and look at every PNG that changed before committing it. Only
// files whose pixels differ are rewritten. A frame that does not match is also written to the
// test's temporary directory as <name>.actual.png, for a look.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "dos/keys.h"
#include "frame_golden.h"
#include "pixel/palette.h"
#include "pixel/png.h"
#include "pixel/render.h"
#include "replay.h"

namespace {

using window_test::keys;
using window_test::Played;
using window_test::Replay;
using window_test::text;

constexpr unsigned kSeed = 1997;
constexpr int kRight = dos::scan::kRight, kLeft = dos::scan::kLeft;

// A table whose third place a single heart beats.
constexpr const char* kLowTable = "Ann\r\n50\r\nBob\r\n40\r\nCid\r\n0\r\n";

// Title, options (sound off, speed class 1), two steps that end the game on its own trail, the
// lost game, the high-score screen, Esc.
const Played& losing_run() {
    static const Played run = [] {
        Replay r;
        r.seed = kSeed;
        r.stages = {keys({'k'}), text("0\r"),           text("1\r"), keys({0, kRight, 0, kLeft}),
                    keys({'k'}), keys({dos::key::kEsc})};
        return window_test::play(r);
    }();
    return run;
}

// The same start with the low table: the first heart, one step back onto the trail, the
// congratulations and the name, the new table, Esc.
const Played& winning_run() {
    static const Played run = [] {
        Replay r;
        r.seed = kSeed;
        r.stored = kLowTable;
        r.stages = {keys({'k'}),
                    text("0\r"),
                    text("1\r"),
                    [](const game::Mudlex& g) {
                        std::vector<int> path = window_test::path_to_heart(g);
                        // The way back is the last step reversed.
                        const int last = path.back();
                        const int back = last == kRight           ? kLeft
                                         : last == kLeft          ? kRight
                                         : last == dos::scan::kUp ? dos::scan::kDown
                                                                  : dos::scan::kUp;
                        path.insert(path.end(), {0, back});
                        return path;
                    },
                    text("Zed\r"),
                    keys({dos::key::kEsc})};
        return window_test::play(r);
    }();
    return run;
}

struct GameFrame {
    std::string name; // tests/golden/game_frames/<name>.png
    pixel::Look look;
    std::function<dos::Screen()> screen; // the screen, from a run
    int row;                             // a row that shows `text`, so the right screen
    std::string text;                    // is the one kept
};

void PrintTo(const GameFrame& g, std::ostream* os) {
    *os << g.name;
}

const std::vector<GameFrame>& game_frames() {
    struct Screen {
        std::string name;
        std::function<dos::Screen()> screen;
        int row;
        std::string text;
    };
    static const std::vector<GameFrame> frames = [] {
        const Screen screens[] = {
            {"title", [] { return losing_run().waits.at(0); }, 24, "Press any key to continue"},
            {"options", [] { return losing_run().waits.at(2); }, 12, "4. Above 100 Mhz"},
            {"play", [] { return losing_run().waits.at(3); }, 25, "SCORE:"},
            {"lost", [] { return losing_run().waits.at(4); }, 12, "You lost the game"},
            {"scores", [] { return losing_run().waits.at(5); }, 8, "Donald duck"},
            {"farewell", [] { return losing_run().last; }, 15, "Expect an higher version"},
            {"name_entry", [] { return winning_run().waits.at(4); }, 10, "Enter your cool name"},
            {"new_scores", [] { return winning_run().waits.at(5); }, 10, "Zed"},
        };
        std::vector<GameFrame> all;
        for (const auto& [prefix, look] :
             {std::pair{"vga_", pixel::Look::Vga}, std::pair{"cga_", pixel::Look::Cga}}) {
            for (const Screen& s : screens)
                all.push_back({prefix + s.name, look, s.screen, s.row, s.text});
        }
        return all;
    }();
    return frames;
}

const std::filesystem::path kGoldenDir = MUDLEX_GOLDEN_GAME_FRAMES;

class GameFrameTest : public ::testing::TestWithParam<GameFrame> {};

TEST_P(GameFrameTest, MatchesItsPng) {
    const GameFrame& g = GetParam();
    const dos::Screen screen = g.screen();
    ASSERT_NE(screen.row_cp437(g.row).find(g.text), std::string::npos)
        << g.name << " is not the screen meant:\n"
        << screen.text();
    // Cursor and blinking text in their on phases, so that the cursor's shape shows.
    const pixel::Frame frame = pixel::render(screen, {true, true}, g.look);
    pixel_test::expect_golden_frame(frame, kGoldenDir / (g.name + ".png"));
}

INSTANTIATE_TEST_SUITE_P(Game, GameFrameTest, ::testing::ValuesIn(game_frames()),
                         [](const auto& param_info) { return param_info.param.name; });

// A golden file left behind by a renamed or removed frame would never be checked again.
TEST(GameFrames, EveryStoredFrameIsInTheTable) {
    std::set<std::string> names;
    for (const GameFrame& g : game_frames()) names.insert(g.name + ".png");
    pixel_test::expect_only_these_frames(kGoldenDir, names);
}

// The runs the frames come from went as planned: the winning run's first heart was not on the
// creature, and the name went into the table.
TEST(GameFrames, TheRunsEndAsPlanned) {
    EXPECT_EQ(losing_run().status, 1);
    EXPECT_EQ(winning_run().status, 1);
    ASSERT_GE(winning_run().rx.size(), 4u);
    EXPECT_FALSE(winning_run().rx[3] == winning_run().x[3] &&
                 winning_run().ry[3] == winning_run().y[3]);
    ASSERT_TRUE(winning_run().stored.has_value());
    EXPECT_NE(winning_run().stored->find("Zed\r\n10\r\n"), std::string::npos)
        << *winning_run().stored;
}

} // namespace
