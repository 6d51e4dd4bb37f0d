// The window host on SDL2 video. Each present renders the screen model into an indexed frame
// and sends only the window rectangles whose pixels changed; the key wait sleeps in
// SDL_WaitEventTimeout until an event, the caller's deadline or the next blink of something on
// the screen, so a still screen costs no wake-ups at all. Quit signals are taken by a thread of
// their own, which wakes the wait with an SDL event.
#include "window/window_host.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "dos/font8x8.h"
#include "pixel/palette.h"
#include "pixel/render.h"
#include "window/keymap.h"
#include "window/layout.h"
#include "window/scaler.h"

namespace window {

namespace {

constexpr const char* kTitle = "MUDLEX";
constexpr int kMinWidth = 320, kMinHeight = 240;

dos::Millis monotonic_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// What to say when SDL finds no display: name the one it could not open, or say that none is
// set.
std::string no_display(const char* why) {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    std::string message;
    if ((x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0')) {
        message = "--window needs a display, and DISPLAY is not set";
    } else if (x11 != nullptr && *x11 != '\0') {
        message = std::string("--window cannot open the display DISPLAY=") + x11;
    } else {
        message = std::string("--window cannot open the display WAYLAND_DISPLAY=") + wayland;
    }
    if (why != nullptr && *why != '\0') message += std::string(" (") + why + ")";
    return message;
}

// Display libraries that probe for a display that is not there complain on standard error
// (Wayland's without XDG_RUNTIME_DIR, say); SDL's own error says enough, so their lines go
// nowhere while the video subsystem starts.
class QuietStderr {
  public:
    QuietStderr() : saved_(::dup(STDERR_FILENO)) {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
        if (null >= 0) ::close(null);
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    int saved_;
};

// The smiley in yellow on blue, each font pixel 4 x 4, for the window's icon.
void set_icon(SDL_Window* window) {
    constexpr int kScale = 4, kSize = 8 * kScale;
    SDL_Surface* icon =
        SDL_CreateRGBSurfaceWithFormat(0, kSize, kSize, 32, SDL_PIXELFORMAT_ARGB8888);
    if (icon == nullptr) return;
    const auto font = dos::font8x8_full();
    const pixel::Rgb ink = pixel::kPalette[14], paper = pixel::kPalette[1];
    const std::uint32_t on = SDL_MapRGB(icon->format, ink.r, ink.g, ink.b);
    const std::uint32_t off = SDL_MapRGB(icon->format, paper.r, paper.g, paper.b);
    SDL_LockSurface(icon);
    for (int y = 0; y < kSize; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(icon->pixels) +
                                                     y * icon->pitch);
        const std::uint8_t bits = font[2 * 8 + static_cast<std::size_t>(y / kScale)];
        for (int x = 0; x < kSize; ++x) row[x] = (bits << (x / kScale) & 0x80) != 0 ? on : off;
    }
    SDL_UnlockSurface(icon);
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

} // namespace

// ---- state --------------------------------------------------------------------------------

struct WindowHost::State {
    // SDL
    SDL_Window* window = nullptr;
    bool video = false;             // SDL's video subsystem was started here
    SDL_Surface* staging = nullptr; // 32-bit pixels, when the window's own are not
    std::uint32_t wake_event = 0;   // an SDL event type of our own, sent by the signal thread

    // signals
    sigset_t signals{};                // the quit signals, blocked in every thread
    sigset_t old_mask{};               // the creating thread's mask before
    bool masked = false;               // `signals` are blocked
    std::thread signal_thread;         // sigwait()s for them
    std::atomic<int> quit_signal{0};   // the signal that asked us to end
    std::atomic<bool> stopping{false}; // the signal thread is being stopped

    // picture
    dos::Screen screen;       // the last screen presented
    bool have_screen = false; // a screen has been presented
    bool dirty = false;       // the screen changed since it was last drawn
    Blinkers shown_blinkers;  // what blinks on `screen`
    pixel::Frame shown, next; // what the window shows; the frame being made
    pixel::Phases drawn_phases;
    pixel::Look look = pixel::kDefaultLook; // how the screen is drawn
    bool full_redraw = true;        // the whole window must be drawn (new, exposed, resized)
    SDL_Surface* surface = nullptr; // the window surface last drawn into
    Scaler scaler;
    std::array<std::uint32_t, 16> colours{}; // the palette in the drawing surface's format
    std::uint32_t black = 0;
    dos::Millis start = 0; // when the display started: the blinks count from here
    bool fullscreen = false;
    bool visible = false; // shown with the first screen, so that an error before it shows none

    // keys
    KeyTranslator keys;
    std::deque<std::uint8_t> queue; // codes of events handled, not yet taken
    bool closed = false;            // the window was closed: input has ended

    bool open(std::string& error);
    void start_signal_thread();
    void stop_signal_thread();
    void handle(const SDL_Event& event);
    void close_window();
    void hide_window();
    void toggle_fullscreen();
    void refresh();
    bool input_over() const { return closed || quit_signal.load() != 0; }
    ~State();
};

bool WindowHost::State::open(std::string& error) {
    // Signals are blocked before SDL starts any thread, so that they all inherit the mask and
    // only the signal thread ever takes one.
    sigemptyset(&signals);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, sig);
    masked = pthread_sigmask(SIG_BLOCK, &signals, &old_mask) == 0;

    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The window's own framebuffer (shared memory on X11), never an OpenGL context: the
    // picture is 16 colours of nearest-neighbour pixels, and GL would only cost start-up time.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    int started = 0;
    {
        QuietStderr quiet;
        started = SDL_InitSubSystem(SDL_INIT_VIDEO);
    }
    if (started != 0) {
        error = no_display(SDL_GetError());
        return false;
    }
    video = true;
    // Without a display SDL falls back to drivers that show nothing.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || SDL_strcmp(driver, "offscreen") == 0 ||
        SDL_strcmp(driver, "dummy") == 0) {
        error = no_display(nullptr);
        return false;
    }

    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {};
    const pixel::Size size = initial_size(usable.w, usable.h);
    window = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w,
                              size.h, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    if (window == nullptr) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        return false;
    }
    SDL_SetWindowMinimumSize(window, kMinWidth, kMinHeight);
    set_icon(window);
    SDL_StartTextInput();
    wake_event = SDL_RegisterEvents(1);
    start = monotonic_ms();
    start_signal_thread();
    return true;
}

WindowHost::State::~State() {
    stop_signal_thread();
    if (staging != nullptr) SDL_FreeSurface(staging);
    hide_window();
    if (video && window == nullptr) SDL_QuitSubSystem(SDL_INIT_VIDEO); // no window was made
    if (masked) pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
}

// ---- signals ------------------------------------------------------------------------------

void WindowHost::State::start_signal_thread() {
    if (!masked) return;
    signal_thread = std::thread([this] {
        for (;;) {
            int sig = 0;
            if (sigwait(&signals, &sig) != 0) continue;
            if (stopping.load()) return;
            quit_signal.store(sig);
            if (wake_event != static_cast<std::uint32_t>(-1)) {
                SDL_Event wake{};
                wake.type = wake_event;
                SDL_PushEvent(&wake); // safe from any thread; wakes the key wait
            }
        }
    });
}

void WindowHost::State::stop_signal_thread() {
    if (!signal_thread.joinable()) return;
    stopping.store(true);
    pthread_kill(signal_thread.native_handle(), SIGHUP); // taken by its sigwait, as it is blocked
    signal_thread.join();
}

// ---- events -------------------------------------------------------------------------------

void WindowHost::State::handle(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT:
        close_window();
        break;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            close_window();
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
            full_redraw = true;
            break;
        default:
            break;
        }
        break;
    case SDL_KEYDOWN: {
        const KeyAction action = keys.key_down(event.key.keysym.sym, event.key.keysym.mod);
        if (action.toggle_fullscreen && event.key.repeat == 0) toggle_fullscreen();
        for (int i = 0; i < action.count; ++i)
            queue.push_back(action.codes[static_cast<std::size_t>(i)]);
        break;
    }
    case SDL_TEXTINPUT:
        for (std::uint8_t code : keys.text(event.text.text)) queue.push_back(code);
        break;
    default:
        break; // the signal thread's wake-up, the mouse, and the rest
    }
}

// Input ends; the window itself goes with finish(), which comes at once, as the game runs out.
void WindowHost::State::close_window() {
    closed = true;
    queue.clear();
}

// The window is hidden, never destroyed, and SDL's video is left to the end of the process.
// SDL wakes its own event wait with messages to the window sent through a second display
// connection; one may still be on its way when the window goes, and on a destroyed window it
// would be an X error, which Xlib answers by ending the program.
void WindowHost::State::hide_window() {
    closed = true;
    if (window != nullptr && visible) SDL_HideWindow(window);
    visible = false;
}

void WindowHost::State::toggle_fullscreen() {
    fullscreen = !fullscreen;
    if (SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
        fullscreen = !fullscreen;
    full_redraw = true;
}

// ---- drawing ------------------------------------------------------------------------------

void WindowHost::State::refresh() {
    if (closed || !have_screen) return;
    if (!visible) {
        SDL_ShowWindow(window);
        SDL_RaiseWindow(window); // and the keyboard with it
        visible = true;
    }
    const pixel::Phases phases = pixel::phases_at(monotonic_ms() - start, look);
    if (!dirty && !full_redraw && phases == drawn_phases) return;

    SDL_Surface* target = SDL_GetWindowSurface(window);
    if (target == nullptr) return;
    if (target != surface) full_redraw = true; // a new surface after a resize
    surface = target;

    pixel::render(screen, phases, next, look);
    dirty = false;
    drawn_phases = phases;

    const int w = surface->w, h = surface->h;
    const pixel::Rect dest = fullscreen ? fullscreen_rect(w, h) : pixel::display_rect(w, h);
    if (!scaler.fits(w, h, dest, next.width, next.height)) {
        scaler.set_layout(w, h, dest, next.width, next.height);
        full_redraw = true;
    }

    // Draw straight into a 32-bit window surface, otherwise into one of our own and convert.
    SDL_Surface* canvas = surface;
    if (surface->format->BytesPerPixel != 4) {
        if (staging == nullptr || staging->w != w || staging->h != h) {
            if (staging != nullptr) SDL_FreeSurface(staging);
            staging = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_XRGB8888);
            if (staging == nullptr) return;
            full_redraw = true;
        }
        canvas = staging;
    }
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const pixel::Rgb c = pixel::kPalette[i];
        colours[i] = SDL_MapRGB(canvas->format, c.r, c.g, c.b);
    }
    black = SDL_MapRGB(canvas->format, 0, 0, 0);

    std::vector<SDL_Rect> rects;
    if (SDL_MUSTLOCK(canvas)) SDL_LockSurface(canvas);
    auto* pixels = static_cast<std::uint32_t*>(canvas->pixels);
    const int pitch = canvas->pitch / 4;
    if (full_redraw) {
        scaler.draw_all(next, colours, black, pixels, pitch);
        rects.push_back({0, 0, w, h});
    } else {
        for (const FrameBox& box : changed_boxes(shown, next)) {
            const pixel::Rect r = scaler.draw(next, box, colours, pixels, pitch);
            if (r.w > 0 && r.h > 0) rects.push_back({r.x, r.y, r.w, r.h});
        }
    }
    if (SDL_MUSTLOCK(canvas)) SDL_UnlockSurface(canvas);
    if (canvas != surface) {
        for (SDL_Rect r : rects) {
            SDL_Rect to = r;
            SDL_BlitSurface(canvas, &r, surface, &to);
        }
    }
    if (!rects.empty())
        SDL_UpdateWindowSurfaceRects(window, rects.data(), static_cast<int>(rects.size()));
    std::swap(shown, next);
    full_redraw = false;
}

// ---- WindowHost ---------------------------------------------------------------------------

WindowHost::WindowHost() : s_(std::make_unique<State>()) {}

WindowHost::~WindowHost() = default;

bool WindowHost::open(std::string& error) {
    return s_->open(error);
}

void WindowHost::present(const dos::Screen& screen) {
    State& s = *s_;
    if (!s.have_screen || !(screen == s.screen)) {
        s.screen = screen;
        s.have_screen = true;
        s.dirty = true;
        s.shown_blinkers = blinkers(screen);
    }
    s.refresh();
}

std::optional<std::uint8_t> WindowHost::wait_key(std::optional<dos::Millis> deadline) {
    State& s = *s_;
    for (;;) {
        if (!s.queue.empty()) {
            const std::uint8_t code = s.queue.front();
            s.queue.pop_front();
            return code;
        }
        if (s.input_over()) return std::nullopt;
        SDL_Event event;
        if (SDL_PollEvent(&event) != 0) {
            s.handle(event);
            continue;
        }
        s.refresh();
        const dos::Millis t = monotonic_ms();
        if (deadline && t >= *deadline) return std::nullopt;
        dos::Millis timeout = -1; // no deadline and nothing blinks: sleep until an event
        if (deadline) timeout = *deadline - t;
        if (auto change = next_phase_change(t - s.start, s.shown_blinkers, s.look)) {
            const dos::Millis until = *change - (t - s.start);
            timeout = timeout < 0 ? until : std::min(timeout, until);
        }
        const int wait =
            timeout < 0 ? -1 : static_cast<int>(std::clamp<dos::Millis>(timeout, 1, INT_MAX));
        if (SDL_WaitEventTimeout(&event, wait) != 0) s.handle(event);
    }
}

void WindowHost::finish(const dos::Screen& last) {
    State& s = *s_;
    present(last);
    if (!s.input_over()) {
        // Keys typed before the last screen came do not take it away at once.
        s.queue.clear();
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_KEYDOWN, SDL_TEXTINPUT);
        wait_key(std::nullopt);
    }
    s.hide_window();
}

int WindowHost::quit_signal() const {
    const int sig = s_->quit_signal.load();
    return sig == 0 ? 0 : 128 + sig;
}

dos::Millis WindowHost::now() {
    return monotonic_ms();
}

std::int64_t WindowHost::time_seconds() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

} // namespace window
