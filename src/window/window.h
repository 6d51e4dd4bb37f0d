// The window front end as the program sees it: a host with a way to end, made by the SDL module
// (mudlex-sdl.so) through two entry points looked up with dlsym, so that only a run with
// --window ever maps SDL's video.
#pragma once

#include <string>

#include "dos/host.h"
#include "dos/screen.h"

namespace window {

// A window titled "MUDLEX" that shows the screen model as the PC's colour card did and takes
// the keyboard's keys as the PC gave them. Its speaker() plays nothing: sound goes its own way.
class Window : public dos::Host {
  public:
    // Shows `last`, the program's last screen, until a key is pressed or the window is closed,
    // as DOS left it on the monitor; at once when input has ended already. Then the window
    // goes.
    virtual void finish(const dos::Screen& last) = 0;

    // 128 plus the signal that asked the program to end (Ctrl-C, SIGTERM, SIGHUP); 129, as for
    // a hang-up, when the window was closed or the display lost before the game had ended;
    // otherwise 0. Each of these ends the input, and the game runs out at once.
    virtual int quit_signal() const = 0;

    // "the display :0 was lost" when the connection to the display broke; empty otherwise.
    virtual std::string lost_display() const = 0;
};

// How the window shows the PC's screen.
struct WindowOptions {
    bool cga = false; // the colour card's 8x8 look instead of the VGA's 9x16 one
};

// Opens the window. Null, with the reason in `*error`, when there is no display to open it on
// (SDL's offscreen and dummy drivers are no display) or SDL cannot make it.
using WindowCreate = Window* (*)(const WindowOptions& options, std::string* error);
// Closes and deletes what WindowCreate made.
using WindowDestroy = void (*)(Window* window);

inline constexpr const char* kWindowCreate = "mudlex_sdl_window_create";
inline constexpr const char* kWindowDestroy = "mudlex_sdl_window_destroy";

} // namespace window
