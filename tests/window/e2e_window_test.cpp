// End-to-end runs of `mudlex --window` under an Xvfb of the test's own, driven by real key
// events (xdotool): each screen of a whole game is compared, in a screenshot, with the
// renderer's frame of the same screen from the same run on the virtual host. The run's seed is
// the clock's second at start, found by matching the title's starfield.
//
// MUDLEX_WINDOW_SHOTS=DIR also keeps the screenshots of the title, the playfield and the
// high-score screen there (window-title.png, window-play.png, window-scores.png), as the README
// shows them: MUDLEX_WINDOW_SHOTS=doc/images build/tests/window/window_e2e_test
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "dos/keys.h"
#include "files.h"
#include "pixel/display.h"
#include "pixel/palette.h"
#include "pixel/render.h"
#include "replay.h"
#include "window/scaler.h"
#include "x_session.h"

namespace {

using namespace window_test;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

constexpr int kWaitMs = 10000; // for a screen or the end of the program
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true; // so is the program, built alike
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif
const std::string kBinary = MUDLEX_BINARY;
constexpr const char* kLowTable = "Ann\r\n50\r\nBob\r\n40\r\nCid\r\n0\r\n";
// The field the windows play on (the clock's answer): its first heart at (35, 20).
constexpr std::int64_t kSeed = 9;

// ---------------------------------------------------------------- comparing

std::uint32_t rgb(std::uint8_t colour) {
    const pixel::Rgb c = pixel::kPalette[colour & 0x0F];
    return static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 | c.b;
}

// `frame` shown at 4:3 in a window of `width` x `height`, evenly scaled as the window's scaler
// draws it (its own tests hold that every row and column is even): the window's pixels, the
// blended ones and the black bars too.
std::vector<std::uint32_t> window_pixels(const pixel::Frame& frame, int width, int height) {
    const pixel::Rect d = pixel::display_rect(width, height);
    std::array<std::uint32_t, 16> colours{};
    for (int c = 0; c < 16; ++c)
        colours[static_cast<std::size_t>(c)] = rgb(static_cast<std::uint8_t>(c));
    window::Scaler scaler;
    scaler.set_layout(width, height, d, frame.width, frame.height);
    std::vector<std::uint32_t> want(static_cast<std::size_t>(width) *
                                    static_cast<std::size_t>(height));
    scaler.draw_all(frame, colours, 0, want.data(), width);
    return want;
}

// How the screenshot differs from the window's pixels `want` (of the same size): every pixel
// is compared, or with `first_only` only up to the first that differs. Empty when nothing
// differs.
std::string differences(const Shot& shot, const std::vector<std::uint32_t>& want,
                        bool first_only = false) {
    int differ = 0;
    std::string first;
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            const std::uint32_t w =
                want[static_cast<std::size_t>(y) * static_cast<std::size_t>(shot.width) +
                     static_cast<std::size_t>(x)];
            if (shot.at(x, y) == w) continue;
            if (differ++ == 0) {
                std::ostringstream s;
                s << "first at window pixel " << x << "," << y << ": " << std::hex << shot.at(x, y)
                  << " instead of " << w;
                first = s.str();
                if (first_only) return first;
            }
        }
    }
    if (differ == 0) return {};
    return std::to_string(differ) + " pixels differ, " + first;
}

std::string differences(const Shot& shot, const pixel::Frame& frame) {
    return differences(shot, window_pixels(frame, shot.width, shot.height));
}

// The screenshot as a binary PPM file.
void write_ppm(const Shot& shot, const std::filesystem::path& to) {
    std::ofstream out(to, std::ios::binary);
    out << "P6\n" << shot.width << " " << shot.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(shot.rgb.data()),
              static_cast<std::streamsize>(shot.rgb.size()));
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
        ASSERT_TRUE(xvfb.start(screen_size + "x24", error)) << error;
    }

    // Starts mudlex --window on a fixed field and waits for its window and its title screen;
    // the replay starts from the same clock answer.
    void start(std::vector<std::string> extra = {}) {
        std::vector<std::string> argv = {kBinary, "--window", "--seed", std::to_string(kSeed)};
        argv.insert(argv.end(), extra.begin(), extra.end());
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
        replay.clock_seconds = kSeed;
        std::vector<dos::Screen> titles = {play(replay).waits.at(0)};
        int which = -1;
        ASSERT_TRUE(wait_for(titles, &which));
    }

    // From the start to the name entry, with a table whose third place 10 points beat: the
    // options (sound off, speed class 1), the way to the first heart, one step back onto the
    // trail.
    void to_name_entry() {
        write_bytes(dir.path / "mudlex.dat", kLowTable);
        replay.stored = kLowTable;
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_NO_FATAL_FAILURE(to_game_end('0'));
        const dos::Screen entry = expected();
        ASSERT_NE(entry.row_cp437(10).find("Enter your cool name"), std::string::npos)
            << entry.text();
        ASSERT_TRUE(shows(entry));
    }

    // From the title to the end of a game of 10 points (sound on or off, speed class 1 unless
    // told): the way to the first heart and one step back onto the trail.
    void to_game_end(char sound, char speed = '1') {
        press({ch('k')});
        press({ch(sound), kEnter});
        press({ch(speed), kEnter});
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
        // In steps the type-ahead holds (15 keys, the rest dropped), each once the game has
        // taken the one before: a game held up by a loaded machine would lose keys of a longer
        // burst and never reach the heart.
        constexpr std::size_t kStep = 8;
        for (std::size_t from = 0; from < path.size(); from += kStep) {
            const std::size_t to = std::min(path.size(), from + kStep);
            press(std::vector<Key>(path.begin() + static_cast<std::ptrdiff_t>(from),
                                   path.begin() + static_cast<std::ptrdiff_t>(to)));
            if (to < path.size()) { ASSERT_TRUE(shows(expected())) << "on the way to the heart"; }
        }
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

    // Waits until the window shows one of `screens` (the cursor in either phase), for at most
    // `timeout_ms`. Each frame's window pixels are drawn once for the window's size, and a
    // screenshot is compared only up to its first differing pixel, so that a look at the window
    // costs little more than the screenshot: a screen the program shows for a while (a pause of
    // an animation, a replay's screen at its pace) is not missed for the test's own slowness.
    // A failure says how long the longest look took.
    ::testing::AssertionResult wait_for(const std::vector<dos::Screen>& screens,
                                        int* which = nullptr, int timeout_ms = kWaitMs) {
        std::vector<std::pair<int, pixel::Frame>> frames;
        for (std::size_t i = 0; i < screens.size(); ++i) {
            frames.emplace_back(static_cast<int>(i), pixel::render(screens[i], {true, true}, look));
            frames.emplace_back(static_cast<int>(i),
                                pixel::render(screens[i], {false, true}, look));
        }
        std::vector<std::vector<std::uint32_t>> wants; // the frames' pixels at the shots' size
        int wants_width = -1, wants_height = -1;
        bool shot_taken = false;
        std::chrono::steady_clock::duration longest{};
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < until) {
            const auto look_began = std::chrono::steady_clock::now();
            auto s = screenshot(xvfb.display(), win);
            if (s) {
                shot_taken = true;
                if (s->width != wants_width || s->height != wants_height) {
                    wants.clear();
                    for (const auto& f : frames)
                        wants.push_back(window_pixels(f.second, s->width, s->height));
                    wants_width = s->width;
                    wants_height = s->height;
                }
                for (std::size_t f = 0; f < frames.size(); ++f) {
                    if (differences(*s, wants[f], true).empty()) {
                        shot = *s;
                        if (which != nullptr) *which = frames[f].first;
                        return ::testing::AssertionSuccess();
                    }
                }
                shot = *s;
            }
            longest = std::max(longest, std::chrono::steady_clock::now() - look_began);
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        const auto kept = dir.path / "mismatch.ppm";
        if (shot.width > 0) write_ppm(shot, kept);
        const std::string why =
            shot_taken ? differences(shot, frames.back().second) : std::string("no screenshot");
        return ::testing::AssertionFailure()
               << "the window does not show the screen: " << why << "\nexpected:\n"
               << screens.front().text() << "screenshot: " << kept << "\nthe longest look took "
               << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()
               << " ms\nstderr: " << stderr_text();
    }
    ::testing::AssertionResult shows(const dos::Screen& screen) { return wait_for({screen}); }

    // Keeps the window as it is now under MUDLEX_WINDOW_SHOTS, if set, as a PNG.
    void keep_shot(const std::string& name) {
        const char* to = std::getenv("MUDLEX_WINDOW_SHOTS");
        if (to == nullptr || *to == '\0') return;
        const std::string path = (std::filesystem::absolute(to) / name).string();
        ASSERT_TRUE(run_tool(xvfb.display(), {"import", "-window", win, path})) << path;
    }

    std::string stderr_text() const {
        std::error_code ec;
        if (!std::filesystem::exists(dir.path / "stderr.txt", ec)) return {};
        return program_errors(read_bytes(dir.path / "stderr.txt"));
    }
    std::string geometry() {
        return run_tool(xvfb.display(), {"xdotool", "getwindowgeometry", win}).value_or("");
    }
    // The window's size as "WxH", from its geometry.
    std::string window_size() {
        const std::string g = geometry();
        const std::size_t at = g.find("Geometry: ");
        if (at == std::string::npos) return {};
        const std::size_t from = at + 10;
        return g.substr(from, g.find('\n', from) - from);
    }
    // Waits until the window is `size` ("WxH").
    ::testing::AssertionResult sized(const std::string& size) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        std::string now;
        while (std::chrono::steady_clock::now() < until) {
            now = window_size();
            if (now == size) return ::testing::AssertionSuccess();
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        return ::testing::AssertionFailure() << "the window is " << now << ", not " << size;
    }

    std::string screen_size = "1280x1024";  // the X server's screen
    pixel::Look look = pixel::kDefaultLook; // how the window is asked to draw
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
    // Full screen and back, each waited for (with no window manager, as here, SDL once left
    // the picture cropped at the screen's size).
    const std::string windowed = window_size();
    press({kAltEnter});
    ASSERT_TRUE(sized("1280x1024"));
    EXPECT_TRUE(shows(expected())) << "full screen";
    EXPECT_EQ(shot.width, 1280);
    press({kAltEnter});
    ASSERT_TRUE(sized(windowed));
    EXPECT_TRUE(shows(expected())) << "back in the window";
    EXPECT_EQ(std::to_string(shot.width) + "x" + std::to_string(shot.height), windowed);
    ASSERT_TRUE(run_tool(xvfb.display(), {"xdotool", "windowsize", "--sync", win, "1000", "600"}));
    EXPECT_TRUE(shows(expected())) << "letterboxed in 1000x600";
    EXPECT_EQ(shot.width, 1000);
    const std::string w = windowed.substr(0, windowed.find('x')),
                      h = windowed.substr(windowed.find('x') + 1);
    ASSERT_TRUE(run_tool(xvfb.display(), {"xdotool", "windowsize", "--sync", win, w, h}));
    EXPECT_TRUE(shows(expected()));
    EXPECT_EQ(window_size(), windowed);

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

// On a 1920 x 1080 screen with no window manager: the window opens at the largest 4:3 size in
// which every row of the look's frame is a whole number of pixels tall, and Alt+Enter fills the
// screen with the whole picture (evenly scaled, the bars black) and goes back.
class WindowOnFullHd : public WindowRun {
  protected:
    void SetUp() override {
        screen_size = "1920x1080";
        WindowRun::SetUp();
    }
};

TEST_F(WindowOnFullHd, OpensAtAWholeNumberOfPixelsARowAndFillsTheScreenOnAltEnter) {
    struct Case {
        std::vector<std::string> args;
        pixel::Look look;
        std::string size;
    };
    const Case cases[] = {
        {{}, pixel::Look::Vga, "1067x800"},         // 400 rows, 2 pixels each
        {{"--cga"}, pixel::Look::Cga, "1334x1000"}, // 200 rows, 5 pixels each
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        look = c.look;
        ASSERT_NO_FATAL_FAILURE(start(c.args));
        EXPECT_EQ(window_size(), c.size);
        EXPECT_TRUE(shows(expected())) << "the title";
        press({kAltEnter});
        ASSERT_TRUE(sized("1920x1080"));
        EXPECT_TRUE(shows(expected())) << "the title on the full screen";
        EXPECT_EQ(shot.width, 1920);
        press({kAltEnter});
        ASSERT_TRUE(sized(c.size));
        EXPECT_TRUE(shows(expected())) << "the title back in the window";
        mudlex.signal(SIGTERM);
        EXPECT_EQ(mudlex.wait(kWaitMs), std::optional<int>(128 + SIGTERM));
        win.clear();
        replay = Replay{};
    }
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
    EXPECT_EQ(mudlex.wait(kWaitMs), std::optional<int>(129)) << "as a hang-up";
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
    EXPECT_EQ(mudlex.wait(kWaitMs), std::optional<int>(129));
    EXPECT_EQ(stderr_text(), "");
    const std::string saved = read_bytes(dir.path / "mudlex.dat");
    EXPECT_EQ(saved, played().stored.value_or("(nothing)"));
    EXPECT_NE(saved.find("z\x82"
                         "d\r\n10\r\n"),
              std::string::npos)
        << saved;
}

// Closed at the title or during play, the game runs out at once, as on a hang-up: status 129
// wherever it was, no table touched. Closed on the farewell, once the game has ended, the window
// only goes sooner: the game's own status stays.
TEST_F(WindowRun, ClosingTheWindowEndsTheRunAsAHangUpAtEveryScreen) {
    struct Case {
        const char* screen;
        std::vector<std::vector<Key>> keys; // the stages that lead there
        int status;
    };
    const Case cases[] = {
        {"the title", {}, 129},
        {"the playfield", {{ch('k')}, {ch('0'), kEnter}, {ch('1'), kEnter}}, 129},
        {"the farewell", {{ch('k')}, {ch('0'), kEnter}, {ch('1'), kEnter}, {kEsc}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        ASSERT_NO_FATAL_FAILURE(start());
        for (const auto& stage : c.keys) press(stage);
        ASSERT_TRUE(shows(expected())) << c.screen;
        ASSERT_TRUE(request_close(xvfb.display(), win));
        EXPECT_EQ(mudlex.wait(kWaitMs), std::optional<int>(c.status));
        EXPECT_FALSE(std::filesystem::exists(dir.path / "mudlex.dat"));
        EXPECT_EQ(stderr_text(), "");
        win.clear();
        replay = Replay{};
    }
}

// Resident memory of a process in KiB, from /proc; 0 when it cannot be read.
long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// A flood of keys: letters, keys that give the game nothing (F13, Menu, Pause...), and Alt+Enter
// every 50th key, an even number of them, so the window ends as it began.
std::vector<std::string> flood(int count) {
    const char* const nothing[] = {"F13", "Menu", "Pause", "Super_L", "XF86AudioMute"};
    std::vector<std::string> keys;
    int toggles = 0;
    for (int i = 0; i < count; ++i) {
        if (i % 50 == 0) {
            keys.emplace_back("alt+Return");
            ++toggles;
        } else if (i % 7 == 0) {
            keys.emplace_back(nothing[i % 5]);
        } else {
            keys.emplace_back(1, static_cast<char>('a' + i % 26));
        }
    }
    if (toggles % 2 != 0) keys.emplace_back("alt+Return");
    return keys;
}

// Ten thousand keys as fast as xdotool sends them, at the high-score screen (which reads and
// ignores all but Space and Esc): the window drops what the type-ahead cannot hold and changes
// its full-screen state once a batch, so the game has caught up as soon as the keys stop (Esc
// then reaches it), and the memory stays flat.
TEST_F(WindowRun, AKeyFloodWithAltEnterLeavesTheGameCaughtUpAndTheMemoryFlat) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(to_game_end('0')); // the default table: 10 points lose
    press({ch('k')});
    const dos::Screen scores = expected();
    ASSERT_NE(scores.row_cp437(5).find("HIGH SCORES"), std::string::npos) << scores.text();
    ASSERT_TRUE(shows(scores));

    const auto send = [this](const std::vector<std::string>& keys) {
        for (std::size_t i = 0; i < keys.size(); i += 500) {
            std::vector<std::string> argv = {"xdotool", "key", "--delay", "0"};
            const std::size_t end = std::min(keys.size(), i + 500);
            argv.insert(argv.end(), keys.begin() + static_cast<std::ptrdiff_t>(i),
                        keys.begin() + static_cast<std::ptrdiff_t>(end));
            ASSERT_TRUE(run_tool(xvfb.display(), argv));
        }
    };
    // A first, smaller flood reaches the sizes that the full screen and SDL's queues take.
    ASSERT_NO_FATAL_FAILURE(send(flood(2000)));
    ASSERT_TRUE(mudlex.running()) << "ended by the flood with " << mudlex.wait(0).value_or(-1);
    ASSERT_TRUE(shows(scores));
    const long before = resident_kib(mudlex.pid());
    ASSERT_GT(before, 0);
    const std::string size = geometry();
    ASSERT_NO_FATAL_FAILURE(send(flood(10000)));
    ASSERT_TRUE(mudlex.running()) << "ended by the flood with " << mudlex.wait(0).value_or(-1);

    // Caught up: an Esc sent now ends the high-score screen. It is sent again when the
    // farewell has not come within seconds (the type-ahead may have been full), but never
    // sooner, as on the farewell a key ends the program.
    replay.stages.push_back(window_test::keys(kEsc.codes)); // sent below
    const dos::Screen farewell = expected();
    ASSERT_NE(farewell.row_cp437(15).find("Expect an higher version"), std::string::npos);
    const pixel::Frame frames[] = {pixel::render(farewell, {true, true}, pixel::kDefaultLook),
                                   pixel::render(farewell, {false, true}, pixel::kDefaultLook)};
    bool caught_up = false;
    std::string why;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!caught_up && std::chrono::steady_clock::now() < until) {
        ASSERT_TRUE(mudlex.running())
            << "a second Esc ended the program: it was far behind; the window showed " << why;
        ASSERT_TRUE(run_tool(xvfb.display(), {"xdotool", "key", "Escape"}));
        const auto next = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!caught_up && mudlex.running() && std::chrono::steady_clock::now() < next) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const auto s = screenshot(xvfb.display(), win);
            for (const pixel::Frame& frame : frames) {
                if (caught_up || !s) continue;
                why = std::to_string(s->width) + "x" + std::to_string(s->height) + ", " +
                      differences(*s, frame);
                caught_up = why.back() == ' ';
            }
        }
    }
    ASSERT_TRUE(caught_up) << "the game never caught up with the keys";
    const long after = resident_kib(mudlex.pid());
    // The address sanitizer keeps freed memory in quarantine, so its builds' sizes say nothing.
    if (!kSanitized) {
        EXPECT_LT(after - before, 4 * 1024)
            << before << " KiB before the flood, " << after << " after";
    }
    EXPECT_EQ(geometry(), size) << "not back in its window";

    ASSERT_TRUE(run_tool(xvfb.display(), {"xdotool", "key", "x"}));
    EXPECT_EQ(mudlex.wait(kWaitMs), std::optional<int>(1));
    EXPECT_EQ(stderr_text(), "");
}

TEST_F(WindowRun, AQuitSignalEndsTheRunWithItsStatus) {
    ASSERT_NO_FATAL_FAILURE(start());
    mudlex.signal(SIGTERM);
    EXPECT_EQ(mudlex.wait(kWaitMs), std::optional<int>(128 + SIGTERM));
}

// The X server killed under a running game, as a crashed or ended desktop session does: the
// game runs out as on a hang-up, the recording is finished with the right sizes in its header,
// the score file's trouble met earlier is said, then the lost display, and nothing else (no
// line of Xlib's own).
struct LostDisplayCase {
    const char* name;
    bool table_is_a_folder; // mudlex.dat cannot be read: the defaults, which 10 points miss
};

void PrintTo(const LostDisplayCase& c, std::ostream* os) {
    *os << c.name;
}

class LostDisplay : public WindowRun, public ::testing::WithParamInterface<LostDisplayCase> {};

TEST_P(LostDisplay, EndsTheRunAsAHangUpDoes) {
    const LostDisplayCase& c = GetParam();
    if (c.table_is_a_folder) {
        std::filesystem::create_directory(dir.path / "mudlex.dat");
    } else {
        write_bytes(dir.path / "mudlex.dat", kLowTable);
        replay.stored = kLowTable;
    }
    ASSERT_NO_FATAL_FAILURE(start({"--wav", "game.wav"}));
    // Speed class 3: the congratulations' falling letters hold each of their 11 steps 1.3 s,
    // long enough that a loaded machine's screenshots still find the window among them.
    ASSERT_NO_FATAL_FAILURE(to_game_end('1', c.table_is_a_folder ? '1' : '3'));

    replay.keep_presents = true;
    std::vector<dos::Screen> now_shown;
    if (c.table_is_a_folder) {
        now_shown.push_back(expected());
        ASSERT_NE(now_shown[0].row_cp437(12).find("You lost the game"), std::string::npos)
            << now_shown[0].text();
    } else {
        // The word's first letters falling: 14 s at speed class 3 with sound.
        for (const dos::Screen& s : played().presents) {
            if (s.row_cp437(15).find("CONGRAT LATIONS") != std::string::npos)
                now_shown.push_back(s);
        }
        ASSERT_FALSE(now_shown.empty());
    }
    ASSERT_TRUE(wait_for(now_shown, nullptr, 3 * kWaitMs));
    const std::string display = xvfb.display();
    xvfb.kill();

    EXPECT_EQ(mudlex.wait(kWaitMs), std::optional<int>(129));
    const std::string err = stderr_text();
    std::string trouble; // the score file's line
    if (c.table_is_a_folder) {
        trouble = err.substr(0, err.find('\n') + 1);
        EXPECT_EQ(trouble.rfind("mudlex: could not read mudlex.dat: ", 0), 0u) << err;
    }
    EXPECT_EQ(err, trouble + "mudlex: the display " + display + " was lost\n");

    // RIFF's size counts what follows its first 8 bytes; the data chunk's, the samples.
    const std::string wav = read_bytes(dir.path / "game.wav");
    ASSERT_GT(wav.size(), 44u);
    const auto le32 = [&wav](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | static_cast<unsigned char>(wav[at + static_cast<std::size_t>(i)]);
        return v;
    };
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(4), wav.size() - 8);
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(le32(40), wav.size() - 44);
    EXPECT_NE(wav.find_first_not_of('\0', 44), std::string::npos) << "the recording is silent";
    // The name entry met the end of input, which is no answer: nothing was stored.
    if (!c.table_is_a_folder) { EXPECT_EQ(read_bytes(dir.path / "mudlex.dat"), kLowTable); }
}

INSTANTIATE_TEST_SUITE_P(
    Window, LostDisplay,
    ::testing::Values(LostDisplayCase{"DuringTheCongratulations", false},
                      LostDisplayCase{"AfterALostGameWithAnUnreadableTable", true}),
    [](const ::testing::TestParamInfo<LostDisplayCase>& p) { return p.param.name; });

// A run recorded in the window and replayed in another: the replay shows the recorded screens
// at their pace, with the recorded table (the one on disk is neither read nor written), and ends
// with the recorded status.
TEST_F(WindowRun, ARunRecordedInTheWindowReplaysInTheWindow) {
    ASSERT_NO_FATAL_FAILURE(start({"--record", "run.mlx"}));
    press({ch('k')});
    press({ch('0'), kEnter});
    press({ch('1'), kEnter});
    ASSERT_TRUE(shows(expected())) << "the playfield";
    // The player looks a while at each screen, so that the replay holds it as long: at the
    // playfield, time for the viewer's keys to slow the replay down before it goes on.
    const auto look_a_while = [] { std::this_thread::sleep_for(std::chrono::milliseconds(800)); };
    look_a_while();
    press({kRight, kLeft});
    const dos::Screen lost = expected();
    ASSERT_NE(lost.row_cp437(12).find("You lost the game"), std::string::npos) << lost.text();
    ASSERT_TRUE(shows(lost));
    look_a_while();
    press({ch('k')});
    const dos::Screen scores = expected();
    ASSERT_TRUE(shows(scores)) << "the high-score screen";
    look_a_while();
    press({kEsc});
    const dos::Screen farewell = expected();
    ASSERT_TRUE(shows(farewell)) << "the farewell";
    ASSERT_TRUE(run_tool(xvfb.display(), {"xdotool", "key", "x"}));
    ASSERT_EQ(mudlex.wait(kWaitMs), std::optional<int>(1));
    ASSERT_TRUE(std::filesystem::exists(dir.path / "run.mlx")) << stderr_text();
    const std::string table = read_bytes(dir.path / "mudlex.dat");
    write_bytes(dir.path / "mudlex.dat", kLowTable); // another table: not the replay's

    Child replaying;
    ASSERT_TRUE(replaying.start(
        {kBinary, "--window", "--replay", "run.mlx"}, dir.path,
        {{"DISPLAY", xvfb.display()}, {"SDL_AUDIODRIVER", "dummy"}, {"WAYLAND_DISPLAY", ""}}));
    win.clear();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (win.empty() && std::chrono::steady_clock::now() < until) {
        auto found =
            run_tool(xvfb.display(), {"xdotool", "search", "--onlyvisible", "--name", "^MUDLEX$"});
        if (found && !found->empty()) win = found->substr(0, found->find('\n'));
        if (win.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(win.empty()) << "no window for the replay; stderr: " << stderr_text();
    // The replay shows each screen only as long as the recorded run held it: at a quarter of
    // the pace (the viewer's "-" twice, which the title then tells) it holds each four times as
    // long as the recording's look at it took, so a loaded machine's slow screenshots still
    // catch every screen. The farewell stays until a key, as at the end of the recorded run.
    ASSERT_TRUE(run_tool(xvfb.display(), {"xdotool", "key", "--window", win, "minus", "minus"}));
    const auto paced_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    std::string name;
    while (name != "MUDLEX - replay at x1/4" && std::chrono::steady_clock::now() < paced_until) {
        name = run_tool(xvfb.display(), {"xdotool", "getwindowname", win}).value_or("");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        if (name != "MUDLEX - replay at x1/4")
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(name, "MUDLEX - replay at x1/4") << "the viewer's keys did not slow the replay";
    const int replay_wait_ms = 4 * kWaitMs; // the waits' bound grows with the pace
    EXPECT_TRUE(wait_for({lost}, nullptr, replay_wait_ms)) << "the replay's lost game";
    EXPECT_TRUE(wait_for({scores}, nullptr, replay_wait_ms))
        << "the replay's high-score screen, with the recorded table";
    EXPECT_TRUE(wait_for({farewell}, nullptr, replay_wait_ms)) << "the replay's farewell";
    ASSERT_TRUE(run_tool(xvfb.display(), {"xdotool", "key", "x"}));
    EXPECT_EQ(replaying.wait(kWaitMs), std::optional<int>(1));
    EXPECT_EQ(stderr_text(), "");
    EXPECT_EQ(read_bytes(dir.path / "mudlex.dat"), kLowTable);
    EXPECT_NE(table, kLowTable);
}

// A recorded run whose display is lost in play ends as on a hang-up, and its recording says so:
// its exit line holds 129, and its replay (here drawn into a GIF, no display being left) says
// how the recorded run was ended.
TEST_F(WindowRun, ARunRecordedInTheWindowThatLosesItsDisplayRecordsItsStatus) {
    ASSERT_NO_FATAL_FAILURE(start({"--record", "run.mlx"}));
    press({ch('k')});
    press({ch('0'), kEnter});
    press({ch('1'), kEnter});
    ASSERT_TRUE(shows(expected())) << "the playfield";
    xvfb.kill();
    ASSERT_EQ(mudlex.wait(kWaitMs), std::optional<int>(129));
    const std::string text = read_bytes(dir.path / "run.mlx");
    ASSERT_GT(text.size(), 10u) << stderr_text();
    EXPECT_EQ(text.substr(text.size() - 10), " exit 129\n") << text;
    EXPECT_NE(text.find(" end\n"), std::string::npos) << text;

    Child replaying;
    ASSERT_TRUE(
        replaying.start({kBinary, "--replay", "run.mlx", "--export", "run.gif"}, dir.path, {}));
    EXPECT_EQ(replaying.wait(kWaitMs), std::optional<int>(0));
    EXPECT_EQ(stderr_text(), "mudlex: run.mlx: the recorded run was ended by signal 1 (SIGHUP: a "
                             "hang-up, its terminal or window closed, or its display lost), "
                             "status 129\n");
}

// ---------------------------------------------------------------- no display

struct NoDisplay {
    const char* name;
    std::string display; // "" unset
    std::string said;    // in the message
};

// A display number no server listens on, held for the test: its lock file, made the way an X
// server makes one (our PID in it), keeps an X server started meanwhile by another test (the
// suite runs side by side) from taking the number. Gone with the test.
class FreeDisplay {
  public:
    FreeDisplay() {
        for (int n = 600 + ::getpid() % 300; n < 1000 && name_.empty(); ++n) {
            std::error_code ec;
            const std::string num = std::to_string(n);
            if (std::filesystem::exists("/tmp/.X11-unix/X" + num, ec)) continue;
            const std::string lock = "/tmp/.X" + num + "-lock";
            int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
            if (fd < 0) continue;
            char pid[16];
            int len = std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(::getpid()));
            bool wrote = ::write(fd, pid, static_cast<std::size_t>(len)) == len;
            ::close(fd);
            if (!wrote) {
                ::unlink(lock.c_str());
                continue;
            }
            lock_ = lock;
            name_ = ":" + num;
        }
    }
    ~FreeDisplay() {
        if (!lock_.empty()) ::unlink(lock_.c_str());
    }
    FreeDisplay(const FreeDisplay&) = delete;
    FreeDisplay& operator=(const FreeDisplay&) = delete;
    const std::string& name() const { return name_; }

  private:
    std::string name_, lock_;
};

TEST(WindowWithoutDisplay, FailsWithStatus2AndNamesTheDisplay) {
    const FreeDisplay free;
    ASSERT_FALSE(free.name().empty()) << "no display number to hold";
    const std::string nobody = free.name();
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
