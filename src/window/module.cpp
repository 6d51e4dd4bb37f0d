// The window's entry points in the SDL module: the program looks them up with dlsym, so that
// SDL's video is mapped only by a run with --window.
#include <memory>
#include <string>

#include "window/window.h"
#include "window/window_host.h"

extern "C" {

__attribute__((visibility("default"))) window::Window*
mudlex_sdl_window_create(const window::WindowOptions& options, std::string* error) {
    auto host =
        std::make_unique<window::WindowHost>(options.cga ? pixel::Look::Cga : pixel::Look::Vga);
    std::string reason;
    if (!host->open(reason)) {
        if (error != nullptr) *error = reason;
        return nullptr;
    }
    return host.release();
}

__attribute__((visibility("default"))) void mudlex_sdl_window_destroy(window::Window* window) {
    std::unique_ptr<window::Window> owned(window); // closes the window
}

} // extern "C"
