// Rules of play, of the end of a game and of the high-score file that a player would notice,
// each seen from outside the game: through the screen, the speaker and the store.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dos/keys.h"
#include "golden.h"
#include "run.h"
#include "store/memory_store.h"

using namespace testing_support;

namespace {

std::pair<int, int> creature_on(const dos::Screen& s) {
    for (int y = 2; y <= 23; ++y)
        for (int x = 2; x <= 39; ++x)
            if (s.at(x, y).ch == 2) return {x, y};
    return {0, 0};
}

bool shows(const dos::Screen& s, int row, const std::string& text) {
    return s.row_cp437(row).find(text) != std::string::npos;
}

// ---- Space during play ----------------------------------------------------------------------

// Two hearts eaten, then Space: what the new field shows, and where its heart falls.
struct AfterSpace {
    dos::Screen before, after; // at the key waits just before and just after Space
    std::pair<int, int> heart; // of the new field
    bool walked_the_old_trail = false;
    std::string score_after_next_heart;
};

AfterSpace space_after_two_hearts(bool clock_moves_before_space) {
    dos::VirtualHost host;
    dos::Console con{host};
    store::MemoryStore scores;
    game::Mudlex game{con, scores}; // seeded from the clock
    host.set_time_seconds(883612800);
    Player player;
    player.game = &game;
    player.con = &con;
    player.hearts_wanted = 2;
    host.key('k');
    host.line("0");
    host.line("0");
    AfterSpace r;
    int stage = 0;
    std::pair<int, int> came_from{0, 0}; // the creature's cell at the previous key wait
    host.on_idle = [&](dos::VirtualHost& h) {
        const dos::Screen& s = con.screen();
        if (stage == 0 && game.scount == 3) { // just ate the second heart
            r.before = s;
            if (clock_moves_before_space) h.set_time_seconds(883612800 + 77);
            h.key(dos::key::kSpace);
            stage = 1;
        } else if (stage == 1) { // back onto the cell it came from, a trail cell before Space
            r.after = s;
            r.heart = {game.rx, game.ry};
            int dx = came_from.first - game.x, dy = came_from.second - game.y;
            h.extended(dx < 0   ? dos::scan::kLeft
                       : dx > 0 ? dos::scan::kRight
                       : dy < 0 ? dos::scan::kUp
                                : dos::scan::kDown);
            player.hearts_wanted = 1;
            stage = 2;
        } else if (stage == 2 && game.scount == 2) { // the first heart after Space eaten
            r.score_after_next_heart = s.row_cp437(25).substr(26, 5);
            h.key(dos::key::kEsc);
        } else {
            if (stage == 2 && r.walked_the_old_trail == false)
                r.walked_the_old_trail = shows(s, 25, "SCORE:") && !shows(s, 12, "You lost");
            came_from = {game.x, game.y};
            player(h);
        }
    };
    EXPECT_EQ(game.main(), 0);
    return r;
}

TEST(SpaceDuringPlay, ANewFieldWithScoreAndHeartsAtZeroTheCreatureInPlace) {
    AfterSpace a = space_after_two_hearts(false);
    ASSERT_EQ(a.before.row_cp437(25).substr(26, 3), " 30") << "two hearts were eaten";
    EXPECT_EQ(a.after.row_cp437(25).substr(26, 5), "  0  ");
    EXPECT_EQ(creature_on(a.after), creature_on(a.before));
    // The old trail is gone from the screen: the field is shade but for creature and heart.
    int blanks = 0;
    for (int y = 2; y <= 23; ++y)
        for (int x = 2; x <= 39; ++x) blanks += a.after.at(x, y).ch == ' ';
    EXPECT_EQ(blanks, 0);
    EXPECT_TRUE(a.walked_the_old_trail) << "a cell of the old trail ended the new game";
    EXPECT_EQ(a.score_after_next_heart, " 10  ") << "the first heart after Space scores 10";
    // The generator goes on without a new seed: the clock's moving changes nothing.
    EXPECT_EQ(a.heart, space_after_two_hearts(true).heart);
}

// A new game from the high-score screen starts at 0, its first heart worth 10 again: three
// hearts score 60 in every game of the run, and the status line shows 0 as each game begins.
TEST_F(Run, ANewGameFromTheHighScoreScreenStartsAtZero) {
    config.seed = kFarHeartSeed;
    first_pass("0", "0");
    player.hearts_wanted = 3;
    player.games_wanted = 3;
    player.names = {"A", "B", "C"};
    std::vector<std::string> at_start;
    bool in_play = false;
    host.on_idle = [&](dos::VirtualHost& h) {
        const dos::Screen& s = con.screen();
        if (shows(s, 19, "Hit Space")) {
            in_play = false;
        } else if (shows(s, 25, "SCORE:") && !in_play) {
            in_play = true;
            at_start.push_back(s.row_cp437(25).substr(25, 4));
        }
        player(h);
    };
    EXPECT_EQ(game().main(), 1);
    EXPECT_EQ(player.final_scores, (std::vector<int>{60, 60, 60}));
    EXPECT_EQ(at_start, (std::vector<std::string>(3, ":  0")));
}

// ---- hearts ---------------------------------------------------------------------------------

TEST_F(Run, HeartsFallOnlyOnFreeCellsOfTheField) {
    first_pass("0", "0");
    player.hearts_wanted = 25; // long trails, so that many draws hit them
    player.games_wanted = 3;
    int placements = 0, on_trail = 0, off_field = 0;
    std::pair<int, int> last{0, 0};
    host.on_idle = [&](dos::VirtualHost& h) {
        if (shows(con.screen(), 25, "SCORE:") && !shows(con.screen(), 19, "Hit Space")) {
            std::pair<int, int> heart{game().rx, game().ry};
            if (heart != last) {
                ++placements;
                last = heart;
                off_field +=
                    heart.first < 2 || heart.first > 39 || heart.second < 2 || heart.second > 23;
                if (!off_field) {
                    on_trail += game().array[static_cast<std::size_t>(heart.first)]
                                            [static_cast<std::size_t>(heart.second)] == 1;
                    EXPECT_EQ(con.screen().at(heart.first, heart.second).ch, 3);
                }
            }
        }
        player(h);
    };
    EXPECT_EQ(game().main(), 1);
    EXPECT_GT(placements, 200);
    EXPECT_EQ(off_field, 0);
    EXPECT_EQ(on_trail, 0);
}

// ---- bumps ----------------------------------------------------------------------------------

struct BumpCase {
    const char* what;
    int walk;   // arrow to walk with, 0 for none
    int steps;  // how many
    int bumper; // the key that bumps: a scan code of an arrow, or a plain code
    bool extended;
};

class Bumps : public Run, public ::testing::WithParamInterface<BumpCase> {};

TEST_P(Bumps, ABumpLeavesTheScreenAsItWas) {
    const auto& c = GetParam();
    config.seed = kFarHeartSeed; // no walk below reaches the heart at (35, 20)
    first_pass("1", "2");
    for (int i = 0; i < c.steps; ++i) host.extended(c.walk);
    std::optional<dos::Screen> before;
    std::size_t tones_before = 0;
    host.on_idle = [&](dos::VirtualHost& h) {
        if (!before) {
            before = con.screen();
            tones_before = host.timeline().size();
            if (c.extended) {
                h.extended(c.bumper);
            } else {
                h.key(c.bumper);
            }
            return;
        }
        EXPECT_EQ(golden::compare(*before, con.screen()), "") << c.what;
        EXPECT_EQ(host.timeline().size(), tones_before + 2) << "one bump tone, on and off";
        h.key(dos::key::kEsc);
    };
    game().main();
}

INSTANTIATE_TEST_SUITE_P(
    Walls, Bumps,
    ::testing::Values(BumpCase{"left wall", dos::scan::kLeft, 18, dos::scan::kLeft, true},
                      BumpCase{"right wall", dos::scan::kRight, 19, dos::scan::kRight, true},
                      BumpCase{"top wall", dos::scan::kUp, 10, dos::scan::kUp, true},
                      BumpCase{"bottom wall", dos::scan::kDown, 11, dos::scan::kDown, true},
                      BumpCase{"an unlisted key", dos::scan::kUp, 3, 'z', false},
                      BumpCase{"an unlisted extended key", dos::scan::kUp, 3, dos::scan::kF1,
                               true}));

// ---- colours of the field -------------------------------------------------------------------

// The field is cleared in the attribute current when a game is set up: the normal one in the
// first game, the light cyan a heart placement leaves, or the cyan set before the shading when
// the previous game ended at its first heart.
struct FieldColourCase {
    const char* what;
    unsigned seed;
    int play; // the how-manieth play of the run to look at
    std::uint8_t attr;
};

class FieldColour : public Run, public ::testing::WithParamInterface<FieldColourCase> {};

TEST_P(FieldColour, TheFieldTakesTheAttributeLeftCurrent) {
    const auto& c = GetParam();
    config.seed = c.seed;
    first_pass("0", "0");
    player.games_wanted = 2;
    int plays = 0;
    bool in_play = false, looked = false;
    host.on_idle = [&](dos::VirtualHost& h) {
        const dos::Screen& s = con.screen();
        bool playing = shows(s, 25, "SCORE:") && !shows(s, 12, "You lost") &&
                       !shows(s, 19, "Hit Space") && !shows(s, 10, "Enter your");
        if (playing && !in_play && ++plays == c.play) {
            looked = true;
            int other = 0;
            for (int y = 2; y <= 23; ++y)
                for (int x = 2; x <= 39; ++x)
                    other += s.at(x, y).ch == 177 && s.at(x, y).attr != c.attr;
            EXPECT_EQ(other, 0) << c.what;
            EXPECT_EQ(s.at(1, 1).attr, 0x07) << "the frame is drawn in the normal attribute";
        }
        in_play = playing;
        player(h);
    };
    game().main();
    EXPECT_TRUE(looked);
}

INSTANTIATE_TEST_SUITE_P(
    Games, FieldColour,
    ::testing::Values(FieldColourCase{"the first game", kFarHeartSeed, 1, 0x07},
                      FieldColourCase{"after a game with a heart", kFarHeartSeed, 2, 0x0B},
                      // Its first game ends at once, before any key: the first play is the
                      // second game's.
                      FieldColourCase{"after a game ended at its first heart", kHeartOnStartSeed, 1,
                                      0x03}));

// ---- scores of four and five digits ---------------------------------------------------------

struct WideScoreCase {
    int hearts_before; // hearts counted as eaten when play begins
    const char* shown; // the score after one more heart
};

class WideScores : public Run, public ::testing::WithParamInterface<WideScoreCase> {};

TEST_P(WideScores, StandWholeOnTheStatusLineInTheTableAndInTheFile) {
    const auto& c = GetParam();
    const std::string score = c.shown;
    record_screens();
    first_pass("0", "0");
    player.hearts_wanted = c.hearts_before + 1;
    player.names = {"Wide"};
    bool set = false;
    std::string status;
    host.on_idle = [&](dos::VirtualHost& h) {
        if (!set) {
            set = true; // as if the hearts were eaten already
            game().score = static_cast<std::int16_t>(5 * c.hearts_before * (c.hearts_before + 1));
            game().scount = static_cast<std::int16_t>(c.hearts_before + 1);
        }
        if (game().scount == c.hearts_before + 2 && status.empty())
            status = text_at(con.screen(), 27, 25, 6);
        player(h);
    };
    EXPECT_EQ(game().main(), 1);
    EXPECT_EQ(status, (score + "      ").substr(0, 5) + "E"); // from column 27, then "Esc:"
    const dos::Screen* hi = first_shown_with(19, "Hit Space for New game");
    ASSERT_NE(hi, nullptr);
    EXPECT_EQ(text_at(*hi, 11, 8, 15 + score.size()), "1.Wide         " + score);
    EXPECT_EQ(read_bytes(dat).substr(0, 8 + score.size()), "Wide\r\n" + score + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(Digits, WideScores,
                         ::testing::Values(WideScoreCase{13, "1050"}, WideScoreCase{44, "10350"}));

// ---- keys at the end of a game --------------------------------------------------------------

struct EndKeysCase {
    const char* what;
    std::vector<int> at_message; // typed at "You lost the game"
    std::vector<int> at_scores;  // typed at the high-score screen, when it waits
    int waits_at_scores;         // key waits the high-score screen has, at most 2 here
    bool new_game;               // a new game began
};

class EndKeys : public Run, public ::testing::WithParamInterface<EndKeysCase> {};

TEST_P(EndKeys, OnlySpaceAndEscLeaveTheHighScoreScreen) {
    const auto& c = GetParam();
    config.seed = kFarHeartSeed;
    first_pass("1", "2");
    host.extended(dos::scan::kRight);
    host.extended(dos::scan::kLeft); // back onto the trail
    int waits = 0;
    bool new_game = false;
    std::optional<dos::Screen> scores_screen;
    std::size_t tones = 0;
    host.on_idle = [&](dos::VirtualHost& h) {
        const dos::Screen& s = con.screen();
        if (shows(s, 12, "You lost the game")) {
            for (int k : c.at_message) h.key(k);
        } else if (shows(s, 19, "Hit Space for New game")) {
            if (++waits == 1) {
                scores_screen = s;
                tones = host.timeline().size();
                for (int k : c.at_scores) h.key(k);
            } else {
                // What was typed was ignored: nothing drawn, nothing sounded.
                EXPECT_EQ(golden::compare(*scores_screen, s), "") << c.what;
                EXPECT_EQ(host.timeline().size(), tones) << c.what;
                h.key(dos::key::kEsc);
            }
        } else if (shows(s, 25, "SCORE:")) {
            new_game = true;
            h.key(dos::key::kEsc);
        }
    };
    int status = game().main();
    EXPECT_EQ(waits, c.waits_at_scores) << c.what;
    EXPECT_EQ(new_game, c.new_game) << c.what;
    EXPECT_EQ(status, c.new_game ? 0 : 1) << c.what;
}

constexpr int kX = dos::key::kExtended;

INSTANTIATE_TEST_SUITE_P(
    Keys, EndKeys,
    ::testing::Values(
        EndKeysCase{"Space", {'x'}, {' '}, 1, true},
        EndKeysCase{"Esc", {'x'}, {dos::key::kEsc}, 1, false},
        EndKeysCase{"other keys are ignored",
                    {'x'},
                    {'a', '1', dos::key::kEnter, dos::key::kBackspace, dos::key::kTab, 255},
                    2,
                    false},
        EndKeysCase{"extended keys are ignored, their second codes too",
                    {'x'},
                    {kX, dos::alt_scan('x'), kX, dos::scan::kUp, kX, dos::scan::kF1},
                    2,
                    false},
        EndKeysCase{"an extended key whose second code is 32", {'x'}, {kX, 32}, 1, true},
        EndKeysCase{"an extended key whose second code is 27", {'x'}, {kX, 27}, 1, false},
        // The message's wait takes the 0; the high-score screen reads the second code.
        EndKeysCase{"Alt+D at the message starts a new game at once",
                    {kX, dos::alt_scan('d')},
                    {},
                    0,
                    true},
        EndKeysCase{"Alt+X at the message is ignored", {kX, dos::alt_scan('x')}, {}, 1, false},
        EndKeysCase{"an extended Esc at the message quits at once", {kX, 27}, {}, 0, false}));

// ---- the order of the end of a game ---------------------------------------------------------

TEST_F(Run, TheLosingMessageComesAfterTheTune) {
    config.seed = kFarHeartSeed;
    first_pass("1", "2"); // notes of 100 and 200 ms
    host.extended(dos::scan::kRight);
    host.extended(dos::scan::kLeft);
    std::vector<std::pair<dos::Millis, bool>> presents; // time, message shown
    host.on_present = [&](const dos::Screen& s, dos::Millis t) {
        presents.push_back({t, shows(s, 12, "You lost the game")});
    };
    host.on_idle = [&](dos::VirtualHost& h) {
        h.key(shows(con.screen(), 12, "You lost the game") ? 'x' : dos::key::kEsc);
    };
    EXPECT_EQ(game().main(), 1);
    dos::Millis tune = -1, tune_end = -1;
    const auto& events = host.timeline();
    for (std::size_t i = 0; i + 2 < events.size() && tune < 0; ++i)
        if (events[i].hz == 700 && events[i + 1].hz == 1200 && events[i + 2].hz == 0) {
            tune = events[i].at;
            tune_end = events[i + 2].at;
        }
    ASSERT_EQ(tune_end - tune, 300);
    int during = 0, shown_after = 0;
    for (const auto& [t, message] : presents) {
        EXPECT_FALSE(t < tune_end && message) << "shown at " << t - tune << " ms into the tune";
        during += t > tune && t < tune_end;
        shown_after += t >= tune_end && message;
    }
    EXPECT_GT(during, 0); // the second note's wait
    EXPECT_GT(shown_after, 0);
}

// Panels that open row by row: each row's blanks are shown before the row's pause, the rows
// below still shaded, 100 ms apart.
struct PanelCase {
    const char* what;
    bool high_score; // the game's score enters the table
    int x1, y1, x2, y2;
};

class Panels : public Run, public ::testing::WithParamInterface<PanelCase> {};

TEST_P(Panels, OpenRowByRowAtTheirPause) {
    const auto& c = GetParam();
    if (c.high_score) write_bytes(dat, "a\r\n-3\r\nb\r\n-4\r\nc\r\n-5\r\n");
    first_pass("0", "0");
    std::vector<std::pair<dos::Millis, int>> opening; // time and rows open at each present
    host.on_present = [&](const dos::Screen& s, dos::Millis t) {
        auto row_is = [&](int y, std::uint8_t ch) {
            for (int x = c.x1; x <= c.x2; ++x)
                if (s.at(x, y).ch != ch) return false;
            return true;
        };
        if (s.cols() != 40) return;
        int open = 0;
        while (c.y1 + open <= c.y2 && row_is(c.y1 + open, ' ')) ++open;
        bool rest_shaded = true;
        for (int y = c.y1 + open; y <= c.y2; ++y) rest_shaded = rest_shaded && row_is(y, 177);
        bool opening_now = open > 0 && rest_shaded && (c.y1 == 2 || row_is(c.y1 - 1, 177));
        if (opening_now && open == (opening.empty() ? 1 : opening.back().second + 1))
            opening.push_back({t, open});
    };
    play();
    const int rows = c.y2 - c.y1 + 1;
    ASSERT_EQ(opening.size(), static_cast<std::size_t>(rows)) << c.what;
    for (int i = 0; i < rows; ++i) {
        EXPECT_EQ(opening[static_cast<std::size_t>(i)].second, i + 1) << c.what;
        EXPECT_EQ(opening[static_cast<std::size_t>(i)].first - opening[0].first, 100 * i) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Wipes, Panels,
    ::testing::Values(PanelCase{"congratulations", true, 10, 5, 31, 20},
                      PanelCase{"high scores after a new score", true, 10, 4, 31, 11},
                      PanelCase{"high scores after the losing message", false, 10, 4, 31, 11}));

// ---- names and scores are data ----------------------------------------------------------------

struct DataCase {
    const char* name;
    const char* second_score; // the text of the second place's score line
    bool typed;               // entered at the prompt rather than read from the file
};

class ShownAsData : public Run, public ::testing::WithParamInterface<DataCase> {};

TEST_P(ShownAsData, PercentSignsInTheTableAreShownAsTheyAre) {
    const auto& c = GetParam();
    const std::string name = c.name, second = c.second_score;
    if (c.typed) {
        write_bytes(dat, "a\r\n-3\r\nb\r\n" + second + "\r\nc\r\n-5\r\n");
        player.names = {name};
    } else {
        // A table the game's 0 does not enter, so that it is shown as read.
        write_bytes(dat, name + "\r\n300\r\nb\r\n" + second + "\r\nc\r\n0\r\n");
    }
    record_screens();
    first_pass("0", "0");
    EXPECT_EQ(play(), 1);
    const dos::Screen* hi = first_shown_with(19, "Hit Space for New game");
    ASSERT_NE(hi, nullptr);
    EXPECT_EQ(text_at(*hi, 11, 8, 2 + name.size()), "1." + name);
    if (c.typed) {
        EXPECT_EQ(read_bytes(dat).substr(0, name.size() + 2), name + "\r\n");
    } else {
        EXPECT_EQ(text_at(*hi, 26, 9, second.size()), second);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, ShownAsData,
                         ::testing::Values(DataCase{"%s and %n", "7%s", false},
                                           DataCase{"100% %d%%", "%d", false},
                                           DataCase{"%s%n%c", "-4", true}));

// ---- a store that fails ---------------------------------------------------------------------

struct StoreCase {
    const char* what;
    std::optional<std::string> stored;
    std::string load_error, replace_error;
    std::optional<std::string> after; // what is stored at the end
    int replaces;                     // attempts to write
    const char* message;              // part of the error for stderr, "" for none
    const char* first_place;          // row 8 of the high-score screen
};

class FailingStore : public ::testing::TestWithParam<StoreCase> {};

TEST_P(FailingStore, TheHighScoresStillShowAndNothingUnreadIsWritten) {
    const auto& c = GetParam();
    dos::VirtualHost host;
    dos::Console con{host};
    store::MemoryStore scores;
    scores.bytes = c.stored;
    scores.load_error = c.load_error;
    scores.replace_error = c.replace_error;
    game::Config config;
    config.seed = kFarHeartSeed;
    game::Mudlex game{con, scores, config};
    Player player;
    player.game = &game;
    player.con = &con;
    player.hearts_wanted = 5; // 150 points: a new high score for either table
    player.names = {"Ann"};
    host.key('k');
    host.line("0");
    host.line("0");
    std::string first_place;
    host.on_idle = [&](dos::VirtualHost& h) {
        if (shows(con.screen(), 19, "Hit Space for New game"))
            first_place = con.screen().row_cp437(8).substr(10, 18);
        player(h);
    };
    EXPECT_EQ(game.main(), 1) << c.what;
    EXPECT_EQ(player.names_typed, 1) << c.what;
    EXPECT_EQ(first_place, c.first_place) << c.what;
    EXPECT_EQ(scores.bytes, c.after) << c.what;
    EXPECT_EQ(scores.replaces, c.replaces) << c.what;
    EXPECT_NE(game.file_error().find(c.message), std::string::npos) << game.file_error();
    EXPECT_EQ(game.file_error().empty(), std::string(c.message).empty()) << game.file_error();
}

const std::string kMine = "a\r\n5\r\nb\r\n4\r\nc\r\n3\r\n";

INSTANTIATE_TEST_SUITE_P(
    Stores, FailingStore,
    ::testing::Values(
        StoreCase{"all well", kMine, "", "", "Ann\r\n150\r\na\r\n5\r\nb\r\n4\r\nb\r\n", 1, "",
                  "1.Ann          150"},
        StoreCase{"unreadable: never written over", kMine, "it is a FIFO", "", kMine, 0,
                  "could not save the high scores to mudlex.dat (could not read mudlex.dat: "
                  "it is a FIFO)",
                  "1.Donald duck  300"},
        StoreCase{"missing, and the default cannot be created", std::nullopt, "", "disk full",
                  std::nullopt, 1, "could not create mudlex.dat: disk full", "1.Donald duck  300"},
        StoreCase{"the new table cannot be saved", kMine, "", "disk full", kMine, 1,
                  "could not save the high scores to mudlex.dat: disk full",
                  "1.Ann          150"}));

// ---- another game stores meanwhile ---------------------------------------------------------

// Another program stores (or changes what is stored) between this game's end and its store: the
// table is loaded again under the lock and the score goes into it as it stands then.
struct MeanwhileCase {
    const char* what;
    std::function<void(store::MemoryStore&)> meanwhile; // run as the lock is taken
    std::string lock_error;
    std::optional<std::string> after; // what is stored at the end
    int replaces;
    const char* message;     // part of the line for stderr, "" for none
    const char* first_place; // rows 8 to 10 of the high-score screen
    const char* second_place;
    const char* third_place;
};

void PrintTo(const MeanwhileCase& c, std::ostream* os) {
    *os << c.what;
}

class StoreMeanwhile : public ::testing::TestWithParam<MeanwhileCase> {};

TEST_P(StoreMeanwhile, TheScoreGoesIntoTheTableAsItStandsAtTheStore) {
    const auto& c = GetParam();
    dos::VirtualHost host;
    dos::Console con{host};
    store::MemoryStore scores{"a\r\n5\r\nb\r\n4\r\nc\r\n3\r\n"};
    scores.lock_error = c.lock_error;
    int stores_meanwhile = 0;
    scores.on_lock = [&](store::MemoryStore& st) {
        if (stores_meanwhile++ == 0 && c.meanwhile) c.meanwhile(st);
    };
    game::Config config;
    config.seed = kFarHeartSeed;
    game::Mudlex game{con, scores, config};
    Player player;
    player.game = &game;
    player.con = &con;
    player.hearts_wanted = 5; // 150 points
    player.names = {"Ann"};
    host.key('k');
    host.line("0");
    host.line("0");
    std::vector<std::string> shown;
    host.on_idle = [&](dos::VirtualHost& h) {
        if (shown.empty() && shows(con.screen(), 19, "Hit Space for New game"))
            for (int row = 8; row <= 10; ++row) {
                std::string text = con.screen().row_cp437(row).substr(10, 18);
                shown.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
            }
        player(h);
    };
    EXPECT_EQ(game.main(), 1);
    EXPECT_EQ(player.names_typed, 1);
    EXPECT_EQ(shown, (std::vector<std::string>{c.first_place, c.second_place, c.third_place}));
    EXPECT_EQ(scores.bytes, c.after);
    EXPECT_EQ(scores.replaces, c.replaces);
    EXPECT_EQ(scores.replaces_unlocked, 0) << "stored without the lock";
    if (c.lock_error.empty()) {
        EXPECT_GE(scores.loads_locked, 1) << "not loaded again under the lock";
    }
    EXPECT_NE(game.file_error().find(c.message), std::string::npos) << game.file_error();
    EXPECT_EQ(game.file_error().empty(), std::string(c.message).empty()) << game.file_error();
}

INSTANTIATE_TEST_SUITE_P(
    Stores, StoreMeanwhile,
    ::testing::Values(
        MeanwhileCase{"nobody else stored", nullptr, "", "Ann\r\n150\r\na\r\n5\r\nb\r\n4\r\nb\r\n",
                      1, "", "1.Ann          150", "2.a            5", "3.b            4"},
        MeanwhileCase{
            "a higher score stored meanwhile: both names kept",
            [](store::MemoryStore& st) { st.bytes = "Zed\r\n200\r\na\r\n5\r\nb\r\n4\r\nb\r\n"; },
            "", "Zed\r\n200\r\nAnn\r\n150\r\na\r\n5\r\na\r\n", 1, "", "1.Zed          200",
            "2.Ann          150", "3.a            5"},
        MeanwhileCase{
            "a lower score stored meanwhile: it moves down",
            [](store::MemoryStore& st) { st.bytes = "Bo\r\n100\r\na\r\n5\r\nb\r\n4\r\nb\r\n"; }, "",
            "Ann\r\n150\r\nBo\r\n100\r\na\r\n5\r\na\r\n", 1, "", "1.Ann          150",
            "2.Bo           100", "3.a            5"},
        MeanwhileCase{
            "three higher scores meanwhile: the score no longer enters",
            [](store::MemoryStore& st) { st.bytes = "X\r\n900\r\nY\r\n800\r\nZ\r\n700\r\nZ\r\n"; },
            "", "X\r\n900\r\nY\r\n800\r\nZ\r\n700\r\nZ\r\n", 0, "the score 150 no longer entered",
            "1.X            900", "2.Y            800", "3.Z            700"},
        MeanwhileCase{"removed meanwhile: the score goes into the defaults",
                      [](store::MemoryStore& st) { st.bytes.reset(); }, "",
                      "Donald duck\r\n300\r\nMicky mouse\r\n200\r\nAnn\r\n150\r\nAnn\r\n", 1, "",
                      "1.Donald duck  300", "2.Micky mouse  200", "3.Ann          150"},
        MeanwhileCase{"unreadable meanwhile: never written over",
                      [](store::MemoryStore& st) { st.load_error = "it is a FIFO"; }, "",
                      "a\r\n5\r\nb\r\n4\r\nc\r\n3\r\n", 0,
                      "could not save the high scores to mudlex.dat (could not read mudlex.dat: "
                      "it is a FIFO)",
                      "1.Ann          150", "2.a            5", "3.b            4"},
        MeanwhileCase{"the lock cannot be had: nothing stored, and the screen says so", nullptr,
                      "another program held its lock", "a\r\n5\r\nb\r\n4\r\nc\r\n3\r\n", 0,
                      "could not save the high scores to mudlex.dat: another program held its "
                      "lock",
                      "1.a            5", "2.b            4", "3.c            3"},
        MeanwhileCase{"a store with something to tell",
                      [](store::MemoryStore& st) { st.replace_note = "mudlex.dat had 2 names"; },
                      "", "Ann\r\n150\r\na\r\n5\r\nb\r\n4\r\nb\r\n", 1, "mudlex.dat had 2 names",
                      "1.Ann          150", "2.a            5", "3.b            4"}));

} // namespace
