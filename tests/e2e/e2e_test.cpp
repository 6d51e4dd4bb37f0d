// End-to-end runs of the built mudlex binary in a tmux pane: what a player sees and types, and
// what the terminal is left in afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "../audio/analysis.h"
#include "dos/cp437.h"
#include "files.h"
#include "tmux_pane.h"

namespace {

using e2e::PaneShot;
using e2e::TmuxPane;
using testing_support::read_bytes;
using testing_support::write_bytes;
using namespace std::chrono_literals;

const std::string kBinary = MUDLEX_BINARY;

// The 80x25 screen stands centred in a 100x30 pane: 10 columns and 2 rows of margin.
constexpr int kWidth = 100, kHeight = 30, kLeft = 10, kTop = 2;
int col80(int x) {
    return kLeft + x - 1;
}
int col40(int x) {
    return kLeft + 2 * (x - 1);
}
int row(int y) {
    return kTop + y - 1;
}

// Text as the 40-column mode shows it: each character followed by its blank second column.
std::string doubled(std::string_view s) {
    std::string out;
    for (char c : s) {
        out += c;
        out += ' ';
    }
    return out;
}

// The same without the last blank, to search a row for: a row's trailing blanks are trimmed.
std::string spaced(std::string_view s) {
    std::string out = doubled(s);
    out.pop_back();
    return out;
}

// DOS colours in the terminal's (ANSI) numbering.
constexpr int kLightGrey = 7, kLightBlue = 12, kLightCyan = 14, kWhite = 15;
constexpr int kBlack = 0;

std::string utf8(std::uint8_t code) {
    return dos::cp437_to_utf8(code);
}
std::string ascii(std::uint8_t code) {
    return std::string(1, dos::cp437_to_ascii(code));
}

class Mudlex : public testing::Test {
  protected:
    TmuxPane pane{kWidth, kHeight};
    bool ascii_glyphs = false; // the game draws with ASCII stand-ins

    std::string glyph(std::uint8_t code) const { return ascii_glyphs ? ascii(code) : utf8(code); }

    void SetUp() override { ASSERT_TRUE(pane.ready()) << "no shell prompt in the tmux pane"; }

    // Starts the game from the shell and notes the terminal's modes before and after it, and
    // its exit status.
    void start(const std::string& args = "", const std::string& env = "") {
        pane.type_line("stty -g > before; " + env + " " + e2e::quote(kBinary) + " " +
                       e2e::kFixedField + " " + args + "; echo $? > status; stty -g > after");
    }

    PaneShot title() {
        auto s = pane.wait_for_text("Press any key to continue");
        EXPECT_TRUE(s) << pane.shot().all_text();
        return s ? *s : PaneShot{};
    }

    // From the title screen through the options (sound off unless asked) to a shaded playfield.
    PaneShot playfield(const std::string& sound = "0", const std::string& speed = "0") {
        title();
        pane.type("x");
        EXPECT_TRUE(pane.wait_for_text(spaced("OPTIONS")));
        pane.type(sound);
        pane.keys({"Enter"});
        pane.type(speed);
        pane.keys({"Enter"});
        auto s = pane.wait_for([&](const PaneShot& p) {
            // The shade is drawn row by row; the last field row ends it.
            return p.text(col40(2), row(25), 20) == doubled("Space bar:") &&
                   p.at(col40(39), row(23)).ch == glyph(177) &&
                   p.at(col40(20), row(12)).ch == glyph(2);
        });
        EXPECT_TRUE(s) << pane.shot().all_text();
        return s ? *s : PaneShot{};
    }

    // Where the creature is, in 40-column cells; (0, 0) when it is not on the screen.
    std::pair<int, int> creature(const PaneShot& s) const {
        for (int y = 1; y <= 25; ++y)
            for (int x = 1; x <= 40; ++x)
                if (s.at(col40(x), row(y)).ch == glyph(2)) return {x, y};
        return {0, 0};
    }

    PaneShot creature_at(int x, int y) {
        auto s = pane.wait_for([&](const PaneShot& p) { return creature(p) == std::pair{x, y}; });
        EXPECT_TRUE(s) << "creature not at " << x << "," << y << "\n" << pane.shot().all_text();
        return s ? *s : PaneShot{};
    }

    // Waits for the program to end; its exit status. Checks the terminal got its modes back.
    int finished() {
        auto status = pane.wait_for_file("status");
        auto after = pane.wait_for_file("after");
        if (!status || !after) {
            ADD_FAILURE() << "the program did not end\n" << pane.shot().all_text();
            return -1;
        }
        auto before = pane.wait_for_file("before");
        EXPECT_EQ(before, after) << "terminal modes not restored";
        auto s = pane.wait_for([](const PaneShot& p) {
            return !p.alternate_screen && p.cursor_visible && p.row_text(p.cursor_y) == "$";
        });
        EXPECT_TRUE(s) << "no prompt on the main screen with a visible cursor\n"
                       << pane.shot().all_text();
        return std::stoi(*status);
    }

    // The farewell text on the main screen, with the prompt below it and default colours.
    void expect_farewell_left() {
        PaneShot s = pane.shot();
        int expect_row = -1;
        for (int r = 0; r < kHeight; ++r)
            if (s.row_text(r) == "    Expect an higher version of MUDLEX !. Send your comments to:")
                expect_row = r;
        ASSERT_GE(expect_row, 0) << s.all_text();
        EXPECT_EQ(s.text(28, expect_row + 2, 18), "The mudlex project");
        EXPECT_GT(s.cursor_y, expect_row + 7) << "the prompt must come below the farewell";
        const e2e::TermCell& prompt = s.at(0, s.cursor_y);
        EXPECT_EQ(prompt.ch, "$");
        EXPECT_EQ(prompt.fg, -1);
        EXPECT_EQ(prompt.bg, -1);
    }
};

TEST_F(Mudlex, TitleScreenTextsStandAtTheirColumns) {
    start();
    PaneShot s = title();
    EXPECT_TRUE(s.alternate_screen);
    EXPECT_FALSE(s.cursor_visible);
    struct Text {
        int x, y;
        std::string text;
    };
    for (const Text& t :
         {Text{18, 13, "[Version 1.03.....Released on 1997 October 1]"},
          Text{10, 20, "This is a game with simple logic.  Control the MUDLEX with arrow"},
          Text{11, 21, "keys and eat up as much LITTLE HEARTS as you can without using"},
          Text{27, 22, "or crossing the previous path"},
          Text{29, 24, "Press any key to continue"}}) {
        EXPECT_EQ(s.text(col80(t.x), row(t.y), static_cast<int>(t.text.size())), t.text) << t.y;
    }
    // The version line in the normal colours, the prompt bright.
    EXPECT_EQ(s.at(col80(18), row(13)).fg, kLightGrey);
    EXPECT_EQ(s.at(col80(18), row(13)).bg, kBlack);
    EXPECT_EQ(s.at(col80(29), row(24)).fg, kWhite);
    // The banner's strokes are medium shade glyphs in rows 5 to 12, single width in 80 columns.
    int shades = 0;
    for (int y = 5; y <= 12; ++y)
        for (int x = 15; x <= 67; ++x) shades += s.at(col80(x), row(y)).ch == utf8(177);
    EXPECT_GT(shades, 100);
    // Nothing is drawn in the margins.
    for (int r = 0; r < kHeight; ++r) {
        EXPECT_EQ(s.text(0, r, kLeft), std::string(kLeft, ' ')) << r;
        EXPECT_EQ(s.text(kLeft + 80, r, 10), std::string(10, ' ')) << r;
    }
}

TEST_F(Mudlex, OptionsAndPlayfieldInDoubledCellsWithTheirColours) {
    start();
    title();
    pane.type("x");
    auto options = pane.wait_for([](const PaneShot& p) {
        return p.text(col40(5), row(6), 52) == doubled("Sound On or Off..?(1/0)=> ");
    });
    ASSERT_TRUE(options) << pane.shot().all_text();
    EXPECT_EQ(options->text(col40(17), row(2), 14), doubled("OPTIONS"));
    // The cursor waits for the answer on the first of the answer cell's two columns.
    EXPECT_TRUE(options->cursor_visible);
    EXPECT_EQ(options->cursor_x, col40(31));
    EXPECT_EQ(options->cursor_y, row(6));
    // Backspace takes back a typed character on screen and in the answer.
    pane.type("17");
    ASSERT_TRUE(
        pane.wait_for([](const PaneShot& p) { return p.text(col40(31), row(6), 3) == "1 7"; }));
    pane.keys({"BSpace", "BSpace"});
    ASSERT_TRUE(pane.wait_for([](const PaneShot& p) {
        return p.text(col40(31), row(6), 3) == "   " && p.cursor_x == col40(31);
    })) << pane.shot().all_text();
    pane.type("0");
    pane.keys({"Enter"});
    auto speed = pane.wait_for([](const PaneShot& p) {
        return p.text(col40(8), row(12), 46) == doubled("4. Above 100 Mhz    => ");
    });
    ASSERT_TRUE(speed) << pane.shot().all_text();
    EXPECT_EQ(speed->at(col40(31), row(6)).ch, "0"); // the echoed answer
    EXPECT_EQ(speed->cursor_x, col40(31));
    EXPECT_EQ(speed->cursor_y, row(12));
    pane.type("0");
    pane.keys({"Enter"});

    auto s = pane.wait_for([](const PaneShot& p) {
        return p.at(col40(39), row(23)).ch == utf8(177) && p.at(col40(20), row(12)).ch == utf8(2);
    });
    ASSERT_TRUE(s) << pane.shot().all_text();
    EXPECT_FALSE(s->cursor_visible);
    // The frame: corners, and horizontal strokes that run through both columns of a cell into
    // the right-hand corners; the edges with the same half-cell margin inside them.
    EXPECT_EQ(s->text(col40(1), row(1), 6),
              utf8(218) + utf8(196) + utf8(196) + utf8(196) + utf8(196) + utf8(196));
    EXPECT_EQ(s->text(col40(39), row(1), 4), utf8(196) + utf8(196) + utf8(196) + utf8(191));
    EXPECT_EQ(s->text(col40(1), row(24), 2), utf8(192) + utf8(196));
    EXPECT_EQ(s->text(col40(40), row(24), 2), utf8(196) + utf8(217));
    EXPECT_EQ(s->text(col40(1), row(12), 3), utf8(179) + " " + utf8(177));
    EXPECT_EQ(s->text(col40(39) + 1, row(12), 3), utf8(177) + " " + utf8(179));
    // The shaded field: both columns of a cell shaded, in the first game in the colours the
    // screen was cleared in.
    const e2e::TermCell& shade = s->at(col40(5), row(5));
    EXPECT_EQ(s->text(col40(5), row(5), 2), utf8(177) + utf8(177));
    EXPECT_EQ(shade.fg, kLightGrey);
    EXPECT_EQ(shade.bg, kBlack);
    EXPECT_EQ(s->at(col40(5) + 1, row(5)).fg, kLightGrey);
    // The status line: light blue labels, light cyan keys' meanings.
    EXPECT_EQ(s->text(col40(2), row(25), 76), doubled("Space bar:New game SCORE:  0  Esc:Quit"));
    EXPECT_EQ(s->at(col40(2), row(25)).fg, kLightBlue);
    EXPECT_EQ(s->at(col40(12), row(25)).fg, kLightCyan);
    EXPECT_EQ(s->at(col40(12) + 1, row(25)).fg, kLightCyan);
    EXPECT_EQ(s->at(col40(36), row(25)).fg, kLightCyan);
    // The creature at its start, followed by a blank.
    EXPECT_EQ(s->text(col40(20), row(12), 2), utf8(2) + " ");
    // The heart in white, its second column blank in the same colours.
    int hearts = 0;
    for (int y = 2; y <= 23; ++y) {
        for (int x = 2; x <= 39; ++x) {
            if (s->at(col40(x), row(y)).ch != utf8(3)) continue;
            ++hearts;
            EXPECT_EQ(s->at(col40(x), row(y)).fg, kWhite);
            EXPECT_EQ(s->at(col40(x) + 1, row(y)).ch, " ");
            EXPECT_EQ(s->at(col40(x) + 1, row(y)).fg, kWhite);
        }
    }
    EXPECT_EQ(hearts, 1);
    // On the fixed field, where the field's first heart lies.
    EXPECT_EQ(s->at(col40(35), row(20)).ch, utf8(3));
}

TEST_F(Mudlex, ArrowKeysMoveTheCreature) {
    start();
    playfield();
    creature_at(20, 12);
    pane.keys({"Up"});
    PaneShot s = creature_at(20, 11);
    EXPECT_EQ(s.text(col40(20), row(12), 2), "  ") << "the cell left behind is blanked";
    pane.keys({"Left"});
    creature_at(19, 11);
    pane.keys({"Down"});
    creature_at(19, 12);
    pane.keys({"Escape"});
    EXPECT_EQ(finished(), 0);
    expect_farewell_left();
}

TEST_F(Mudlex, GamePlayedToTheEndShowsTheHighScores) {
    start();
    playfield();
    pane.keys({"Up"});
    creature_at(20, 11);
    pane.keys({"Down"}); // back onto the trail
    auto lost = pane.wait_for_text(spaced("You lost the game"));
    ASSERT_TRUE(lost) << pane.shot().all_text();
    EXPECT_EQ(lost->text(col40(13), row(12), 34), doubled("You lost the game"));
    pane.type("x");
    auto scores = pane.wait_for_text(spaced("HIGH SCORES"));
    ASSERT_TRUE(scores) << pane.shot().all_text();
    EXPECT_EQ(scores->text(col40(16), row(5), 22), doubled("HIGH SCORES"));
    EXPECT_EQ(scores->text(col40(10), row(19), 44), doubled("Hit Space for New game"));
    EXPECT_EQ(scores->text(col40(11), row(8), 4), doubled("1."));
    EXPECT_TRUE(std::filesystem::exists(pane.dir() / "mudlex.dat"));
    pane.keys({"Escape"});
    EXPECT_EQ(finished(), 1);
    expect_farewell_left();
}

// --wav records the speaker's timeline: a bump, then the losing tune, at the lengths of speed
// class 1, measured from the samples. A note ends when the game's pause ends, which a loaded
// machine may make late: a note may be longer by as much as the game lets a pause run over
// before it counts it late (25 ms), never shorter, and its pitch is exact.
TEST_F(Mudlex, WavFileRecordsTheTunesAtTheirLengths) {
    start("--wav rec.wav");
    playfield("1", "1");
    // The heart and the whole status line come last: then the game waits for a key, and the
    // bump sounds when the key comes, not chained to the field's last pause.
    ASSERT_TRUE(pane.wait_for([&](const PaneShot& p) {
        return p.at(col40(35), row(20)).ch == utf8(3) &&
               p.text(col40(2), row(25), 76) == doubled("Space bar:New game SCORE:  0  Esc:Quit");
    })) << pane.shot().all_text();
    pane.type("z"); // an unlisted key: the bump tone
    // Three steps seen one by one before the step back onto the trail, so that the losing tune
    // never follows the bump's note at once (the notes' lengths could not be told apart).
    pane.keys({"Up"});
    creature_at(20, 11);
    pane.keys({"Left"});
    creature_at(19, 11);
    pane.keys({"Down"});
    creature_at(19, 12);
    pane.keys({"Right"}); // back onto the trail
    ASSERT_TRUE(pane.wait_for_text(spaced("You lost the game"))) << pane.shot().all_text();
    pane.type("x");
    ASSERT_TRUE(pane.wait_for_text(spaced("HIGH SCORES")));
    pane.keys({"Escape"});
    EXPECT_EQ(finished(), 1);

    std::ifstream in(pane.dir() / "rec.wav", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 44u);
    ASSERT_EQ(std::string(bytes.data(), 4), "RIFF");
    std::vector<std::int16_t> samples((bytes.size() - 44) / 2);
    std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
    double level = 0.25 * 32767;
    auto notes = audio_test::find_notes(samples, level);
    constexpr double kOverrunMs = 25; // a pause that ends later than this is counted late
    auto has = [&](double hz, double ms) {
        for (const auto& n : notes) {
            const double length = n.end_ms - n.start_ms;
            if (std::abs(n.hz - hz) < hz * 0.01 && length > ms - 1.0 &&
                length < ms + 1.0 + kOverrunMs)
                return true;
        }
        return false;
    };
    std::string found;
    for (const auto& n : notes)
        found += std::to_string(n.hz) + " Hz " + std::to_string(n.end_ms - n.start_ms) + " ms\n";
    EXPECT_TRUE(has(1000, 50)) << "bump\n" << found;
    EXPECT_TRUE(has(700, 50)) << "losing tune, first note\n" << found;
    EXPECT_TRUE(has(1200, 100)) << "losing tune, second note\n" << found;
}

// A terminal sends Alt+key as Esc and the key. In play that must be the PC's Alt key (Alt+D
// is 0,32: a new field), never an Esc that quits; on the high-score screen likewise.
TEST_F(Mudlex, AltKeysAreThePcsAltKeysNotEsc) {
    start();
    playfield();
    pane.keys({"Up"});
    creature_at(20, 11);
    pane.keys({"M-d"}); // a new field, the creature where it stands
    auto fresh =
        pane.wait_for([&](const PaneShot& p) { return p.at(col40(20), row(12)).ch == glyph(177); });
    ASSERT_TRUE(fresh) << "Alt+D did not start a new field\n" << pane.shot().all_text();
    pane.keys({"M-x", "C-Left", "M-Up"}); // bumps only
    pane.keys({"Down"});
    creature_at(20, 12);
    pane.keys({"Up"}); // back onto the trail of the new field
    ASSERT_TRUE(pane.wait_for_text(spaced("You lost the game"))) << pane.shot().all_text();
    pane.type("x");
    ASSERT_TRUE(pane.wait_for_text(spaced("HIGH SCORES")));
    pane.keys({"M-x"});
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(pane.shot().contains(spaced("HIGH SCORES"))) << "Alt+X left the high scores";
    pane.keys({"M-d"}); // 0,32: a new game, without the title or the options
    auto again = pane.wait_for([&](const PaneShot& p) {
        return p.at(col40(39), row(23)).ch == glyph(177) && creature(p) == std::pair{20, 12};
    });
    ASSERT_TRUE(again) << pane.shot().all_text();
    pane.keys({"Escape"});
    EXPECT_EQ(finished(), 0);
}

// A FIFO in the high-score file's place: the end of the game must not wait on it, nothing is
// written, and the reason is given after the game.
TEST_F(Mudlex, AFifoInPlaceOfTheScoreFileNeitherHangsNorIsWritten) {
    ASSERT_EQ(::mkfifo((pane.dir() / "mudlex.dat").c_str(), 0644), 0);
    start();
    playfield();
    pane.keys({"Up"});
    creature_at(20, 11);
    pane.keys({"Down"});
    ASSERT_TRUE(pane.wait_for_text(spaced("You lost the game"))) << pane.shot().all_text();
    pane.type("x");
    auto scores = pane.wait_for_text(spaced("HIGH SCORES"));
    ASSERT_TRUE(scores) << pane.shot().all_text();
    EXPECT_EQ(scores->text(col40(13), row(8), 22), doubled("Donald duck"));
    pane.keys({"Escape"});
    EXPECT_EQ(finished(), 1);
    EXPECT_TRUE(pane.shot().contains("mudlex: could not read mudlex.dat: it is a FIFO"))
        << pane.shot().all_text();
    EXPECT_TRUE(std::filesystem::is_fifo(pane.dir() / "mudlex.dat"));
}

// A recording that fails part way (a file size limit, as a full disk would) is said after the
// game, the exit status is not 0, and the older file at the path stays as it was. A device in
// the file's place is refused before the game starts.
TEST_F(Mudlex, AFailedRecordingIsReportedWithItsOwnStatus) {
    write_bytes(pane.dir() / "out.wav", "an older take");
    start("--wav out.wav", "prlimit --fsize=4096 --");
    playfield("1", "1");
    pane.type("z");
    pane.keys({"Escape"});
    EXPECT_EQ(finished(), 3);
    EXPECT_TRUE(pane.shot().contains("mudlex: the recording out.wav is incomplete"))
        << pane.shot().all_text();
    EXPECT_EQ(read_bytes(pane.dir() / "out.wav"), "an older take");

    pane.type_line(e2e::quote(kBinary) + " --wav /dev/full 2> err; echo $? > device");
    auto status = pane.wait_for_file("device", 30s);
    ASSERT_TRUE(status) << pane.shot().all_text();
    EXPECT_EQ(*status, "2\n");
    std::string err = read_bytes(pane.dir() / "err");
    EXPECT_NE(err.find("cannot write /dev/full: it is a device"), std::string::npos) << err;
}

// Sound the player turned on and did not hear is said once on stderr after the game, with SDL's
// reason and where to look; the status stays the game's own. A device that opens, or sound
// left off, says nothing.
TEST_F(Mudlex, SoundThatCannotPlayIsSaidOnceAfterTheGame) {
    struct Case {
        const char* driver;
        const char* sound;
        bool said;
    };
    for (const Case c : {Case{"mudlex-no-such-driver", "1", true},
                         Case{"mudlex-no-such-driver", "0", false}, Case{"dummy", "1", false}}) {
        SCOPED_TRACE(std::string(c.driver) + ", sound " + c.sound);
        std::filesystem::remove(pane.dir() / "status");
        std::filesystem::remove(pane.dir() / "after");
        start("2> err.txt", std::string("SDL_AUDIODRIVER=") + c.driver);
        playfield(c.sound, "1");
        pane.type("z"); // a bump, which sound on plays
        pane.keys({"Escape"});
        EXPECT_EQ(finished(), 0);
        const std::string err = read_bytes(pane.dir() / "err.txt");
        const std::string line = "mudlex: sound was on, but none was played: no audio device "
                                 "opened (SDL audio: ";
        if (c.said) {
            EXPECT_EQ(err.rfind(line, 0), 0u) << err;
            EXPECT_NE(err.find("SDL_AUDIODRIVER"), std::string::npos) << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        } else {
            EXPECT_EQ(err, "");
        }
    }
}

// Live sound comes from a module loaded only once sound is turned on: with sound off SDL is
// never mapped and no device is opened; with sound on the bump reaches the device.
TEST_F(Mudlex, LiveSoundIsLoadedOnlyWhenSoundIsOn) {
    for (const char* sound : {"0", "1"}) {
        SCOPED_TRACE(std::string("sound ") + sound);
        auto raw = pane.dir() / (std::string("live") + sound + ".raw");
        start("", "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + e2e::quote(raw.string()));
        playfield(sound, "3");
        auto pid = pane.child_pid("mudlex");
        ASSERT_TRUE(pid);
        pane.type("z"); // the bump: 200 ms at speed class 3 with sound on
        creature_at(20, 12);
        std::ifstream maps("/proc/" + std::to_string(*pid) + "/maps");
        std::string all((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
        EXPECT_EQ(all.find("libSDL2") != std::string::npos, sound[0] == '1');
        pane.keys({"Escape"});
        EXPECT_EQ(finished(), 0);
        std::ifstream in(raw, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        bool loud = std::any_of(bytes.begin(), bytes.end(), [](char b) { return b != 0; });
        EXPECT_EQ(loud, sound[0] == '1');
        pane.type_line("clear");
    }
}

// With sound off the congratulations' tones still sound, without waits between them, so the
// last note of the falling letters goes on through the sliding and falling rest of the word:
// a chirp of 21 ms or more at 4000 Hz. The live output is opened for it, and what it plays is
// what the recording holds.
TEST_F(Mudlex, SoundOffStillChirpsLiveAsInTheRecording) {
    {
        std::ofstream table(pane.dir() / "mudlex.dat", std::ios::binary);
        table << "a\r\n-3\r\nb\r\n-4\r\nc\r\n-5\r\n"; // any score enters
    }
    auto raw = pane.dir() / "live.raw";
    start("--wav rec.wav", "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + e2e::quote(raw.string()));
    playfield("0", "0");
    pane.keys({"Up"});
    creature_at(20, 11);
    pane.keys({"Down"}); // back onto the trail, with a score of 0
    ASSERT_TRUE(pane.wait_for_text(spaced("Enter your cool name:-"), 20s))
        << pane.shot().all_text();
    pane.type("chirp");
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.wait_for_text(spaced("HIGH SCORES"))) << pane.shot().all_text();
    pane.keys({"Escape"});
    EXPECT_EQ(finished(), 1);

    auto samples_of = [](const std::filesystem::path& path, std::size_t header) {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::int16_t> s(b.size() > header ? (b.size() - header) / 2 : 0);
        if (!s.empty()) std::memcpy(s.data(), b.data() + header, s.size() * 2);
        return s;
    };
    // The notes long enough to be heard, as pitch and length; the frames' own few
    // milliseconds between the other tones are the machine's, not the game's.
    auto heard = [](const std::vector<std::int16_t>& s) {
        std::vector<audio_test::Note> out;
        for (const auto& n : audio_test::find_notes(s, 0.25 * 32767))
            if (n.end_ms - n.start_ms >= 15) out.push_back(n);
        return out;
    };
    auto describe = [](const std::vector<audio_test::Note>& notes) {
        std::string d;
        for (const auto& n : notes)
            d += std::to_string(n.hz) + " Hz " + std::to_string(n.end_ms - n.start_ms) + " ms\n";
        return d;
    };
    const auto recorded = heard(samples_of(pane.dir() / "rec.wav", 44));
    const auto live = heard(samples_of(raw, 0));
    ASSERT_FALSE(recorded.empty()) << "no chirp in the recording";
    const auto& chirp = recorded.back();
    EXPECT_NEAR(chirp.hz, 4000, 40) << describe(recorded);
    EXPECT_GE(chirp.end_ms - chirp.start_ms, 20.0) << describe(recorded);
    ASSERT_EQ(live.size(), recorded.size()) << "live:\n"
                                            << describe(live) << "recorded:\n"
                                            << describe(recorded);
    for (std::size_t i = 0; i < live.size(); ++i) {
        EXPECT_NEAR(live[i].hz, recorded[i].hz, 0.01 * recorded[i].hz) << i;
        EXPECT_NEAR(live[i].end_ms - live[i].start_ms, recorded[i].end_ms - recorded[i].start_ms,
                    1.0)
            << i;
    }
}

TEST_F(Mudlex, AWavFileThatCannotBeCreatedStopsBeforeTheGame) {
    start("--wav no/such/dir/rec.wav", "");
    EXPECT_EQ(finished(), 2);
    EXPECT_TRUE(pane.shot().contains("mudlex: ")) << pane.shot().all_text();
}

TEST_F(Mudlex, CtrlCEndsAtOnceAndRestoresTheTerminal) {
    start();
    title();
    auto sent = std::chrono::steady_clock::now();
    pane.keys({"C-c"});
    EXPECT_EQ(finished(), 130);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 3s);
    expect_farewell_left();
}

TEST_F(Mudlex, CtrlCDuringPlayRestoresTheTerminal) {
    start();
    playfield();
    pane.keys({"C-c"});
    EXPECT_EQ(finished(), 130);
    expect_farewell_left();
}

TEST_F(Mudlex, TooSmallTerminalShowsANoteUntilResized) {
    pane.resize(70, 20);
    start();
    ASSERT_TRUE(pane.wait_for_text("mudlex needs a terminal of 80x24; this one is 70x20"))
        << pane.shot().all_text();
    pane.resize(kWidth, kHeight);
    PaneShot first = title();
    EXPECT_EQ(first.text(col80(18), row(13), 13), "[Version 1.03");

    pane.resize(90, 23);
    ASSERT_TRUE(pane.wait_for_text("mudlex needs a terminal of 80x24; this one is 90x23"))
        << pane.shot().all_text();
    pane.resize(kWidth, kHeight);
    auto back = pane.wait_for([&](const PaneShot& p) { return p.all_text() == first.all_text(); });
    EXPECT_TRUE(back) << "the screen did not come back as it was\n" << pane.shot().all_text();
    pane.keys({"C-c"});
    EXPECT_EQ(finished(), 130);
}

// Bytes the program has read so far (rchar of /proc/PID/io); nothing once it is gone.
std::optional<long> bytes_read(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/io");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("rchar:", 0) == 0) return std::stol(line.substr(6));
    return std::nullopt;
}

// Waits until the program has read `n` more bytes than `since`.
bool wait_read(int pid, long since, long n) {
    auto until = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < until) {
        auto now = bytes_read(pid);
        if (!now) return false;
        if (*now >= since + n) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// While the note stands for the screen, keys reach nothing: a key at the title does not leave
// it, an arrow in play does not move the creature; both screens come back at once when the
// terminal is large enough again, and keys typed then count as ever.
TEST_F(Mudlex, KeysTypedWhileTheTerminalIsTooSmallAreDropped) {
    start();
    PaneShot first = title();
    auto pid = pane.child_pid("mudlex");
    ASSERT_TRUE(pid);
    auto shrink_and_type = [&](const std::vector<std::string>& keys, long bytes) {
        pane.resize(70, 20);
        ASSERT_TRUE(pane.wait_for_text("Keys are ignored until it is.")) << pane.shot().all_text();
        auto before = bytes_read(*pid);
        ASSERT_TRUE(before);
        pane.keys(keys);
        ASSERT_TRUE(wait_read(*pid, *before, bytes)) << "the program did not read the keys";
        pane.resize(kWidth, kHeight);
    };
    // Three bytes, more than the one a stray wake-up of the program's own reads.
    shrink_and_type({"Up"}, 3);
    auto back = pane.wait_for([&](const PaneShot& p) { return p.all_text() == first.all_text(); });
    ASSERT_TRUE(back) << "the title did not come back\n" << pane.shot().all_text();
    // Once more: a key the game had taken would have left the title by now.
    shrink_and_type({}, 0);
    back = pane.wait_for([&](const PaneShot& p) { return p.all_text() == first.all_text(); });
    ASSERT_TRUE(back) << "the title was left\n" << pane.shot().all_text();

    pane.type("x");
    ASSERT_TRUE(pane.wait_for_text(spaced("OPTIONS")));
    pane.type("0");
    pane.keys({"Enter"});
    pane.type("0");
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.wait_for([&](const PaneShot& p) {
        return p.at(col40(39), row(23)).ch == glyph(177) && creature(p) == std::pair{20, 12};
    })) << pane.shot().all_text();
    shrink_and_type({"Up"}, 3);
    creature_at(20, 12);
    pane.keys({"Left"}); // (19, 11) had the Up been taken
    creature_at(19, 12);
    pane.keys({"Escape"});
    EXPECT_EQ(finished(), 0);
}

// Keys typed ahead before the terminal became too small are kept for when it is large enough:
// an arrow typed while the field is being shaded moves the creature once the field is seen.
TEST_F(Mudlex, TypeAheadFromBeforeTheTerminalWasTooSmallIsKept) {
    start();
    title();
    pane.type("x");
    ASSERT_TRUE(pane.wait_for_text(spaced("OPTIONS")));
    pane.type("0");
    pane.keys({"Enter"});
    pane.type("0");
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.wait_for_text(spaced("Space bar:"))); // the shading has begun
    pane.keys({"Up"});
    pane.resize(70, 20);
    ASSERT_TRUE(pane.wait_for_text("Keys are ignored until it is.")) << pane.shot().all_text();
    pane.resize(kWidth, kHeight);
    creature_at(20, 11);
    pane.keys({"Escape"});
    EXPECT_EQ(finished(), 0);
}

TEST_F(Mudlex, SuspendAndResumeRedrawTheScreen) {
    pane.type_line(e2e::quote(kBinary) + " " + e2e::kFixedField);
    PaneShot before = title();
    pane.keys({"C-z"});
    auto stopped = pane.wait_for([](const PaneShot& p) {
        return !p.alternate_screen && p.cursor_visible && p.contains("Stopped");
    });
    ASSERT_TRUE(stopped) << pane.shot().all_text();
    pane.type_line("fg");
    auto back = pane.wait_for(
        [&](const PaneShot& p) { return p.alternate_screen && p.all_text() == before.all_text(); });
    EXPECT_TRUE(back) << pane.shot().all_text();
    // Keys still reach the game after the resume.
    pane.type("x");
    EXPECT_TRUE(pane.wait_for_text(spaced("OPTIONS")));
    pane.keys({"C-c"});
    EXPECT_TRUE(pane.wait_for_text("Expect an higher version"));
}

TEST_F(Mudlex, EightColourTerminalShowsBrightColoursAsBold) {
    start("", "TERM=xterm");
    PaneShot s = title();
    const e2e::TermCell& prompt = s.at(col80(29), row(24));
    EXPECT_EQ(prompt.fg, kLightGrey);
    EXPECT_TRUE(prompt.bold);
    EXPECT_FALSE(s.at(col80(18), row(13)).bold);
    pane.keys({"C-c"});
    EXPECT_EQ(finished(), 130);
}

// How often the process has given up the processor of its own accord.
long voluntary_switches(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    return -1;
}

TEST_F(Mudlex, IdleKeyWaitSleepsWithoutWakingUp) {
    start();
    title();
    auto pid = pane.child_pid("mudlex");
    ASSERT_TRUE(pid);
    std::this_thread::sleep_for(100ms);
    long before = voluntary_switches(*pid);
    std::this_thread::sleep_for(600ms);
    long after = voluntary_switches(*pid);
    ASSERT_GE(before, 0);
    EXPECT_EQ(after, before) << "the program woke up while waiting for a key";
    pane.keys({"C-c"});
    EXPECT_EQ(finished(), 130);
}

struct SignalCase {
    const char* name;
    int sig;
    bool farewell;          // the game ran to its end and left its last screen
    bool sanitizer_reports; // a sanitizer's own handler takes it and ends with its own status
};

class Signals : public Mudlex, public testing::WithParamInterface<SignalCase> {};

// Every signal whose default action ends the program: the terminal gets its modes, its main
// screen and its cursor back (finished() checks), and the status is still 128 plus the signal.
TEST_P(Signals, EndTheProgramAndRestoreTheTerminal) {
    const SignalCase& c = GetParam();
    start();
    playfield();
    auto pid = pane.child_pid("mudlex");
    ASSERT_TRUE(pid);
    ASSERT_EQ(kill(*pid, c.sig), 0);
    int status = finished();
#if defined(__SANITIZE_ADDRESS__)
    if (c.sanitizer_reports) {
        EXPECT_NE(status, 0);
        return;
    }
#endif
    EXPECT_EQ(status, 128 + c.sig);
    if (c.farewell) expect_farewell_left();
}

INSTANTIATE_TEST_SUITE_P(
    Each, Signals,
    testing::Values(
        SignalCase{"term", SIGTERM, true, false}, SignalCase{"hangup", SIGHUP, false, false},
        SignalCase{"quit", SIGQUIT, false, false}, SignalCase{"usr1", SIGUSR1, false, false},
        SignalCase{"usr2", SIGUSR2, false, false}, SignalCase{"alrm", SIGALRM, false, false},
        SignalCase{"xcpu", SIGXCPU, false, false}, SignalCase{"vtalrm", SIGVTALRM, false, false},
        SignalCase{"prof", SIGPROF, false, false}, SignalCase{"pwr", SIGPWR, false, false},
        SignalCase{"stkflt", SIGSTKFLT, false, false}, SignalCase{"io", SIGIO, false, false},
        SignalCase{"rtmin", SIGRTMIN, false, false}, SignalCase{"rtmax", SIGRTMAX, false, false},
        SignalCase{"trap", SIGTRAP, false, false}, SignalCase{"sys", SIGSYS, false, false},
        SignalCase{"ill", SIGILL, false, false}, SignalCase{"bus", SIGBUS, false, true},
        SignalCase{"fpe", SIGFPE, false, true}, SignalCase{"segv", SIGSEGV, false, true},
        SignalCase{"abort", SIGABRT, false, false}),
    [](const testing::TestParamInfo<SignalCase>& p) { return std::string(p.param.name); });

// SIGPIPE ends nothing: the game plays on and ends as usual, its terminal restored.
TEST_F(Mudlex, APipeSignalDuringPlayIsIgnored) {
    start();
    playfield();
    auto pid = pane.child_pid("mudlex");
    ASSERT_TRUE(pid);
    ASSERT_EQ(kill(*pid, SIGPIPE), 0);
    pane.keys({"Up"});
    creature_at(20, 11);
    pane.keys({"Escape"});
    EXPECT_EQ(finished(), 0);
    expect_farewell_left();
}

// A file size limit too small for the table: the store's write fails, the game goes on to the
// high scores and says afterwards why the table was not saved, rather than dying of SIGXFSZ.
TEST_F(Mudlex, AFileSizeLimitIsASaveErrorNotTheEnd) {
    const std::string old_table = "a\r\n-3\r\nb\r\n-4\r\nc\r\n-5\r\n"; // 0 points enter
    {
        std::ofstream out(pane.dir() / "mudlex.dat", std::ios::binary);
        out << old_table;
    }
    // Standard error through a pipe, which no file size limit applies to.
    start("2> >(cat > err.txt)", "prlimit --fsize=10");
    playfield();
    pane.keys({"Up"});
    creature_at(20, 11);
    pane.keys({"Down"}); // back onto the trail: a new high score of 0
    ASSERT_TRUE(pane.wait_for_text(spaced("Enter your cool name"), 10s)) << pane.shot().all_text();
    pane.type("Zed");
    pane.keys({"Enter"});
    auto scores = pane.wait_for_text(spaced("HIGH SCORES"));
    ASSERT_TRUE(scores) << pane.shot().all_text();
    pane.keys({"Escape"});
    EXPECT_EQ(finished(), 1);
    const std::string said = "mudlex: could not save the high scores to mudlex.dat";
    std::string err;
    for (auto until = std::chrono::steady_clock::now() + 5s;
         err.find(said) == std::string::npos && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(10ms)) {
        std::ifstream e(pane.dir() / "err.txt");
        err.assign(std::istreambuf_iterator<char>(e), std::istreambuf_iterator<char>());
    }
    EXPECT_NE(err.find(said), std::string::npos) << err;
    std::ifstream in(pane.dir() / "mudlex.dat", std::ios::binary);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, old_table);
}

// Two quit signals in a row (a flood with Ctrl-\ in it): the second must wait for the first
// one's restore, whichever thread it reaches and however soon it comes.
TEST_F(Mudlex, TwoQuitSignalsInARowStillRestoreTheTerminal) {
    int raw = 0;
    const int rounds = 5;
    for (int round = 0; round < rounds; ++round) {
        // With sound on, so that the audio threads are there for a signal to reach.
        start("", "SDL_AUDIODRIVER=dummy");
        playfield("1", "1");
        pane.type("z");
        // A burst of Ctrl-\ bytes: the terminal sends a SIGQUIT for each, one after another.
        pane.keys(std::vector<std::string>(40, "C-\\"));
        auto before = pane.wait_for_file("before");
        auto after = pane.wait_for_file("after");
        auto status = pane.wait_for_file("status");
        ASSERT_TRUE(before && after && status) << pane.shot().all_text();
        EXPECT_EQ(std::stoi(*status), 128 + SIGQUIT);
        raw += *before != *after;
        pane.type_line("rm -f status before after; clear");
        ASSERT_TRUE(pane.wait_for([](const PaneShot& p) { return p.row_text(0) == "$"; }));
    }
    EXPECT_EQ(raw, 0) << raw << " of " << rounds << " runs left the terminal in the game's modes";
}

struct AsciiCase {
    const char* name;
    std::string args;
    std::string env;
};

class AsciiGlyphs : public Mudlex, public testing::WithParamInterface<AsciiCase> {};

TEST_P(AsciiGlyphs, EveryGlyphIsPlainAscii) {
    ascii_glyphs = true;
    start(GetParam().args, GetParam().env);
    PaneShot t = title();
    EXPECT_EQ(t.at(col80(15), row(5)).ch.size(), 1u);
    bool only_ascii = true;
    for (char c : t.all_text()) only_ascii = only_ascii && static_cast<unsigned char>(c) < 0x80;
    EXPECT_TRUE(only_ascii) << t.all_text();
    PaneShot s = playfield();
    EXPECT_EQ(s.text(col40(1), row(1), 2), ascii(218) + ascii(196));
    EXPECT_EQ(s.text(col40(5), row(5), 2), ascii(177) + ascii(177));
    EXPECT_EQ(s.text(col40(20), row(12), 2), ascii(2) + " ");
    pane.keys({"Escape"});
    EXPECT_EQ(finished(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, AsciiGlyphs,
                         testing::Values(AsciiCase{"option", "--ascii", ""},
                                         AsciiCase{"locale", "", "LC_ALL=C"}),
                         [](const testing::TestParamInfo<AsciiCase>& p) {
                             return std::string(p.param.name);
                         });

// A locale whose name says UTF-8 gets UTF-8 glyphs, whether or not it is installed (it is not
// loaded: its name is the answer).
class Utf8Glyphs : public Mudlex, public testing::WithParamInterface<AsciiCase> {};

TEST_P(Utf8Glyphs, TheGlyphsAreUtf8) {
    start(GetParam().args, GetParam().env);
    PaneShot t = title();
    EXPECT_GT(t.at(col80(15), row(5)).ch.size(), 1u) << t.all_text();
    PaneShot s = playfield();
    EXPECT_EQ(s.text(col40(1), row(1), 2), utf8(218) + utf8(196));
    EXPECT_EQ(s.text(col40(5), row(5), 2), utf8(177) + utf8(177));
    pane.keys({"Escape"});
    EXPECT_EQ(finished(), 0);
}

INSTANTIATE_TEST_SUITE_P(Locales, Utf8Glyphs,
                         testing::Values(AsciiCase{"installed", "", "LC_ALL=C.UTF-8"},
                                         AsciiCase{"missing", "", "LC_ALL=xx_YY.UTF-8"},
                                         AsciiCase{"missing_lang", "", "LC_ALL= LANG=xx_YY.utf8"}),
                         [](const testing::TestParamInfo<AsciiCase>& p) {
                             return std::string(p.param.name);
                         });

TEST_F(Mudlex, OutputNotATerminalIsAnError) {
    pane.type_line(e2e::quote(kBinary) + " > out.txt 2> err.txt; echo $? > status");
    auto status = pane.wait_for_file("status");
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, "2\n");
    auto err = pane.wait_for_file("err.txt");
    ASSERT_TRUE(err);
    EXPECT_NE(err->find("terminal"), std::string::npos) << *err;
    EXPECT_EQ(std::count(err->begin(), err->end(), '\n'), 1) << *err;
}

TEST_F(Mudlex, UnknownTerminalTypeIsAnError) {
    pane.type_line("stty -g > before; TERM=no-such-terminal " + e2e::quote(kBinary) +
                   " 2> err.txt; echo $? > status; stty -g > after");
    EXPECT_EQ(finished(), 2);
    auto err = pane.wait_for_file("err.txt");
    ASSERT_TRUE(err);
    EXPECT_EQ(*err, "mudlex: cannot use the terminal type 'no-such-terminal'\n");
}

struct TermTypeCase {
    const char* name;
    std::string env; // how the program is started
    std::string error;
};

void PrintTo(const TermTypeCase& c, std::ostream* os) {
    *os << c.name;
}

class TerminalTypes : public Mudlex, public testing::WithParamInterface<TermTypeCase> {};

// A terminal type that cannot place the cursor, or none at all, is refused with one line
// before anything is drawn.
TEST_P(TerminalTypes, WithoutCursorAddressingTheProgramRefusesToStart) {
    pane.type_line("stty -g > before; " + GetParam().env + " " + e2e::quote(kBinary) +
                   " 2> err.txt; echo $? > status; stty -g > after");
    EXPECT_EQ(finished(), 2);
    auto err = pane.wait_for_file("err.txt");
    ASSERT_TRUE(err);
    EXPECT_EQ(*err, GetParam().error);
    EXPECT_FALSE(pane.shot().alternate_screen);
}

INSTANTIATE_TEST_SUITE_P(
    Refused, TerminalTypes,
    testing::Values(TermTypeCase{"dumb", "TERM=dumb",
                                 "mudlex: the terminal type 'dumb' cannot move the cursor\n"},
                    TermTypeCase{"unset", "env -u TERM", "mudlex: TERM is not set\n"},
                    TermTypeCase{"empty", "TERM=", "mudlex: TERM is not set\n"}),
    [](const testing::TestParamInfo<TermTypeCase>& p) { return std::string(p.param.name); });

// Output flow control is off while the game runs: Ctrl-S is a key, not a frozen screen. The
// terminal gets its own flow control back at the end (finished() compares the modes).
TEST_F(Mudlex, CtrlSIsAKeyAndDoesNotFreezeTheScreen) {
    start();
    title();
    pane.keys({"C-s"});
    EXPECT_TRUE(pane.wait_for_text(spaced("OPTIONS"))) << pane.shot().all_text();
    pane.keys({"C-c"});
    EXPECT_EQ(finished(), 130);
}

// A terminal that takes no more output (its flow stopped from outside) does not hold up the
// end that SIGTERM asks for: the program gives up on the frame, puts the modes back and ends.
TEST_F(Mudlex, ATerminalThatStopsTakingOutputDoesNotHoldUpTheEnd) {
    start();
    title();
    auto pid = pane.child_pid("mudlex");
    ASSERT_TRUE(pid);
    std::string tty = pane.tmux("display-message -p -t e2e '#{pane_tty}'");
    tty.erase(tty.find_last_not_of('\n') + 1);
    int fd = open(tty.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << tty;
    ASSERT_EQ(tcflow(fd, TCOOFF), 0);
    pane.type("x"); // the options screen: a frame that cannot go out
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(kill(*pid, SIGTERM), 0);
    auto status = pane.wait_for_file("status", 3s);
    tcflow(fd, TCOON);
    close(fd);
    ASSERT_TRUE(status) << "the program waited for the terminal";
    EXPECT_EQ(*status, "143\n");
    EXPECT_EQ(pane.wait_for_file("after"), pane.wait_for_file("before"));
}

// Each move reaches the terminal as one write(): traced, the key's read is followed by exactly
// one write to the terminal before the next read.
TEST_F(Mudlex, EachMoveIsOneWrite) {
    // LeakSanitizer, in a sanitizer build, cannot work under a tracer: it is left out here.
    start("", "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" strace -qq -f -y "
              "-e trace=read,write -e signal=none -o trace.log");
    playfield();
    int x = 20;
    for (const char* key : {"Right", "Right", "Down", "Left"}) {
        pane.keys({key});
        if (std::string(key) == "Down") {
            creature_at(x, 13);
        } else {
            x += std::string(key) == "Right" ? 1 : -1;
            creature_at(x, std::string(key) == "Left" ? 13 : 12);
        }
    }
    pane.keys({"Escape"});
    EXPECT_EQ(finished(), 0);

    std::ifstream in(pane.dir() / "trace.log");
    std::string line;
    std::vector<int> writes_after_arrow; // writes to the terminal after each arrow key's read
    bool counting = false;
    while (std::getline(in, line)) {
        // With -y each descriptor shows its file: "read(0</dev/pts/3>, ...".
        std::size_t read0 = line.find(" read(0</dev/pts/");
        bool to_terminal = line.find(" write(") != std::string::npos &&
                           line.find("</dev/pts/") != std::string::npos;
        if (read0 != std::string::npos) {
            std::size_t bytes = line.find(">, \"", read0);
            // The terminal's answer to the start-up's question ("\33[2;100R") is no arrow.
            bool report = line.find("R\", ", read0) != std::string::npos;
            bool arrow = bytes != std::string::npos && !report &&
                         (line.compare(bytes, 8, ">, \"\\33[") == 0 ||
                          line.compare(bytes, 8, ">, \"\\33O") == 0);
            counting = arrow;
            if (arrow) writes_after_arrow.push_back(0);
        } else if (to_terminal && counting) {
            ++writes_after_arrow.back();
        }
    }
    EXPECT_EQ(writes_after_arrow, (std::vector<int>{1, 1, 1, 1}));
}

// ---- without a terminal -------------------------------------------------------------------

class CommandLine : public testing::Test {
  protected:
    std::filesystem::path dir = std::filesystem::temp_directory_path();
    e2e::RunResult run(const std::string& args) {
        return e2e::run_command(e2e::quote(kBinary) + " " + args + " < /dev/null", scratch());
    }
    std::filesystem::path scratch() {
        if (scratch_.empty()) {
            std::string templ = (dir / "mudlex-cli-XXXXXX").string();
            if (mkdtemp(templ.data()) != nullptr) scratch_ = templ;
        }
        return scratch_;
    }
    ~CommandLine() override {
        std::error_code ec;
        if (!scratch_.empty()) std::filesystem::remove_all(scratch_, ec);
    }

  private:
    std::filesystem::path scratch_;
};

TEST_F(CommandLine, InputNotATerminalIsAnError) {
    e2e::RunResult r = run("");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("terminal"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(std::filesystem::exists(scratch() / "mudlex.dat"));
}

TEST_F(CommandLine, VersionAndHelp) {
    e2e::RunResult v = run("--version");
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, "mudlex " MUDLEX_VERSION "\n");
    for (const char* flag : {"--help", "-h"}) {
        e2e::RunResult h = run(flag);
        EXPECT_EQ(h.status, 0) << flag;
        EXPECT_NE(h.out.find("usage: mudlex"), std::string::npos) << flag;
        EXPECT_NE(h.out.find("--ascii"), std::string::npos) << flag;
        EXPECT_NE(h.out.find("--cells HOW"), std::string::npos) << flag;
        EXPECT_EQ(h.err, "") << flag;
    }
}

TEST_F(CommandLine, BadOptionsAreUsageErrors) {
    for (const char* args :
         {"--bogus", "-x", "extra", "--wav", "--cells", "--cells tall", "--cells WIDE",
          "--cells=wide", "--seed", "--seed -1", "--seed 2147483648", "--seed 12ab",
          "--seed 9 --replay r.mlx", "--replay r.mlx --export r.gif --aspect",
          "--replay r.mlx --export r.gif --aspect wide"}) {
        e2e::RunResult r = run(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(r.out, "") << args;
        EXPECT_NE(r.err.find("usage: mudlex"), std::string::npos) << args << ": " << r.err;
    }
}

// An option that would do nothing where the run goes is refused, naming it, before anything
// starts: the looks in a terminal, the terminal's ways of drawing in a window or an export, and
// what an export does not make.
TEST_F(CommandLine, OptionsThatDoNothingThereAreRefused) {
    struct Case {
        const char* args;
        const char* names;
    };
    const Case cases[] = {
        {"--cga", "--cga and --look"},
        {"--look vga", "--cga and --look"},
        {"--window --ascii", "--ascii is for the terminal"},
        {"--window --cells pairs", "--cells is for the terminal"},
        {"--replay r.mlx --export r.gif --ascii", "--ascii is for the terminal"},
        {"--replay r.mlx --export r.gif --cells wide", "--cells is for the terminal"},
        {"--replay r.mlx --export r.gif --wav r.wav", "--wav does nothing with --export"},
        {"--replay r.mlx --export r.gif --window", "--window does nothing with --export"},
        {"--aspect square", "--aspect shapes the --export GIF"},
        {"--window --aspect 4:3", "--aspect shapes the --export GIF"},
    };
    for (const Case& c : cases) {
        e2e::RunResult r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.names), std::string::npos) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find("usage: mudlex"), std::string::npos) << c.args << ": " << r.err;
        EXPECT_FALSE(std::filesystem::exists(scratch() / "r.gif")) << c.args;
        EXPECT_FALSE(std::filesystem::exists(scratch() / "r.wav")) << c.args;
    }
}

} // namespace
