// The window benchmark's floor: an SDL window of the size the game's window opens at, which
// draws a screen of 40 x 25 cells once and then, for each arrow key, draws two cells again (the
// cell left and the cell stepped on, each a solid block of the window's pixels) and sends just
// them to the display. The least a window that shows a move can do: bench/window_bench.py
// measures its CPU a move beside the game's. It sleeps in the display's connection between
// events, as the game's window does (SDL_WaitEvent would wake every few milliseconds). `--cga`
// sizes it as the game's colour-card look.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <cstdint>
#include <cstring>

#include "pixel/display.h"
#include "pixel/render.h"
#include "window/layout.h"

int main(int argc, char** argv) {
    const pixel::Look look =
        argc > 1 && std::strcmp(argv[1], "--cga") == 0 ? pixel::Look::Cga : pixel::Look::Vga;
    // The game's window draws into the window's own surface, not through a GL renderer.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {};
    const pixel::Size size =
        window::initial_size(usable.w, usable.h, dos::kRows * pixel::cell_size(look).h);
    SDL_Window* window = SDL_CreateWindow("peer", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          size.w, size.h, SDL_WINDOW_RESIZABLE);
    if (window == nullptr) return 1;
    SDL_RaiseWindow(window); // and the keyboard with it, as the game's window takes it
    const pixel::Rect dest = pixel::display_rect(size.w, size.h);
    const int cell_w = dest.w / 40, cell_h = dest.h / dos::kRows;
    // Two cells at column `x` and the next one of row 12, in `colour` and its neighbour's.
    const auto two_cells = [&](SDL_Surface* s, int x, std::uint32_t a, std::uint32_t b) {
        SDL_Rect cells[2] = {{dest.x + x * cell_w, dest.y + 11 * cell_h, cell_w, cell_h},
                             {dest.x + (x + 1) * cell_w, dest.y + 11 * cell_h, cell_w, cell_h}};
        SDL_FillRect(s, &cells[0], a);
        SDL_FillRect(s, &cells[1], b);
        SDL_UpdateWindowSurfaceRects(window, cells, 2);
    };
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return 1;
    const int fd = ConnectionNumber(info.info.x11.display);
    const auto next_event = [&](SDL_Event& event) {
        while (SDL_PollEvent(&event) == 0) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, -1);
        }
        return true;
    };
    int x = 0, dir = 1;
    bool drawn = false;
    SDL_Event event;
    while (next_event(event)) {
        if (event.type == SDL_QUIT) break;
        SDL_Surface* s = SDL_GetWindowSurface(window);
        if (s == nullptr) continue;
        const std::uint32_t blue = SDL_MapRGB(s->format, 0, 0, 170);
        const std::uint32_t yellow = SDL_MapRGB(s->format, 255, 255, 85);
        if (!drawn ||
            (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED)) {
            SDL_FillRect(s, nullptr, blue);
            SDL_UpdateWindowSurface(window);
            drawn = true;
        }
        if (event.type != SDL_KEYDOWN) continue;
        const SDL_Keycode k = event.key.keysym.sym;
        if (k != SDLK_LEFT && k != SDLK_RIGHT && k != SDLK_UP && k != SDLK_DOWN) continue;
        if (x + dir < 0 || x + dir > 38) dir = -dir;
        x += dir;
        two_cells(s, x, dir > 0 ? blue : yellow, dir > 0 ? yellow : blue);
    }
    SDL_Quit();
    return 0;
}
