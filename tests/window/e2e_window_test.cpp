// End-to-end runs of `mudlex --window` under an Xvfb of the test's own, driven by real key
// events (xdotool): each screen of a whole game is compared, in a screenshot, with the
// renderer's frame of the same screen from the same run on the virtual host. The run's seed is
// the clock's second at start, found by matching the title's starfield.
//
// MUDLEX_WINDOW_SHOTS=DIR also keeps the screenshots of the title, the playfield and the
// high-score screen there (window-title.png, window-play.png, window-scores.png), as the README
// shows them: MUDLEX_WINDOW_SHOTS=docs build/tests/window/window_e2e_test
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dos/keys.h"
#include "files.h"
#include "pixel/display.h"
#include "pixel/palette.h"
#include "pixel/png.h"
#include "pixel/render.h"
#include "replay.h"
#include "x_session.h"

namespace {

using namespace window_test;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

constexpr int kWaitMs = 10000; // for a screen or the end of the program
const std::string kBinary = MUDLEX_BINARY;
constexpr const char* kLowTable = "Ann\r\n50\r\nBob\r\n40\r\nCid\r\n0\r\n";

// ---------------------------------------------------------------- comparing

std::uint32_t rgb(std::uint8_t colour) {
    const pixel::Rgb c = pixel::kPalette[colour & 0x0F];
    return static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 | c.b;
}

// How the screenshot differs from `frame` shown at 4:3 in it: each of the PC's pixels is looked
// at in the centre of the window pixels that show it, and the bars beside the picture must be
// black. Empty when nothing differs.
std::string differences(const Shot& shot, const pixel::Frame& frame) {
    const pixel::Rect d = pixel::display_rect(shot.width, shot.height);
    int differ = 0;
    std::string first;
    for (int fy = 0; fy < frame.height; ++fy) {
        const int wy = d.y + static_cast<int>((2LL * fy + 1) * d.h / (2LL * frame.height));
        for (int fx = 0; fx < frame.width; ++fx) {
            const int wx = d.x + static_cast<int>((2LL * fx + 1) * d.w / (2LL * frame.width));
            if (shot.at(wx, wy) == rgb(frame.at(fx, fy))) continue;
            if (differ++ == 0) {
                std::ostringstream s;
                s << "first at PC pixel " << fx << "," << fy << " (cell " << fx / 8 + 1 << ","
                  << fy / 8 + 1 << "): window " << std::hex << shot.at(wx, wy) << ", frame "
                  << rgb(frame.at(fx, fy));
                first = s.str();
            }
        }
    }
    for (int y = 0; y < shot.height; y += 7) {
        for (int x = 0; x < shot.width; x += 7) {
            const bool bar = x < d.x || x >= d.x + d.w || y < d.y || y >= d.y + d.h;
            if (bar && shot.at(x, y) != 0 && differ++ == 0)
                first =
                    "the bar at " + std::to_string(x) + "," + std::to_string(y) + " is not black";
        }
    }
    if (differ == 0) return {};
    return std::to_string(differ) + " pixels differ, " + first;
}

// The screenshot as an indexed PNG; empty when a pixel is none of the 16 colours.
std::vector<std::uint8_t> indexed_png(const Shot& shot) {
    std::vector<std::uint8_t> pixels;
    pixels.reserve(static_cast<std::size_t>(shot.width) * static_cast<std::size_t>(shot.height));
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            int index = -1;
            for (int c = 0; c < 16 && index < 0; ++c)
                if (shot.at(x, y) == rgb(static_cast<std::uint8_t>(c))) index = c;
            if (index < 0) return {};
            pixels.push_back(static_cast<std::uint8_t>(index));
        }
    }
    return pixel::encode_png(
        shot.width, shot.height, pixels,
        std::vector<pixel::Rgb>(pixel::kPalette.begin(), pixel::kPalette.end()));
}

// Standard error without the list of suppressed leaks that LeakSanitizer adds in the
// sanitizer build (SDL's and its libraries'), which is no message of the program's.
std::string program_errors(std::string text) {
    const std::size_t list = text.find("Suppressions used:");
    if (list == std::string::npos) return text;
    const std::size_t rule = text.rfind("-----", list);
    text.erase(rule == std::string::npos ? list : text.rfind('\n', rule) + 1);
    return text;
}

// ---------------------------------------------------------------- keys

// A key as xdotool names it and as the game receives it.
struct Key {
    std::string name;
    std::vector<int> codes;
};

Key ch(char c) {
    return {std::string(1, c), {static_cast<unsigned char>(c)}};
}
const Key kEnter{"Return", {13}}, kEsc{"Escape", {27}};
const Key kRight{"Right", {0, dos::scan::kRight}}, kLeft{"Left", {0, dos::scan::kLeft}};
const Key kUp{"Up", {0, dos::scan::kUp}}, kDown{"Down", {0, dos::scan::kDown}};
const Key kAltEnter{"alt+Return", {}}; // the window's own: no key for the game

// ---------------------------------------------------------------- the fixture

class WindowRun : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!installed("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
        ASSERT_TRUE(installed("xdotool")) << "xdotool is not installed (scripts/setup installs it)";
        ASSERT_TRUE(installed("import"))
            << "ImageMagick is not installed (scripts/setup installs it)";
        std::string error;
        ASSERT_TRUE(xvfb.start("1280x1024x24", error)) << error;
    }

    // Starts mudlex --window and waits for its window and its title screen; the replay then
    // starts from the same clock second.
    void start(std::vector<std::string> extra = {}) {
        std::vector<std::string> argv = {kBinary, "--window"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        const std::int64_t before = std::time(nullptr);
        ASSERT_TRUE(mudlex.start(
            argv, dir.path,
            {{"DISPLAY", xvfb.display()}, {"SDL_AUDIODRIVER", "dummy"}, {"WAYLAND_DISPLAY", ""}}));
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (win.empty() && std::chrono::steady_clock::now() < until) {
            auto found = run_tool(xvfb.display(),
                                  {"xdotool", "search", "--onlyvisible", "--name", "^MUDLEX$"});
            if (found && !found->empty()) win = found->substr(0, found->find('\n'));
            if (win.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_FALSE(win.empty()) << "no window titled MUDLEX; stderr: " << stderr_text();
        ASSERT_TRUE(run_tool(xvfb.display(), {"xdotool", "windowfocus", "--sync", win}));
        // The seed is the clock's second at start: the title's stars tell which one it was.
        std::vector<dos::Screen> titles;
        const std::int64_t after = std::time(nullptr);
        for (std::int64_t t = before; t <= after; ++t) {
            Replay r = replay;
            r.clock_seconds = t;
            titles.push_back(play(r).waits.at(0));
        }
        int which = -1;
        ASSERT_TRUE(wait_for(titles, &which));
        replay.clock_seconds = before + which;
    }

    // From the start to the name entry, with a table whose third place 10 points beat: the
    // options (sound off, speed class 1), the way to the first heart, one step back onto the
    // trail.
    void to_name_entry() {
        write_bytes(dir.path / "mudlex.dat", kLowTable);
        replay.stored = kLowTable;
        ASSERT_NO_FATAL_FAILURE(start());
        press({ch('k')});
        press({ch('0'), kEnter});
        press({ch('1'), kEnter});
        ASSERT_TRUE(shows(expected())) << "the playfield";

        const Played at_play = played();
        const std::size_t w = replay.stages.size();
        const int x = at_play.x.at(w), y = at_play.y.at(w), rx = at_play.rx.at(w),
                  ry = at_play.ry.at(w);
        ASSERT_FALSE(x == rx && y == ry) << "the heart fell on the creature";
        std::vector<Key> path;
        for (int i = 0; i < std::abs(rx - x); ++i) path.push_back(rx > x ? kRight : kLeft);
        for (int i = 0; i < std::abs(ry - y); ++i) path.push_back(ry > y ? kDown : kUp);
        const Key& last = path.back();
        path.push_back(last.name == "Right"  ? kLeft
                       : last.name == "Left" ? kRight
                       : last.name == "Up"   ? kDown
                                             : kUp);
        press(path);
        const dos::Screen entry = expected();
        ASSERT_NE(entry.row_cp437(10).find("Enter your cool name"), std::string::npos)
            << entry.text();
        ASSERT_TRUE(shows(entry));
    }

    // Presses the keys in one go, as one stage of the replay.
    void press(const std::vector<Key>& keys) {
        std::vector<std::string> argv = {"xdotool", "key", "--delay", "15"};
        std::vector<int> codes;
        for (const Key& k : keys) {
            argv.push_back(k.name);
            codes.insert(codes.end(), k.codes.begin(), k.codes.end());
        }
        ASSERT_TRUE(run_tool(xvfb.display(), argv));
        // Keys that give the game nothing make no stage: at a wait, no keys end the input.
        if (!codes.empty()) replay.stages.push_back(window_test::keys(codes));
    }

    // The screen the replay shows after the stages so far: the next wait's, or the last.
    dos::Screen expected() {
        const Played p = play(replay);
        if (p.waits.size() > replay.stages.size()) return p.waits[replay.stages.size()];
        return p.last;
    }
    Played played() { return play(replay); }

    // Waits until the window shows one of `screens` (the cursor in either phase).
    ::testing::AssertionResult wait_for(const std::vector<dos::Screen>& screens,
                                        int* which = nullptr) {
        std::vector<std::pair<int, pixel::Frame>> frames;
        for (std::size_t i = 0; i < screens.size(); ++i) {
            frames.emplace_back(static_cast<int>(i),
                                pixel::render(screens[i], {true, true}, pixel::kDefaultLook));
            frames.emplace_back(static_cast<int>(i),
                                pixel::render(screens[i], {false, true}, pixel::kDefaultLook));
        }
        std::string why = "no screenshot";
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (std::chrono::steady_clock::now() < until) {
            auto s = screenshot(xvfb.display(), win);
            if (s) {
                for (const auto& [index, frame] : frames) {
                    const std::string d = differences(*s, frame);
                    if (d.empty()) {
                        shot = *s;
                        if (which != nullptr) *which = index;
                        return ::testing::AssertionSuccess();
                    }
                    why = d;
                }
                shot = *s;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        const auto kept = dir.path / "mismatch.png";
        const auto png = indexed_png(shot);
        if (!png.empty())
            std::ofstream(kept, std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()),
                       static_cast<std::streamsize>(png.size()));
        return ::testing::AssertionFailure()
               << "the window does not show the screen: " << why << "\nexpected:\n"
               << screens.front().text() << "screenshot: " << kept << "\nstderr: " << stderr_text();
    }
    ::testing::AssertionResult shows(const dos::Screen& screen) { return wait_for({screen}); }

    // Keeps the last screenshot under MUDLEX_WINDOW_SHOTS, if set; every pixel must be one of
    // the 16 colours anyway.
    void keep_shot(const std::string& name) {
        const auto png = indexed_png(shot);
        ASSERT_FALSE(png.empty()) << "a window pixel is none of the 16 colours";
        const char* to = std::getenv("MUDLEX_WINDOW_SHOTS");
        if (to == nullptr || *to == '\0') return;
        std::ofstream out(std::filesystem::path(to) / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(png.data()),
                  static_cast<std::streamsize>(png.size()));
        ASSERT_TRUE(out.good()) << to << "/" << name;
    }

    std::string stderr_text() const {
        std::error_code ec;
        if (!std::filesystem::exists(dir.path / "stderr.txt", ec)) return {};
        return program_errors(read_bytes(dir.path / "stderr.txt"));
    }
    std::string geometry() {
        return run_tool(xvfb.display(), {"xdotool", "getwindowgeometry", win}).value_or("");
    }

    TempDir dir;
    Xvfb xvfb;
    Child mudlex;
    std::string win; // the window's id
    Replay replay;   // the same run on the virtual host
    Shot shot;       // the last screenshot
};

// ---------------------------------------------------------------- whole runs

// Title, full screen and back, a letterboxed resize, the options with sound on, the playfield,
// a lost game, the high-score screen, the farewell, a key to leave: every screen as the PC's,
// the default table written, and the sound recorded through the same path as in the terminal.
TEST_F(WindowRun, AWholeGameShowsEveryScreenAsThePcDid) {
    ASSERT_NO_FATAL_FAILURE(start({"--wav", "game.wav"}));
    keep_shot("window-title.png");

    // Alt+Enter belongs to the window: had it reached the game as Enter, the title would have
    // gone on, and the 'k' below would stand echoed in the options screen.
    press({kAltEnter});
    press({kAltEnter});
    EXPECT_TRUE(shows(expected()));
    ASSERT_TRUE(run_tool(xvfb.display(), {"xdotool", "windowsize", "--sync", win, "1000", "600"}));
    EXPECT_TRUE(shows(expected())) << "letterboxed in 1000x600";
    EXPECT_EQ(shot.width, 1000);
    ASSERT_TRUE(run_tool(xvfb.display(), {"xdotool", "windowsize", "--sync", win, "960", "720"}));
    EXPECT_TRUE(shows(expected()));
    EXPECT_NE(geometry().find("960x720"), std::string::npos) << geometry();

    press({ch('k')});
    ASSERT_TRUE(shows(expected())) << "the options";
    press({ch('1'), kEnter});
    ASSERT_TRUE(shows(expected())) << "the speed question";
    press({ch('1'), kEnter});
    ASSERT_TRUE(shows(expected())) << "the playfield";
    keep_shot("window-play.png");

    press({kRight, kLeft});
    const dos::Screen lost = expected();
    ASSERT_NE(lost.row_cp437(12).find("You lost the game"), std::string::npos) << lost.text();
    ASSERT_TRUE(shows(lost));
    press({ch('k')});
    ASSERT_TRUE(shows(expected())) << "the high-score screen";
    keep_shot("window-scores.png");

    press({kEsc});
    const dos::Screen farewell = expected();
    ASSERT_NE(farewell.row_cp437(15).find("Expect an higher version"), std::string::npos);
    ASSERT_TRUE(shows(farewell)) << "the farewell";
    // The farewell stays until a key.
    EXPECT_FALSE(mudlex.wait(300).has_value());
    ASSERT_TRUE(run_tool(xvfb.display(), {"xdotool", "key", "x"}));
    EXPECT_EQ(mudlex.wait(kWaitMs), std::optional<int>(1));
    EXPECT_EQ(stderr_text(), "");
    EXPECT_EQ(read_bytes(dir.path / "mudlex.dat"), played().stored.value_or("(nothing)"));

    // Sound was on: the bump, the losing tune and the rest are in the recording.
    const std::string wav = read_bytes(dir.path / "game.wav");
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_NE(wav.find_first_not_of('\0', 44), std::string::npos) << "the recording is silent";
}

// The window closed during the name entry, as a window manager's close button does: input ends,
// which is a quit and not an answer, so the table on disk stays as it was (half a name is not
// stored), and the program ends on its own.
TEST_F(WindowRun, ClosingTheWindowDuringTheNameEntryLeavesTheTableAsItWas) {
    ASSERT_NO_FATAL_FAILURE(to_name_entry());
    // An accented letter comes through text input as its code page 437 byte.
    press({ch('z'), Key{"eacute", {0x82}}, ch('d')});
    ASSERT_TRUE(shows(expected())) << "the name typed so far";
    ASSERT_TRUE(request_close(xvfb.display(), win));
    EXPECT_EQ(mudlex.wait(kWaitMs), std::optional<int>(1))
        << "input ended: Esc on the high-score screen";
    EXPECT_EQ(stderr_text(), "");
    const std::string saved = read_bytes(dir.path / "mudlex.dat");
    EXPECT_EQ(saved, played().stored.value_or("(nothing)"));
    EXPECT_EQ(saved, kLowTable);
}

// The window closed the moment the name is entered: the save under way completes, whole, and
// the game runs out from the high-score screen.
TEST_F(WindowRun, ClosingTheWindowAsTheNameIsEnteredLetsTheSaveComplete) {
    ASSERT_NO_FATAL_FAILURE(to_name_entry());
    press({ch('z'), Key{"eacute", {0x82}}, ch('d'), kEnter});
    ASSERT_TRUE(request_close(xvfb.display(), win));
    EXPECT_EQ(mudlex.wait(kWaitMs), std::optional<int>(1));
    EXPECT_EQ(stderr_text(), "");
    const std::string saved = read_bytes(dir.path / "mudlex.dat");
    EXPECT_EQ(saved, played().stored.value_or("(nothing)"));
    EXPECT_NE(saved.find("z\x82"
                         "d\r\n10\r\n"),
              std::string::npos)
        << saved;
}

// Closed during play, the game runs out at once (Esc, as a hang-up): status 0, no table touched.
TEST_F(WindowRun, ClosingTheWindowDuringPlayEndsTheRun) {
    ASSERT_NO_FATAL_FAILURE(start());
    press({ch('k')});
    press({ch('0'), kEnter});
    press({ch('1'), kEnter});
    ASSERT_TRUE(shows(expected())) << "the playfield";
    ASSERT_TRUE(request_close(xvfb.display(), win));
    EXPECT_EQ(mudlex.wait(kWaitMs), std::optional<int>(0));
    EXPECT_FALSE(std::filesystem::exists(dir.path / "mudlex.dat"));
    EXPECT_EQ(stderr_text(), "");
}

TEST_F(WindowRun, AQuitSignalEndsTheRunWithItsStatus) {
    ASSERT_NO_FATAL_FAILURE(start());
    mudlex.signal(SIGTERM);
    EXPECT_EQ(mudlex.wait(kWaitMs), std::optional<int>(128 + SIGTERM));
}

// ---------------------------------------------------------------- no display

struct NoDisplay {
    const char* name;
    std::string display; // "" unset
    std::string said;    // in the message
};

// A display number no server listens on.
std::string free_display() {
    for (int n = 90;; ++n) {
        std::error_code ec;
        const std::string num = std::to_string(n);
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + num, ec) &&
            !std::filesystem::exists("/tmp/.X" + num + "-lock", ec))
            return ":" + num;
    }
}

TEST(WindowWithoutDisplay, FailsWithStatus2AndNamesTheDisplay) {
    const std::string nobody = free_display();
    const NoDisplay cases[] = {
        {"unset", "", "DISPLAY is not set"},
        {"nothing there", nobody, "DISPLAY=" + nobody},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Child mudlex;
        ASSERT_TRUE(mudlex.start(
            {kBinary, "--window", "--wav", "out.wav"}, dir.path,
            {{"DISPLAY", c.display}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}}));
        EXPECT_EQ(mudlex.wait(kWaitMs), std::optional<int>(2));
        const std::string err = program_errors(read_bytes(dir.path / "stderr.txt"));
        EXPECT_NE(err.find(c.said), std::string::npos) << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
        EXPECT_FALSE(std::filesystem::exists(dir.path / "out.wav")) << "nothing else started";
    }
}

} // namespace
