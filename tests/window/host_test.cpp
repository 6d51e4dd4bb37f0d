// The window host itself, in this process, on an Xvfb of its own: keys that reach it in each of
// the ways its key wait may find them are taken, in order, none left waiting for more input.
// SDL's video stays up to the end of the process, so all of it is one test (ctest runs each
// test in a process of its own).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dos/keys.h"
#include "dos/screen.h"
#include "window/window_host.h"
#include "x_session.h"

// Last: Xlib's macros (None, Shift...) would clash with the names above.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

using window_test::installed;
using window_test::run_tool;
using window_test::Xvfb;

// The SDL window the host opened (the only one), and its X display and window.
struct XWindow {
    Display* display = nullptr;
    ::Window window = 0;
};
std::optional<XWindow> host_window() {
    for (Uint32 id = 0; id < 16; ++id) {
        SDL_Window* w = SDL_GetWindowFromID(id);
        if (w == nullptr) continue;
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(w, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
            return std::nullopt;
        return XWindow{info.info.x11.display, info.info.x11.window};
    }
    return std::nullopt;
}

// The next `n` codes the host gives, each wait with a deadline well ahead: a key left waiting
// ends its wait empty at the deadline.
std::vector<int> next_codes(window::WindowHost& host, int n) {
    std::vector<int> codes;
    for (int i = 0; i < n; ++i) {
        const auto code = host.wait_key(host.now() + 10'000);
        codes.push_back(code ? *code : -1);
    }
    return codes;
}

TEST(WindowHostOnXvfb, TakesEachKeyWhereverItWaitsWithoutWaitingForMore) {
    if (!installed("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
    ASSERT_TRUE(installed("xdotool")) << "xdotool is not installed (scripts/setup installs it)";
    Xvfb xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.start("1280x1024x24", error)) << error;
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    window::WindowHost host;
    ASSERT_TRUE(host.open(error)) << error;
    dos::Screen screen;
    screen.cursor_start = 0x20; // nothing blinks: the wait wakes for input alone
    host.present(screen);
    const std::optional<XWindow> xw = host_window();
    ASSERT_TRUE(xw) << "the host's window is no X11 window";

    // A key already read from the display's connection into Xlib's queue (as a reply waited
    // for while drawing reads what came before it): nothing more comes on the connection.
    XEvent press{};
    press.xkey.type = KeyPress;
    press.xkey.display = xw->display;
    press.xkey.window = xw->window;
    press.xkey.root = DefaultRootWindow(xw->display);
    press.xkey.keycode = XKeysymToKeycode(xw->display, XK_Right);
    press.xkey.same_screen = True;
    XPutBackEvent(xw->display, &press);
    EXPECT_EQ(next_codes(host, 2), (std::vector<int>{0, dos::scan::kRight}));

    // Keys typed ahead in one burst, plain and extended: every code, in order.
    ASSERT_TRUE(run_tool(xvfb.display(), {"xdotool", "key", "--delay", "0", "a", "Up", "b"}));
    EXPECT_EQ(next_codes(host, 4), (std::vector<int>{'a', 0, dos::scan::kUp, 'b'}));

    // A key come before a wait whose deadline has passed (a look for a key between two frames
    // of an animation) is taken by that wait, and its second code at once.
    ASSERT_TRUE(run_tool(xvfb.display(), {"xdotool", "key", "Left"}));
    std::optional<std::uint8_t> first;
    for (int look = 0; look < 1000 && !first; ++look) {
        first = host.wait_key(host.now());
        if (!first) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(first, std::optional<std::uint8_t>(0));
    EXPECT_EQ(host.wait_key(host.now()), std::optional<std::uint8_t>(dos::scan::kLeft));
}

} // namespace
