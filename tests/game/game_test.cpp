// Whole runs of the game on the virtual host: keys and typed lines in; screen, speaker
// timeline and the high-score file out.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dos/console.h"
#include "dos/virtual_host.h"
#include "game/game.h"
#include "player.h"
#include "run.h"
#include "store/file_store.h"
#include "store/memory_store.h"

using dos::Tone;
using namespace testing_support;

namespace {

bool contains(const std::vector<Tone>& all, const std::vector<Tone>& part) {
    return std::search(all.begin(), all.end(), part.begin(), part.end()) != all.end();
}

// ---- title, options and the way out ----------------------------------------------------------

TEST_F(Run, TitleOptionsAndFarewellOnTheFirstPassOnly) {
    record_screens();
    first_pass("1", "3");
    player.esc_in_play = true;
    EXPECT_EQ(play(), 0);

    const dos::Screen* title = first_shown_with(24, "Press any key to continue");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->cols(), 80);
    EXPECT_FALSE(title->cursor_visible());
    EXPECT_EQ(text_at(*title, 18, 13, 45), "[Version 1.03.....Released on 1997 October 1]");
    EXPECT_EQ(title->at(22, 14).ch, '[');
    EXPECT_EQ(title->at(58, 14).ch, ']');
    EXPECT_EQ(text_at(*title, 10, 20, 64),
              "This is a game with simple logic.  Control the MUDLEX with arrow");
    EXPECT_EQ(text_at(*title, 11, 21, 62),
              "keys and eat up as much LITTLE HEARTS as you can without using");
    EXPECT_EQ(text_at(*title, 27, 22, 29), "or crossing the previous path");
    EXPECT_EQ(text_at(*title, 29, 24, 25), "Press any key to continue");
    EXPECT_EQ(title->at(29, 24).attr, 0x0F); // bright prompt
    EXPECT_EQ(title->at(18, 13).attr, 0x07); // texts in the normal attribute
    // The banner is drawn in the medium shade within its columns and rows.
    int shade = 0;
    for (int y = 1; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x)
            if (title->at(x, y).ch == 177) {
                ++shade;
                EXPECT_TRUE(x >= 15 && x <= 67 && y >= 5 && y <= 12) << x << "," << y;
            }
    EXPECT_GT(shade, 100);
    // Stars: middle dots somewhere outside the texts.
    int dots = 0;
    for (const auto& c : title->cells) dots += c.ch == 250;
    EXPECT_GT(dots, 100);

    const dos::Screen* options = first_shown_with(6, "Sound On or Off..?(1/0)=> ");
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->cols(), 40);
    EXPECT_TRUE(options->cursor_visible());
    EXPECT_EQ(text_at(*options, 17, 2, 7), "OPTIONS");
    EXPECT_EQ(text_at(*options, 5, 6, 26), "Sound On or Off..?(1/0)=> ");
    EXPECT_EQ(options->cur_x, 31);
    const dos::Screen* speed = first_shown_with(12, "4. Above 100 Mhz    => ");
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(speed->at(31, 6).ch, '1'); // the first answer's echo
    EXPECT_EQ(text_at(*speed, 5, 8, 33), "Specify your system speed(max)...");
    EXPECT_EQ(text_at(*speed, 8, 9, 15), "1. Below 66 Mhz");
    EXPECT_EQ(text_at(*speed, 8, 10, 9), "2. 66 Mhz");
    EXPECT_EQ(text_at(*speed, 8, 11, 10), "3. 100 Mhz");
    EXPECT_EQ(speed->at(31, 12).attr, 0x07);
    EXPECT_EQ(game().snd, 1);
    EXPECT_EQ(game().syst, 3);

    // Esc during play: bump tone, then the farewell on the 80-column screen.
    const dos::Screen& end = con.screen();
    EXPECT_EQ(end.cols(), 80);
    EXPECT_EQ(text_at(end, 5, 15, 60),
              "Expect an higher version of MUDLEX !. Send your comments to:");
    EXPECT_EQ(end.at(29, 17).ch, 'T');
    EXPECT_EQ(end.cur_x, 1);
    EXPECT_EQ(end.cur_y, 23);
    EXPECT_TRUE(end.cursor_visible()); // the exit path shows the cursor again
    EXPECT_EQ(game().n, 2);
    auto tones = host.tones();
    ASSERT_GE(tones.size(), 1u);
    EXPECT_EQ(tones.back(), (Tone{1000, 200})); // Esc is an unlisted key: the bump tone
}

TEST_F(Run, AnArrowAtTheTitleLeavesItsSecondCodeForTheNextKeyRead) {
    config.seed = kFarHeartSeed; // the up-arrow does not reach the heart
    host.extended(kUp);          // its 0 ends the title's wait
    host.line("0");              // line input never sees the second code
    host.line("0");
    int y_at_first_idle = 0;
    host.on_idle = [&](dos::VirtualHost& h) {
        y_at_first_idle = game().y;
        h.key(27);
    };
    EXPECT_EQ(game().main(), 0);
    EXPECT_EQ(game().snd, 0);
    EXPECT_EQ(y_at_first_idle, 11); // play's first key read took the pending up-arrow code
}

struct OptionCase {
    std::vector<std::string> lines;
    int snd, syst;
    std::size_t keys_left; // keys of the script the options screen must not take
};

class Options : public Run, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(Options, AnswersAreReadAsNumbers) {
    const auto& c = GetParam();
    host.key('k');
    for (const auto& l : c.lines) host.line(l);
    host.key(27); // Esc as the first key of play
    EXPECT_EQ(game().main(), 0);
    EXPECT_EQ(game().snd, c.snd);
    EXPECT_EQ(game().syst, c.syst);
    EXPECT_TRUE(host.script_done());
    EXPECT_FALSE(con.input_ended()) << "a read waited for a line that was not typed";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Options,
    ::testing::Values(OptionCase{{"1", "3"}, 1, 3, 0}, OptionCase{{"1 3"}, 1, 3, 0},
                      OptionCase{{"1x"}, 1, 0, 0}, OptionCase{{"abc"}, 0, 0, 0},
                      OptionCase{{"0", "2"}, 0, 2, 0}, OptionCase{{"", "   ", "1", "4"}, 1, 4, 0},
                      OptionCase{{"65537", "-3"}, 1, -3, 0}, OptionCase{{"+1", " 5 "}, 1, 5, 0}));

TEST_F(Run, EnterAloneKeepsWaitingAndEchoesOnTheNextRow) {
    record_screens();
    host.key('k');
    host.line("");
    host.line("1");
    host.line("2");
    host.key(27);
    game().main();
    const dos::Screen* speed = first_shown_with(12, "4. Above 100 Mhz    => ");
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(speed->at(1, 7).ch, '1');
    EXPECT_EQ(game().snd, 1);
    EXPECT_EQ(game().syst, 2);
}

// ---- play ------------------------------------------------------------------------------------

struct KeyCase {
    const char* what;
    std::vector<int> keys;
    int x, y; // where the creature ends
    int bumps;
};

class Keys : public Run, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(Keys, KeyTable) {
    const auto& c = GetParam();
    // The first heart is far from the start, so no key below reaches it.
    config.seed = kFarHeartSeed;
    first_pass("0", "0");
    for (int k : c.keys) host.key(k);
    int moves_x = 0, moves_y = 0, bumps = 0;
    host.on_idle = [&](dos::VirtualHost& h) {
        moves_x = game().x;
        moves_y = game().y;
        for (const auto& e : host.timeline()) bumps += e.hz == 1000;
        h.key(27);
    };
    EXPECT_EQ(game().main(), 0);
    EXPECT_EQ(moves_x, c.x) << c.what;
    EXPECT_EQ(moves_y, c.y) << c.what;
    EXPECT_EQ(bumps, c.bumps) << c.what;
}

std::vector<int> repeat(std::vector<int> unit, int times) {
    std::vector<int> out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Play, Keys,
    ::testing::Values(
        KeyCase{"up arrow", {0, kUp}, 20, 11, 0}, KeyCase{"left arrow", {0, kLeft}, 19, 12, 0},
        KeyCase{"right arrow", {0, kRight}, 21, 12, 0},
        KeyCase{"down arrow", {0, kDown}, 20, 13, 0},
        KeyCase{"capitals move", {'H', 'K', 'K', 'P', 'P', 'M'}, 19, 13, 0},
        KeyCase{"small letters bump", {'h', 'k', 'm', 'p'}, 20, 12, 4},
        KeyCase{"codes 128 to 255 bump", {128, 200, 255, 0xC8}, 20, 12, 4},
        KeyCase{"F1 bumps", {0, dos::scan::kF1}, 20, 12, 1},
        KeyCase{"the keypad's 5 without NumLock bumps", {0, dos::scan::kCenter}, 20, 12, 1},
        KeyCase{"modified arrows bump",
                {0, dos::scan::kCtrlLeft, 0, dos::scan::kCtrlUp, 0, dos::scan::kAltRight, 0,
                 dos::scan::kAltDown},
                20,
                12,
                4},
        KeyCase{"Alt letters other than D bump",
                {0, dos::alt_scan('x'), 0, dos::alt_scan('q')},
                20,
                12,
                2},
        KeyCase{"left wall", repeat({0, kLeft}, 19), 2, 12, 1},
        KeyCase{"right wall", repeat({0, kRight}, 20), 39, 12, 1},
        KeyCase{"top wall", repeat({0, kUp}, 11), 20, 2, 1},
        KeyCase{"bottom wall", repeat({0, kDown}, 12), 20, 23, 1}));

TEST_F(Run, MovesLeaveABlankMarkedTrailAndReversalEndsTheGame) {
    record_screens();
    first_pass("0", "0");
    config.seed = kFarHeartSeed;
    host.extended(kRight);
    host.extended(kRight);
    player.games_wanted = 0;
    bool checked = false;
    host.on_idle = [&](dos::VirtualHost& h) {
        if (!checked) {
            checked = true;
            const auto& s = con.screen();
            EXPECT_EQ(game().array[20][12], 1);
            EXPECT_EQ(game().array[21][12], 1);
            EXPECT_EQ(game().array[22][12], 0); // the cell under the creature is not marked
            EXPECT_EQ(s.at(20, 12).ch, ' ');
            EXPECT_EQ(s.at(21, 12).ch, ' ');
            EXPECT_EQ(s.at(22, 12).ch, 2);
            EXPECT_EQ(s.at(23, 12).ch, 177);
            h.extended(kLeft); // back onto the trail
            return;
        }
        player(h);
    };
    EXPECT_EQ(game().main(), 1);
    EXPECT_EQ(times_shown(12, "You lost the game"), 1); // the game ended once, at the reversal
}

struct ScoreCase {
    int hearts;
    int score;
    bool enters;
};

class Scores : public Run, public ::testing::WithParamInterface<ScoreCase> {};

TEST_P(Scores, HeartsScoreTenTimesTheirNumber) {
    const auto& c = GetParam();
    record_screens();
    first_pass("0", "0");
    player.hearts_wanted = c.hearts;
    EXPECT_EQ(play(), 1);
    ASSERT_EQ(player.final_scores.size(), 1u);
    EXPECT_EQ(player.final_scores[0], c.score);
    char shown_score[8];
    std::snprintf(shown_score, sizeof shown_score, "%3d", c.score);
    const dos::Screen* last = first_shown_with(19, "Hit Space for New game");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(text_at(*last, 27, 25, 5), (std::string(shown_score) + "     ").substr(0, 5));
    EXPECT_EQ(player.names_typed, c.enters ? 1 : 0);
    EXPECT_EQ(first_shown_with(12, "You lost the game") != nullptr, !c.enters);
    std::string file = read_bytes(dat);
    if (c.enters) {
        EXPECT_EQ(file, "Donald duck\r\n300\r\nMicky mouse\r\n200\r\nTester\r\n" +
                            std::to_string(c.score) + "\r\nTester\r\n");
    } else {
        EXPECT_EQ(file, game::default_file_bytes());
    }
}

INSTANTIATE_TEST_SUITE_P(Play, Scores,
                         ::testing::Values(ScoreCase{0, 0, false}, ScoreCase{1, 10, false},
                                           ScoreCase{2, 30, false}, ScoreCase{3, 60, false},
                                           ScoreCase{4, 100, false}, ScoreCase{5, 150, true}));

TEST_F(Run, LosingAndHighScoreScreens) {
    record_screens();
    first_pass("0", "0");
    player.hearts_wanted = 1;
    EXPECT_EQ(play(), 1);
    const dos::Screen* lost = first_shown_with(12, "You lost the game");
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(text_at(*lost, 10, 11, 22), std::string(22, ' '));
    EXPECT_EQ(text_at(*lost, 13, 12, 17), "You lost the game");
    EXPECT_EQ(lost->at(9, 12).ch, 177);
    const dos::Screen* hi = first_shown_with(19, "Hit Space for New game");
    ASSERT_NE(hi, nullptr);
    EXPECT_FALSE(hi->cursor_visible());
    EXPECT_EQ(text_at(*hi, 16, 5, 11), "HIGH SCORES");
    EXPECT_EQ(text_at(*hi, 11, 8, 18), "1.Donald duck  300");
    EXPECT_EQ(text_at(*hi, 11, 9, 18), "2.Micky mouse  200");
    EXPECT_EQ(text_at(*hi, 11, 10, 18), "3.Goofy        100");
    EXPECT_EQ(text_at(*hi, 14, 21, 14), "or Esc to exit");
    EXPECT_EQ(text_at(*hi, 9, 18, 24), std::string(24, ' '));
    EXPECT_EQ(hi->at(8, 18).ch, 177);
    // Esc there: the farewell on the 80-column screen, without the cursor shown again.
    EXPECT_EQ(con.screen().cols(), 80);
    EXPECT_EQ(text_at(con.screen(), 5, 15, 6), "Expect");
}

TEST_F(Run, HeartOnTheCreatureAtTheStartEndsTheGameBeforeAnyKey) {
    config.seed = kHeartOnStartSeed;
    record_screens();
    first_pass("0", "0");
    player.games_wanted = 0;
    EXPECT_EQ(play(), 1);
    EXPECT_EQ(game().score, 0);
    EXPECT_EQ(player.games_seen, 0) << "a key was read during play";
    const dos::Screen* lost = first_shown_with(12, "You lost the game");
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(text_at(*lost, 27, 25, 5), "     "); // the score was never shown
}

TEST_F(Run, HeartOnTheCreatureAfterAHeartAddsNothingAndPlaysNoTune) {
    // The second heart's draw lands on the first heart's cell.
    config.seed = kHeartTwiceSeed;
    first_pass("1", "1");
    player.hearts_wanted = 1;
    EXPECT_EQ(play(), 1);
    EXPECT_TRUE(player.final_scores.empty()); // the game ended by itself
    EXPECT_EQ(game().score, 0);               // the heart just reached is not scored
    EXPECT_EQ(game().scount, 1);
    for (const auto& e : host.timeline()) EXPECT_NE(e.hz, 500) << "the eating tune played";
    EXPECT_EQ(read_bytes(dat), game::default_file_bytes());
}

// ---- colours -----------------------------------------------------------------------------

TEST_F(Run, ColoursOfTheFieldStatusLineAndHeart) {
    record_screens();
    first_pass("0", "0");
    config.seed = kFarHeartSeed;
    int idle = 0;
    dos::Screen first_game, second_game;
    int heart_x = 0, heart_y = 0;
    host.on_idle = [&](dos::VirtualHost& h) {
        ++idle;
        if (idle == 1) {
            first_game = con.screen();
            heart_x = game().rx;
            heart_y = game().ry;
            h.key(' '); // a new field from within play
        } else if (idle == 2) {
            second_game = con.screen();
            h.key(27);
        }
    };
    game().main();
    const auto& s = first_game;
    EXPECT_EQ(s.row_cp437(25).substr(1, 38), "Space bar:New game SCORE:  0  Esc:Quit");
    EXPECT_EQ(s.at(2, 25).attr, 0x09);
    EXPECT_EQ(s.at(12, 25).attr, 0x0B);
    EXPECT_EQ(s.at(20, 25).attr, 0x09);
    EXPECT_EQ(s.at(29, 25).attr, 0x09); // the score's digit, in the status line's colour
    EXPECT_EQ(s.at(36, 25).attr, 0x0B);
    EXPECT_EQ(s.at(40, 25).ch, ' ');
    EXPECT_EQ(s.at(1, 1).ch, 218);
    EXPECT_EQ(s.at(40, 24).ch, 217);
    EXPECT_EQ(s.at(1, 1).attr, 0x07); // the frame in the normal attribute
    EXPECT_EQ(s.at(5, 5).attr, 0x07); // the first field takes the normal attribute
    EXPECT_EQ(s.at(heart_x, heart_y).ch, 3);
    EXPECT_EQ(s.at(heart_x, heart_y).attr, 0x0F);
    // The next field is cleared in the light cyan the heart placement left current.
    EXPECT_EQ(second_game.at(5, 5).ch, 177);
    EXPECT_EQ(second_game.at(5, 5).attr, 0x0B);
    EXPECT_EQ(second_game.at(1, 1).attr, 0x07);
    EXPECT_EQ(second_game.at(20, 12).ch, 2); // the creature stays where it was
}

TEST_F(Run, TheFieldIsShadedRowByRowWithAPauseAfterEachRow) {
    first_pass("0", "0");
    std::vector<std::pair<dos::Millis, int>> rows; // time and shaded rows at each present
    host.on_present = [&](const dos::Screen& s, dos::Millis t) {
        if (s.cols() != 40 || s.row_cp437(25).find("SCORE:") == std::string::npos) return;
        int shaded = 0;
        for (int y = 2; y <= 23; ++y) shaded += s.at(39, y).ch == 177;
        rows.push_back({t, shaded});
    };
    host.on_idle = [](dos::VirtualHost& h) { h.key(27); };
    game().main();
    ASSERT_GE(rows.size(), 22u);
    for (int i = 0; i < 22; ++i) {
        EXPECT_EQ(rows[static_cast<std::size_t>(i)].second, i + 1);
        EXPECT_EQ(rows[static_cast<std::size_t>(i)].first - rows[0].first, 50 * i);
    }
}

// ---- tones -------------------------------------------------------------------------------

struct ClassCase {
    std::string snd, syst;
    int bump;
    std::vector<int> eat;  // the eating tune's three notes
    std::vector<int> lose; // the losing tune's two notes
    std::vector<int> fun;  // delaybn, delaycng1, delaycng2, delaycng3
};

class SpeedClass : public Run, public ::testing::WithParamInterface<ClassCase> {};

TEST_P(SpeedClass, BumpAndEatingTunes) {
    const auto& c = GetParam();
    first_pass(c.snd, c.syst);
    config.seed = kFarHeartSeed; // a bump first; the heart lies off the player's first steps
    host.key('z');               // a bump
    player.hearts_wanted = 1;
    play();
    auto tones = host.tones();
    ASSERT_GE(tones.size(), 2u);
    EXPECT_EQ(tones[0], (Tone{1000, c.bump}));
    EXPECT_EQ(tones[1].hz, 0);
    EXPECT_TRUE(contains(tones, {{1000, c.eat[0]}, {500, c.eat[1]}, {2000, c.eat[2]}}))
        << c.snd << "/" << c.syst;
    EXPECT_TRUE(contains(tones, {{700, c.lose[0]}, {1200, c.lose[1]}}));
    EXPECT_EQ(host.timeline().back().hz, 0); // the speaker ends off
}

TEST_P(SpeedClass, CongratulationsAnimation) {
    const auto& c = GetParam();
    // A table any score beats, so that a game of no hearts enters it.
    write_bytes(dat, "a\r\n-3\r\nb\r\n-4\r\nc\r\n-5\r\n");
    record_screens();
    first_pass(c.snd, c.syst);
    dos::Millis prompt_time = -1;
    host.on_present = [&](const dos::Screen& s, dos::Millis t) {
        if (prompt_time < 0 && s.row_cp437(10).find("Enter your cool name:-") != std::string::npos)
            prompt_time = t;
    };
    std::vector<std::pair<dos::Millis, std::size_t>> told; // game time, speaker changes so far
    config.on_congratulations = [&] { told.push_back({host.now(), host.timeline().size()}); };
    play();
    const int dbn = c.fun[0], c1 = c.fun[1], c2 = c.fun[2], c3 = c.fun[3];
    std::vector<Tone> expected;
    for (int i = 5; i <= 15; ++i) {
        expected.push_back({100 * i - 4, 0});
        expected.push_back({100 * i, c1});
    }
    for (int i = 15; i >= 12; --i) expected.push_back({10 * i, c2});
    for (int i = 12; i <= 15; ++i) expected.push_back({10 * i, c1});
    for (int i = 15; i <= 20; ++i) {
        expected.push_back({i * i + 300, 0});
        expected.push_back({10 * i * i, i == 20 ? c3 + 21 * dbn : c3});
    }
    auto tones = host.tones();
    auto at = std::search(tones.begin(), tones.end(), expected.begin(), expected.end());
    ASSERT_NE(at, tones.end()) << c.snd << "/" << c.syst;
    // The front end hears of the congratulations once, before their first tone and with the
    // whole wipe still to come, so that live sound can be ready for it in any class.
    ASSERT_EQ(told.size(), 1u);
    const auto first = static_cast<std::size_t>(at - tones.begin());
    EXPECT_LE(told[0].second, first);
    EXPECT_GE(host.timeline()[first].at - told[0].first, 1600);
    // Nothing sounds after the animation: its last change is the speaker off.
    EXPECT_EQ(at + static_cast<std::ptrdiff_t>(expected.size()), tones.end());
    EXPECT_EQ(host.timeline().back().hz, 0);
    // The whole animation's waits, and the speaker off when the prompt is shown.
    dos::Millis total = 0;
    for (const auto& t : expected) total += t.length;
    EXPECT_EQ(total, 15 * c1 + 4 * c2 + 6 * c3 + 21 * dbn);
    ASSERT_GE(prompt_time, 0);
    dos::Millis off_at = -1;
    for (const auto& e : host.timeline())
        if (e.at <= prompt_time) off_at = e.hz == 0 ? e.at : -1;
    EXPECT_GE(off_at, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Classes, SpeedClass,
    ::testing::Values(ClassCase{"1", "1", 50, {20, 50, 10}, {50, 100}, {50, 350, 400, 150}},
                      ClassCase{"1", "2", 100, {55, 100, 25}, {100, 200}, {100, 700, 800, 300}},
                      ClassCase{"1", "3", 200, {100, 200, 50}, {200, 400}, {200, 1300, 1500, 600}},
                      ClassCase{
                          "1", "4", 400, {200, 400, 100}, {400, 800}, {400, 2000, 3000, 1200}},
                      ClassCase{"1", "7", 0, {0, 0, 0}, {100, 200}, {1, 0, 0, 0}},
                      ClassCase{"0", "3", 0, {0, 0, 0}, {0, 0}, {1, 0, 0, 0}}));

TEST_F(Run, CongratulationsLeaveOnlyShadeAndThePrompt) {
    write_bytes(dat, "a\r\n-3\r\nb\r\n-4\r\nc\r\n-5\r\n");
    record_screens();
    first_pass("0", "0");
    play();
    const dos::Screen* prompt = first_shown_with(10, "Enter your cool name:-");
    ASSERT_NE(prompt, nullptr);
    EXPECT_TRUE(prompt->cursor_visible());
    EXPECT_EQ(prompt->cur_x, 15);
    EXPECT_EQ(prompt->cur_y, 11);
    EXPECT_EQ(text_at(*prompt, 12, 7, 19), "You have built up a");
    EXPECT_EQ(text_at(*prompt, 13, 8, 17), "Good Mudlex Score");
    for (int y = 2; y <= 23; ++y)
        for (int x = 2; x <= 39; ++x) {
            bool panel = x >= 10 && x <= 31 && y >= 5 && y <= 20;
            bool text = y == 7 || y == 8 || y == 10;
            if (!text) { EXPECT_EQ(prompt->at(x, y).ch, panel ? ' ' : 177) << x << "," << y; }
        }
}

// ---- names and the high-score file -------------------------------------------------------

struct NameCase {
    std::string typed;
    std::string stored;
};

class Names : public Run, public ::testing::WithParamInterface<NameCase> {};

TEST_P(Names, TheNameLineIsTakenOnceAndCut) {
    write_bytes(dat, "a\r\n-3\r\nb\r\n-4\r\nc\r\n-5\r\n");
    first_pass("1", "1");
    player.names = {GetParam().typed};
    EXPECT_EQ(play(), 1);
    EXPECT_EQ(player.names_typed, 1);
    EXPECT_EQ(read_bytes(dat), GetParam().stored + "\r\n0\r\na\r\n-3\r\nb\r\n-4\r\nb\r\n");
}

INSTANTIATE_TEST_SUITE_P(Entry, Names,
                         ::testing::Values(NameCase{"Ann", "Ann"}, NameCase{"", ""},
                                           NameCase{"ABCDEFGHIJKL", "ABCDEFGHIJKL"},
                                           NameCase{"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKL"},
                                           NameCase{"50% luck", "50% luck"}));

TEST_F(Run, OptionsLeftoversAreDroppedOnlyAtTheFirstNameEntry) {
    write_bytes(dat, "a\r\n-3\r\nb\r\n-4\r\nc\r\n-5\r\n");
    record_screens();
    host.key('k');
    host.line("1");
    host.line("1 junk");
    player.names = {"First", "Second"};
    player.games_wanted = 2;
    EXPECT_EQ(play(), 1);
    EXPECT_EQ(player.names_typed, 2);
    std::string file = read_bytes(dat);
    EXPECT_EQ(file, "First\r\n0\r\nSecond\r\n0\r\na\r\n-3\r\na\r\n"); // equal goes below
    const dos::Screen* hi = nullptr;
    for (const auto& s : shown)
        if (s.row_cp437(19).find("Hit Space") != std::string::npos) hi = &s;
    ASSERT_NE(hi, nullptr);
    EXPECT_EQ(text_at(*hi, 11, 8, 16), "1.First        0");
    EXPECT_EQ(text_at(*hi, 11, 9, 16), "2.Second       0");
    EXPECT_EQ(text_at(*hi, 13, 11, 6), "      "); // the panel wipes the echo
}

TEST_F(Run, SpaceOnTheHighScoreScreenStartsANewGameWithoutTitleOrOptions) {
    record_screens();
    first_pass("0", "0");
    player.hearts_wanted = 1;
    player.games_wanted = 3;
    EXPECT_EQ(play(), 1);
    EXPECT_EQ(player.games_seen, 3);
    ASSERT_EQ(player.starts.size(), 3u);
    for (const auto& p : player.starts) EXPECT_EQ(p, (std::pair<int, int>{20, 12}));
    int titles = 0, options = 0;
    bool in_title = false, in_options = false;
    for (const auto& s : shown) {
        bool t = s.row_cp437(24).find("Press any key") != std::string::npos;
        bool o = s.row_cp437(2).find("OPTIONS") != std::string::npos;
        titles += t && !in_title;
        options += o && !in_options;
        in_title = t;
        in_options = o;
    }
    EXPECT_EQ(titles, 1);
    EXPECT_EQ(options, 1);
    EXPECT_EQ(game().n, 6);
    // The farewell is the same after Esc on the high-score screen as after Esc during play.
    dos::VirtualHost host2;
    dos::Console con2{host2};
    store::MemoryStore other_scores;
    game::Mudlex other{con2, other_scores};
    host2.key('k');
    host2.line("0");
    host2.line("0");
    host2.key(27);
    EXPECT_EQ(other.main(), 0);
    EXPECT_EQ(con2.screen().text(), con.screen().text());
}

TEST_F(Run, ManyGamesRunAtTheSameDepth) {
    first_pass("0", "0");
    player.hearts_wanted = 0;
    player.games_wanted = 60;
    EXPECT_EQ(play(), 1);
    EXPECT_EQ(player.games_seen, 60);
}

// A game that nested the next one inside itself would need more stack with every game: two
// thousand of them overflow a 256 KiB stack many times over. The run goes in a child process,
// so an overflow fails the test instead of ending the whole test program.
TEST(GameDepthDeathTest, TwoThousandGamesFitASmallStack) {
    auto run_games = [] {
        struct Result {
            int status = -1;
            int games = 0;
        } result;
        auto body = [](void* arg) -> void* {
            auto* r = static_cast<Result*>(arg);
            dos::VirtualHost host;
            dos::Console con{host};
            store::MemoryStore scores;
            game::Mudlex game{con, scores};
            Player player;
            player.game = &game;
            player.con = &con;
            player.games_wanted = 2000;
            host.key('k');
            host.line("0");
            host.line("0");
            host.on_idle = [&](dos::VirtualHost& h) { player(h); };
            r->status = game.main();
            r->games = player.games_seen;
            return nullptr;
        };
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, 256 * 1024);
        pthread_t thread;
        if (pthread_create(&thread, &attr, body, &result) != 0) std::_Exit(3);
        pthread_join(thread, nullptr);
        std::fprintf(stderr, "status %d after %d games\n", result.status, result.games);
        std::_Exit(result.status == 1 && result.games >= 2000 ? 0 : 1);
    };
    EXPECT_EXIT(run_games(), ::testing::ExitedWithCode(0), "status 1 after 2000 games");
}

TEST_F(Run, EscDuringPlayInALaterGameShowsTheFarewellOnce) {
    first_pass("0", "0");
    int setups = 0; // fields shaded anew: the first row's pause of each set-up
    host.on_present = [&](const dos::Screen& s, dos::Millis) {
        setups += s.cols() == 40 && s.at(39, 2).ch == 177 && s.at(39, 3).ch != 177;
    };
    int idle = 0;
    host.on_idle = [&](dos::VirtualHost& h) {
        if (++idle == 1) {
            // A new field by Space and one by an extended key whose second code is 32, then an
            // extended key whose second code is Esc.
            h.keys({' ', 0, 32, 0, 27});
            return;
        }
        ADD_FAILURE() << "the program read a key after Esc";
    };
    EXPECT_EQ(game().main(), 0);
    EXPECT_EQ(setups, 3);
    std::string text = con.screen().text();
    EXPECT_EQ(text.find("Expect an higher"), text.rfind("Expect an higher"));
}

TEST_F(Run, EqualScoresGoBelow) {
    write_bytes(dat, "Ann\n10\nBob\n0\nCid\n-1\n"); // LF-only lines read too
    first_pass("0", "0");
    player.hearts_wanted = 1; // 10 points: equal to place 1, above place 2
    player.names = {"Dee"};
    EXPECT_EQ(play(), 1);
    EXPECT_EQ(read_bytes(dat), "Ann\r\n10\r\nDee\r\n10\r\nBob\r\n0\r\nBob\r\n");
}

TEST_F(Run, TheSeventhLineIsReadAsNothing) {
    first_pass("0", "0");
    player.hearts_wanted = 5;
    player.games_wanted = 2;
    player.names = {"One", "Two"};
    EXPECT_EQ(play(), 1);
    ASSERT_GE(player.names_typed, 1); // the second game read the seven-line file
    std::string bytes = read_bytes(dat);
    std::vector<std::string> lines;
    for (std::size_t pos = 0, end; (end = bytes.find("\r\n", pos)) != std::string::npos;
         pos = end + 2)
        lines.push_back(bytes.substr(pos, end - pos));
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[6], lines[4]);
    std::string six = bytes.substr(0, bytes.size() - lines[6].size() - 2);
    game::Table all = game::parse_table(bytes), first_six = game::parse_table(six);
    EXPECT_EQ(all.hiname, first_six.hiname);
    EXPECT_EQ(all.hiscore, first_six.hiscore);
}

// A quit at the name entry (the host ends input: Ctrl-C, SIGTERM, a hang-up) is no answer: the
// table on disk stays as it was, whether nothing or half a name had been typed.
TEST(EndOfInput, AtTheNameEntryLeavesTheTableAsItWas) {
    for (const char* typed : {"", "Bo"}) {
        SCOPED_TRACE(std::string("typed \"") + typed + "\"");
        const std::string old = "a\r\n-3\r\nb\r\n-4\r\nc\r\n-5\r\n";
        dos::VirtualHost host;
        dos::Console con{host};
        store::MemoryStore scores{old};
        game::Mudlex game{con, scores};
        host.key('k');
        host.line("0");
        host.line("0");
        bool asked = false;
        host.on_idle = [&](dos::VirtualHost& h) {
            const dos::Screen& s = con.screen();
            if (s.row_cp437(10).find("Enter your") != std::string::npos) {
                if (!asked) h.type(typed); // then input ends, without an Enter
                asked = true;
            } else if (s.row_cp437(25).find("SCORE:") != std::string::npos && game.x == 20) {
                h.extended(kRight), h.extended(kLeft); // back onto the trail: 0 beats -5
            }
        };
        EXPECT_EQ(game.main(), 1); // every later key read answers Esc
        EXPECT_TRUE(asked);
        EXPECT_EQ(scores.bytes, old);
        EXPECT_EQ(scores.replaces, 0);
    }
}

// ---- files that cannot be written ---------------------------------------------------------

TEST_F(Run, AReadOnlyFileIsLeftAloneAndTheTableStillShows) {
    const std::string old = "a\r\n-3\r\nb\r\n-4\r\nc\r\n-5\r\n";
    write_bytes(dat, old);
    std::filesystem::permissions(dat, std::filesystem::perms::owner_read |
                                          std::filesystem::perms::group_read |
                                          std::filesystem::perms::others_read);
    // Returns what went wrong, so that it can also run in a child process.
    auto body = [&]() -> std::string {
        record_screens();
        first_pass("0", "0");
        if (play() != 1) return "wrong exit status";
        if (read_bytes(dat) != old) return "the read-only file was changed";
        if (game().file_error().find("could not save") == std::string::npos)
            return "no error for stderr: " + game().file_error();
        const dos::Screen* hi = first_shown_with(19, "Hit Space for New game");
        if (!hi) return "no high-score screen";
        if (text_at(*hi, 11, 8, 8) != "1.Tester") return "the table in memory is not shown";
        return "";
    };
    if (::geteuid() != 0) {
        EXPECT_EQ(body(), "");
        return;
    }
    // Root may write any file, so the game runs as an ordinary user in a child.
    constexpr uid_t kNobody = 65534;
    ASSERT_EQ(::chown(dir.path.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown(dat.c_str(), kNobody, kNobody), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(3);
        std::string failure = body();
        if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
        ::_exit(failure.empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(Run, ADirectoryNamedLikeTheFileStillReachesTheHighScoreScreen) {
    std::filesystem::create_directory(dat);
    record_screens();
    first_pass("0", "0");
    player.hearts_wanted = 5;
    EXPECT_EQ(play(), 1);
    EXPECT_TRUE(std::filesystem::is_directory(dat));
    EXPECT_NE(game().file_error().find("mudlex.dat"), std::string::npos);
    const dos::Screen* hi = first_shown_with(19, "Hit Space for New game");
    ASSERT_NE(hi, nullptr);
    EXPECT_EQ(text_at(*hi, 11, 10, 17), "3.Tester       15"); // the table in memory
}

TEST_F(Run, ScoresPastTheLargestSixteenBitValueStayAtIt) {
    record_screens();
    first_pass("0", "0");
    player.hearts_wanted = 81;
    player.names = {"Max"};
    bool set = false;
    std::string status;
    host.on_idle = [&](dos::VirtualHost& h) {
        if (!set) {
            set = true; // as if 80 hearts were eaten already: 32,400 points
            game().score = 32400;
            game().scount = 81;
        }
        if (game().scount == 82 && status.empty()) status = text_at(con.screen(), 27, 25, 5);
        player(h);
    };
    EXPECT_EQ(game().main(), 1);
    EXPECT_EQ(status, "32767");
    EXPECT_EQ(read_bytes(dat), "Max\r\n32767\r\nDonald duck\r\n300\r\nMicky mouse\r\n200\r\n"
                               "Micky mouse\r\n");
    const dos::Screen* hi = first_shown_with(19, "Hit Space for New game");
    ASSERT_NE(hi, nullptr);
    EXPECT_EQ(text_at(*hi, 11, 8, 20), "1.Max          32767");
}

// ---- keys typed during pauses --------------------------------------------------------------

TEST_F(Run, AKeyTypedDuringTheLosingTuneAnswersTheLosingMessage) {
    first_pass("1", "2");
    bool crashed = false, waited_at_message = false;
    host.on_idle = [&](dos::VirtualHost& h) {
        const auto& s = con.screen();
        if (s.row_cp437(12).find("You lost the game") != std::string::npos) {
            waited_at_message = true;
            h.key('x');
        } else if (s.row_cp437(19).find("Hit Space") != std::string::npos) {
            h.key(27);
        } else if (!crashed) {
            crashed = true;
            h.key_at(h.now(), 0); // right, then at once back onto the trail
            h.key_at(h.now(), kRight);
            h.key_at(h.now(), 0);
            h.key_at(h.now(), kLeft);
            h.key_at(h.now() + 150, 'q'); // during the second note of the losing tune
        }
    };
    EXPECT_EQ(game().main(), 1);
    EXPECT_FALSE(waited_at_message) << "the key typed during the tune was lost";
}

TEST_F(Run, KeysTypedDuringTheAnimationBeginTheName) {
    write_bytes(dat, "a\r\n-3\r\nb\r\n-4\r\nc\r\n-5\r\n");
    first_pass("1", "1");
    bool crashed = false;
    host.on_idle = [&](dos::VirtualHost& h) {
        const auto& s = con.screen();
        if (s.row_cp437(10).find("Enter your cool name") != std::string::npos) {
            h.line("C");
        } else if (s.row_cp437(19).find("Hit Space") != std::string::npos) {
            h.key(27);
        } else if (!crashed) {
            crashed = true;
            h.extended(kRight);
            h.extended(kLeft);
            h.key_at(h.now() + 3000, 'A'); // the letters are falling by then
            h.key_at(h.now() + 3000, 'B');
        }
    };
    EXPECT_EQ(game().main(), 1);
    EXPECT_EQ(read_bytes(dat).substr(0, 5), "ABC\r\n");
}

} // namespace
