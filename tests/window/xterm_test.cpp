// The terminal front end in the real xterm under Xvfb: the start-up's question finds that
// xterm honours double-width lines, and the options screen is then drawn on them, each cell one
// wide glyph; with --cells pairs each cell is two columns, the second blank after a letter.
// Read from the screenshot: whether the second column of a letter's cell has ink.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "x_session.h"

namespace {

using window_test::Child;
using window_test::installed;
using window_test::run_tool;
using window_test::screenshot;
using window_test::Shot;
using window_test::Xvfb;

const std::string kBinary = MUDLEX_BINARY;
constexpr int kWaitMs = 20000;
constexpr int kBorder = 2; // xterm's inner border, in pixels

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        std::string templ =
            (std::filesystem::temp_directory_path() / "mudlex-xterm-XXXXXX").string();
        if (mkdtemp(templ.data()) != nullptr) path = templ;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

// The program's path by PATH, as a shell finds it.
std::string in_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t at = 0; at <= dirs.size();) {
        std::size_t end = dirs.find(':', at);
        if (end == std::string::npos) end = dirs.size();
        std::filesystem::path candidate =
            std::filesystem::path(dirs.substr(at, end - at)) / program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
        at = end + 1;
    }
    return program;
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The pixels brighter than the black background in the cell (col, row) of an 80x25 xterm.
int ink(const Shot& s, int col, int row) {
    int cw = (s.width - 2 * kBorder) / 80, ch = (s.height - 2 * kBorder) / 25;
    int n = 0;
    for (int y = kBorder + row * ch; y < kBorder + (row + 1) * ch && y < s.height; ++y) {
        for (int x = kBorder + col * cw; x < kBorder + (col + 1) * cw && x < s.width; ++x) {
            std::uint32_t p = s.at(x, y);
            if (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) > 3 * 0x40) ++n;
        }
    }
    return n;
}

TEST(Xterm, TheQuestionFindsWideLinesAndTheOptionChoosesEitherWay) {
    if (!installed("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
    if (!installed("xterm")) GTEST_SKIP() << "xterm is not installed (scripts/setup installs it)";
    ASSERT_TRUE(installed("xdotool")) << "xdotool is not installed (scripts/setup installs it)";
    ASSERT_TRUE(installed("import")) << "ImageMagick is not installed (scripts/setup installs it)";
    struct Case {
        const char* cells;
        bool wide;
    };
    for (const Case& c : {Case{"auto", true}, Case{"pairs", false}}) {
        Xvfb xvfb;
        std::string error;
        ASSERT_TRUE(xvfb.start("1024x768x24", error)) << error;
        TempDir dir;
        Child xterm;
        ASSERT_TRUE(xterm.start(
            {in_path("xterm"), "-geometry", "80x25+0+0", "-fa", "DejaVu Sans Mono", "-fs", "12",
             "-bg", "black", "-fg", "grey", "-e", kBinary, "--seed", "9", "--cells", c.cells},
            dir.path, {{"DISPLAY", xvfb.display()}, {"SDL_AUDIODRIVER", "dummy"}}))
            << c.cells;
        std::string win;
        std::optional<Shot> shot;
        // The OPTIONS heading stands on row 2 from the 40-column screen's 17th cell: terminal
        // column 32 either way, its second column 33.
        auto wait_for = [&](auto ok) {
            auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
            while (std::chrono::steady_clock::now() < until) {
                if (win.empty()) {
                    auto found = run_tool(
                        xvfb.display(), {"xdotool", "search", "--onlyvisible", "--class", "xterm"});
                    if (found && !found->empty()) win = found->substr(0, found->find('\n'));
                }
                if (!win.empty()) {
                    shot = screenshot(xvfb.display(), win);
                    if (shot && shot->width > 80 && ok(*shot)) return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            return false;
        };
        // The title's prompt on row 24, then a key for the options.
        ASSERT_TRUE(wait_for([](const Shot& s) { return ink(s, 30, 23) > 0; }))
            << c.cells << ": no title screen; window " << win << ", shot "
            << (shot ? std::to_string(shot->width) + "x" + std::to_string(shot->height) : "none")
            << "; xterm's stderr: " << read_text(dir.path / "stderr.txt");
        // xterm takes no keys sent to a window, only typed ones: into the focused window.
        ASSERT_TRUE(run_tool(xvfb.display(), {"xdotool", "windowfocus", "--sync", win}));
        ASSERT_TRUE(run_tool(xvfb.display(), {"xdotool", "type", "x"}));
        ASSERT_TRUE(wait_for([](const Shot& s) {
            return ink(s, 32, 1) > 0 && ink(s, 30, 23) == 0;
        })) << c.cells
            << ": no options screen";
        // O P T I O N S: every letter's second column has ink on wide lines, none as pairs.
        for (int letter = 0; letter < 7; ++letter) {
            int first = 32 + 2 * letter;
            EXPECT_GT(ink(*shot, first, 1), 0) << c.cells << " letter " << letter;
            if (c.wide)
                EXPECT_GT(ink(*shot, first + 1, 1), 0) << c.cells << " letter " << letter;
            else
                EXPECT_EQ(ink(*shot, first + 1, 1), 0) << c.cells << " letter " << letter;
        }
        xterm.signal(SIGTERM);
        xterm.wait(5000);
    }
}

// Pixels darker than a white background in the rectangle (x0, y0) to (x1, y1), exclusive.
int dark(const Shot& s, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(y1, s.height); ++y)
        for (int x = std::max(0, x0); x < std::min(x1, s.width); ++x) {
            std::uint32_t p = s.at(x, y);
            if (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 0x80) ++n;
        }
    return n;
}

// xterm made larger during play, the 40-column field on double-width lines, then Esc: the
// farewell on the main screen, cleared at its new size: nothing of what the shell showed before
// the game above it (the old spot), nothing beside it (no border left in the field's black).
TEST(Xterm, TheFarewellAfterAResizeStandsAloneOnTheClearedScreen) {
    if (!installed("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
    if (!installed("xterm")) GTEST_SKIP() << "xterm is not installed (scripts/setup installs it)";
    ASSERT_TRUE(installed("xdotool")) << "xdotool is not installed (scripts/setup installs it)";
    ASSERT_TRUE(installed("import")) << "ImageMagick is not installed (scripts/setup installs it)";
    Xvfb xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.start("1280x900x24", error)) << error;
    TempDir dir;
    Child xterm;
    const std::string line = "echo '$ what the shell showed before'; " + kBinary +
                             " --seed 9 --cells wide; echo status $? > status";
    ASSERT_TRUE(
        xterm.start({in_path("xterm"), "-geometry", "80x25+0+0", "-fa", "DejaVu Sans Mono", "-fs",
                     "12", "-bg", "white", "-fg", "black", "-hold", "-e", "sh", "-c", line},
                    dir.path, {{"DISPLAY", xvfb.display()}, {"SDL_AUDIODRIVER", "dummy"}}));
    std::string win;
    std::optional<Shot> shot;
    auto wait_for = [&](auto ok) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (std::chrono::steady_clock::now() < until) {
            if (win.empty()) {
                auto found = run_tool(xvfb.display(),
                                      {"xdotool", "search", "--onlyvisible", "--class", "xterm"});
                if (found && !found->empty()) win = found->substr(0, found->find('\n'));
            }
            if (!win.empty()) {
                shot = screenshot(xvfb.display(), win);
                if (shot && shot->width > 80 && ok(*shot)) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    };
    // The cell (col, row) of a terminal of `cols` x `rows` in the window's picture.
    struct Grid {
        int cols, rows;
        int dark_in(const Shot& s, int col0, int row0, int col1, int row1) const {
            int cw = (s.width - 2 * kBorder) / cols, ch = (s.height - 2 * kBorder) / rows;
            return dark(s, kBorder + col0 * cw, kBorder + row0 * ch, kBorder + col1 * cw,
                        kBorder + row1 * ch);
        }
    };
    const Grid small{80, 25}, large{110, 36};
    // The title's black screen fills the window.
    ASSERT_TRUE(wait_for([&](const Shot& s) { return small.dark_in(s, 0, 0, 80, 25) > 0; }))
        << "no title; xterm's stderr: " << read_text(dir.path / "stderr.txt");
    ASSERT_TRUE(run_tool(xvfb.display(), {"xdotool", "windowfocus", "--sync", win}));
    ASSERT_TRUE(run_tool(xvfb.display(), {"xdotool", "type", "x"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(run_tool(xvfb.display(), {"xdotool", "type", "0\r0\r"}));
    ASSERT_TRUE(
        run_tool(xvfb.display(), {"xdotool", "windowsize", "--usehints", win, "110", "36"}));
    // The PC screen centred: rows 5 to 29 and columns 15 to 94 black, the margins white.
    ASSERT_TRUE(wait_for([&](const Shot& s) {
        return s.width > 1000 && large.dark_in(s, 0, 0, 110, 5) == 0 &&
               large.dark_in(s, 16, 28, 93, 29) > 0;
    })) << "not redrawn at 110x36";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(run_tool(xvfb.display(), {"xdotool", "key", "Escape"}));
    ASSERT_TRUE(
        wait_for([&](const Shot&) { return std::filesystem::exists(dir.path / "status"); }));
    // The farewell's first line on row 15, its last on row 22; the status line of the shell on
    // row 23; nothing anywhere else, the border beyond the last column included.
    ASSERT_TRUE(wait_for([&](const Shot& s) { return large.dark_in(s, 4, 14, 64, 15) > 0; }))
        << "no farewell on row 15";
    EXPECT_EQ(large.dark_in(*shot, 0, 0, 110, 14), 0) << "something above the farewell";
    EXPECT_EQ(large.dark_in(*shot, 80, 14, 110, 36), 0) << "something beside the farewell";
    EXPECT_EQ(large.dark_in(*shot, 0, 24, 110, 36), 0) << "something below the farewell";
    int cw = (shot->width - 2 * kBorder) / 110;
    EXPECT_EQ(dark(*shot, kBorder + 110 * cw, 0, shot->width, shot->height), 0)
        << "a bar at the right";
    xterm.signal(SIGTERM);
    xterm.wait(5000);
}

} // namespace
