// The window host on SDL2 video. Each present draws again only the cells of the indexed frame
// that changed (by the screen's marks, the blinks and the cursor), and sends only the window
// rectangles that show them; the key wait sleeps in
// the display's connection (or in SDL_WaitEventTimeout) until an event, the caller's deadline or
// the next blink of something on the screen, so a still screen costs no wake-ups at all. Quit
// signals are taken by a thread of their own, which wakes the wait through a pipe. A display
// that goes away ends the input as a hang-up does, with no word from Xlib.
#include "window/window_host.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>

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
#include <type_traits>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include "dos/console.h"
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

// ---- Xlib ---------------------------------------------------------------------------------

// The few Xlib calls the host makes itself, looked up in the Xlib that SDL loaded (none when
// SDL runs on another video driver), so that the module needs no Xlib of its own.
struct Xlib {
    int (*(*set_io_error_handler)(int (*)(Display*)))(Display*) = nullptr;
    void (*set_io_error_exit_handler)(Display*, void (*)(Display*, void*), void*) = nullptr;
    Atom (*intern_atom)(Display*, const char*, Bool) = nullptr;
    ::Window (*default_root_window)(Display*) = nullptr;
    int (*get_window_property)(Display*, ::Window, Atom, long, long, Bool, Atom, Atom*, int*,
                               unsigned long*, unsigned long*, unsigned char**) = nullptr;
    int (*free)(void*) = nullptr;
    int (*sync)(Display*, Bool) = nullptr;
    int (*events_queued)(Display*, int) = nullptr;

    // False when SDL loaded no Xlib, or one without these.
    bool load() {
        void* lib = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (lib == nullptr) return false;
        const auto find = [lib](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(lib, name));
            return fn != nullptr;
        };
        const bool all = find(set_io_error_handler, "XSetIOErrorHandler") &&
                         find(set_io_error_exit_handler, "XSetIOErrorExitHandler") &&
                         find(intern_atom, "XInternAtom") &&
                         find(default_root_window, "XDefaultRootWindow") &&
                         find(get_window_property, "XGetWindowProperty") && find(free, "XFree") &&
                         find(sync, "XSync") && find(events_queued, "XEventsQueued");
        ::dlclose(lib); // SDL keeps it loaded
        return all;
    }

    // Whether a window manager runs, as EWMH says one shows itself: a window named in the
    // root window's _NET_SUPPORTING_WM_CHECK.
    bool window_manager_runs(Display* display) const {
        const Atom check = intern_atom(display, "_NET_SUPPORTING_WM_CHECK", True);
        if (check == None) return false;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const bool got =
            get_window_property(display, default_root_window(display), check, 0, 1, False,
                                XA_WINDOW, &type, &format, &items, &after, &data) == Success;
        if (data != nullptr) free(data);
        return got && type == XA_WINDOW && items == 1;
    }
};

// ---- a lost display -----------------------------------------------------------------------

// Xlib's default answer to a broken connection is a line of its own on stderr and exit(1),
// from inside whatever call met it. Instead the break is noted here and the call returns: the
// connection is dead from then on, and the host makes no further call on it.
std::atomic<bool> g_display_lost{false};

int note_io_error(Display*) {
    g_display_lost.store(true);
    return 0;
}

void keep_running(Display*, void*) {}

} // namespace

// ---- state --------------------------------------------------------------------------------

// One key's codes for the game (an extended key has two), and how many the game has taken.
struct PendingKey {
    std::array<std::uint8_t, 2> codes{};
    std::uint8_t count = 0;
    std::uint8_t taken = 0;
};

struct WindowHost::State {
    // SDL
    SDL_Window* window = nullptr;
    bool video = false;             // SDL's video subsystem was started here
    SDL_Surface* staging = nullptr; // 32-bit pixels, when the window's own are not
    std::uint32_t wake_event = 0;   // an SDL event type of our own, sent by the signal thread
    Xlib xlib;                      // with X11, what the host calls itself
    Display* display = nullptr;     // SDL's connection to the X server
    int x11_fd = -1;                // its socket, which the wait polls itself
    int wake_pipe[2] = {-1, -1};    // the signal thread's way to end that poll

    // signals
    sigset_t signals{};                // the quit signals, blocked in every thread
    sigset_t old_mask{};               // the creating thread's mask before
    bool masked = false;               // `signals` are blocked
    std::thread signal_thread;         // sigwait()s for them
    std::atomic<int> quit_signal{0};   // the signal that asked us to end
    std::atomic<bool> stopping{false}; // the signal thread is being stopped

    // picture
    ShownScreen presented;   // the last screen presented
    bool dirty = false;      // it changed since it was last drawn
    Blinkers shown_blinkers; // what blinks on it
    pixel::Frame shown;      // what the window shows
    pixel::Changes changes;  // of `shown`, since it was last drawn
    pixel::Phases drawn_phases;
    pixel::Look look = pixel::kDefaultLook; // how the screen is drawn
    bool full_redraw = true;        // the whole window must be drawn (new, exposed, resized)
    SDL_Surface* surface = nullptr; // the window surface last drawn into
    Scaler scaler;
    std::array<std::uint32_t, 16> colours{}; // the palette in the drawing surface's format
    std::uint32_t black = 0;
    dos::Millis start = 0; // when the display started: the blinks count from here
    bool fullscreen = false;
    SDL_Rect windowed{};         // the window's place before it went full screen
    bool own_fullscreen = false; // no window manager to ask: the window covers the screen itself
    bool visible = false; // shown with the first screen, so that an error before it shows none

    // keys
    KeyTranslator keys;
    std::deque<PendingKey> queue; // keys of events handled, not yet taken, kTypeAhead at most
    bool toggle_pending = false;  // an odd number of Alt+Enter since the events were drained
    bool closed = false;          // the window was closed: input has ended
    bool closed_in_play = false;  // ... before the game had ended
    bool finishing = false;       // the game has ended: finish() shows its last screen

    bool open(std::string& error);
    void start_signal_thread();
    void stop_signal_thread();
    void handle(const SDL_Event& event);
    static int SDLCALL filter(void* state, SDL_Event* event);
    void add_key(const std::uint8_t* codes, int count);
    void drain_events();
    void close_window();
    void hide_window();
    void toggle_fullscreen();
    void note_windowed_place();
    void refresh();
    bool display_lost() const { return g_display_lost.load(); }
    bool input_over() const { return closed || display_lost() || quit_signal.load() != 0; }
    bool events_in_hand() const;
    bool wait_event(int timeout_ms);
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
    const pixel::Size size =
        initial_size(usable.w, usable.h, dos::kRows * pixel::cell_size(look).h);
    window = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w,
                              size.h, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    if (window == nullptr) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        return false;
    }
    SDL_SetWindowMinimumSize(window, kMinWidth, kMinHeight);
    set_icon(window);
    SDL_StartTextInput();
    // Events the window has no use for are never queued: a flood of keys then costs one
    // event a press, and its text.
    for (std::uint32_t unused :
         {SDL_KEYUP, SDL_TEXTEDITING, SDL_KEYMAPCHANGED, SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN,
          SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL, SDL_FINGERDOWN, SDL_FINGERUP, SDL_FINGERMOTION})
        SDL_EventState(unused, SDL_IGNORE);
    wake_event = SDL_RegisterEvents(1);
    // Keys are handled as SDL makes their events, never queued in SDL: a flood of them then
    // takes no memory, however fast it comes.
    SDL_SetEventFilter(&State::filter, this);
    // On X11 the wait polls the display's connection and a pipe of its own, rather than
    // SDL_WaitEventTimeout, which would poll a broken connection for ever.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11 &&
        xlib.load() && ::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        display = info.info.x11.display;
        xlib.set_io_error_handler(&note_io_error);
        xlib.set_io_error_exit_handler(display, &keep_running, nullptr);
        x11_fd = ConnectionNumber(display);
        own_fullscreen = !xlib.window_manager_runs(display);
        note_windowed_place();
    }
    start = monotonic_ms();
    start_signal_thread();
    return true;
}

WindowHost::State::~State() {
    if (video) SDL_SetEventFilter(nullptr, nullptr);
    stop_signal_thread();
    for (int& fd : wake_pipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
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
            if (wake_pipe[1] >= 0) {
                const char byte = 1;
                [[maybe_unused]] const ssize_t n = ::write(wake_pipe[1], &byte, 1);
            } else if (wake_event != static_cast<std::uint32_t>(-1)) {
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
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_MOVED:
            note_windowed_place();
            full_redraw = true;
            break;
        case SDL_WINDOWEVENT_EXPOSED:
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
        if (const KeyAction held = keys.flush(); held.count > 0)
            add_key(held.codes.data(), held.count);
        const KeyAction action = keys.key_down(event.key.keysym.sym, event.key.keysym.mod);
        // A run of toggles counts only by whether it is odd: the window changes once, when
        // the events in hand have been handled, however fast Alt+Enter came.
        if (action.toggle_fullscreen && event.key.repeat == 0) toggle_pending = !toggle_pending;
        if (action.count > 0) add_key(action.codes.data(), action.count);
        break;
    }
    case SDL_TEXTINPUT:
        for (std::uint8_t code : keys.text(event.text.text)) add_key(&code, 1);
        break;
    default:
        break; // the signal thread's wake-up, the mouse, and the rest
    }
}

// Key events go straight to handle(): SDL makes them on this thread, in SDL_PumpEvents.
int SDLCALL WindowHost::State::filter(void* state, SDL_Event* event) {
    if (event->type != SDL_KEYDOWN && event->type != SDL_TEXTINPUT) return 1;
    static_cast<State*>(state)->handle(*event);
    return 0;
}

// A key for the game, or none when the type-ahead is full: as on the PC, a key typed then is
// lost, at once, so that a flood of keys never piles up behind the game.
void WindowHost::State::add_key(const std::uint8_t* codes, int count) {
    if (queue.size() >= static_cast<std::size_t>(dos::kTypeAhead)) return;
    PendingKey key;
    key.count = static_cast<std::uint8_t>(std::min(count, 2));
    for (int i = 0; i < key.count; ++i) key.codes[static_cast<std::size_t>(i)] = codes[i];
    queue.push_back(key);
}

// Handles every event SDL has, then a full-screen change they asked for.
void WindowHost::State::drain_events() {
    // The display is read once; SDL_PollEvent would read it again for every event taken.
    SDL_PumpEvents();
    SDL_Event event;
    while (!input_over() &&
           SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
        handle(event);
    // A press that may have been AltGr's and brought no text was Alt's after all.
    if (const KeyAction held = keys.flush(); held.count > 0) add_key(held.codes.data(), held.count);
    if (toggle_pending && !input_over()) {
        toggle_pending = false; // before: the toggle takes in events, Alt+Enter among them
        toggle_fullscreen();
    }
}

// Input ends; the window itself goes with finish(), which comes at once, as the game runs out.
void WindowHost::State::close_window() {
    if (!finishing) closed_in_play = true;
    closed = true;
    queue.clear();
}

// The window is hidden, never destroyed, and SDL's video is left to the end of the process.
// SDL wakes its own event wait with messages to the window sent through a second display
// connection; one may still be on its way when the window goes, and on a destroyed window it
// would be an X error, which Xlib answers by ending the program.
void WindowHost::State::hide_window() {
    closed = true;
    if (window != nullptr && visible && !display_lost()) SDL_HideWindow(window);
    visible = false;
}

// Keeps the window's place while it is not full screen, to go back to (with a window manager
// SDL keeps it itself).
void WindowHost::State::note_windowed_place() {
    if (!own_fullscreen || fullscreen) return;
    SDL_GetWindowSize(window, &windowed.w, &windowed.h);
    SDL_GetWindowPosition(window, &windowed.x, &windowed.y);
}

void WindowHost::State::toggle_fullscreen() {
    if (display_lost()) return;
    fullscreen = !fullscreen;
    full_redraw = true;
    if (own_fullscreen) {
        // SDL asks a window manager for full screen, and with none there it would take the
        // window for the screen's size while it stays as it was: a cropped picture. So the
        // window itself is moved over the whole screen, and back.
        SDL_Rect whole{};
        if (fullscreen && SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window), &whole) != 0) {
            fullscreen = false;
            return;
        }
        const SDL_Rect to = fullscreen ? whole : windowed;
        SDL_SetWindowPosition(window, to.x, to.y);
        SDL_SetWindowSize(window, to.w, to.h);
        // The server's answers to the move are all taken in now, so that none of them comes
        // later to say that the window is somewhere it no longer is.
        xlib.sync(display, False);
        SDL_PumpEvents();
        return;
    }
    if (SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
        fullscreen = !fullscreen;
}

// ---- drawing ------------------------------------------------------------------------------

void WindowHost::State::refresh() {
    if (closed || presented.empty() || display_lost()) return;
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

    // The frame is brought up to date cell by cell; what the window must be sent of it is told
    // below, once a new surface or layout may have asked for the whole.
    const dos::Screen& screen = presented.screen();
    const std::vector<pixel::CellRun>& runs = changes.take(screen, phases);
    if (changes.whole()) {
        pixel::render(screen, phases, shown, look);
        full_redraw = true;
    } else {
        pixel::render_cells(screen, phases, shown, look, runs);
    }
    dirty = false;
    drawn_phases = phases;

    const int w = surface->w, h = surface->h;
    const pixel::Rect dest = pixel::display_rect(w, h);
    if (!scaler.fits(w, h, dest, shown.width, shown.height)) {
        scaler.set_layout(w, h, dest, shown.width, shown.height);
        full_redraw = true;
    }

    // Draw straight into a 32-bit window surface, otherwise into one of our own and convert.
    SDL_Surface* canvas = surface;
    // Blends are made byte by byte, so the surface's own pixels serve when each colour is a byte.
    if (surface->format->BytesPerPixel != 4 ||
        SDL_PIXELLAYOUT(surface->format->format) != SDL_PACKEDLAYOUT_8888) {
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
        scaler.draw_all(shown, colours, black, pixels, pitch);
        rects.push_back({0, 0, w, h});
    } else {
        // A box for each run of rows whose changed cells span the same columns.
        for (std::size_t i = 0; i < runs.size();) {
            std::size_t j = i + 1;
            while (j < runs.size() && runs[j].y == runs[j - 1].y + 1 && runs[j].x0 == runs[i].x0 &&
                   runs[j].x1 == runs[i].x1)
                ++j;
            const pixel::PixelBox a = pixel::pixel_box(runs[i], look);
            const pixel::PixelBox b = pixel::pixel_box(runs[j - 1], look);
            const pixel::Rect r =
                scaler.draw(shown, {a.x0, a.y0, a.x1, b.y1}, colours, pixels, pitch);
            if (r.w > 0 && r.h > 0) rects.push_back({r.x, r.y, r.w, r.h});
            i = j;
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
    full_redraw = false;
}

// ---- WindowHost ---------------------------------------------------------------------------

WindowHost::WindowHost(pixel::Look look) : s_(std::make_unique<State>()) {
    s_->look = look;
}

WindowHost::~WindowHost() = default;

bool WindowHost::open(std::string& error) {
    return s_->open(error);
}

void WindowHost::present(const dos::Screen& screen) {
    State& s = *s_;
    if (s.presented.take(screen)) {
        s.dirty = true;
        s.shown_blinkers = s.presented.blinkers();
    }
    s.refresh();
}

// On X11 SDL is asked for events only when some may have come: when the wait saw the display's
// connection stir, or when some were read into SDL's queue or Xlib's already. Each SDL_PumpEvents
// reads the connection again until it is empty, so a key whose second code is taken, or a wait
// entered with nothing come, costs no call to the server; only a key wait that finds keys typed
// ahead in the queue reads the display first, so that one typed while the type-ahead is full is
// lost at once, as on the PC. Elsewhere every pass reads the events, as the wait there is SDL's.
std::optional<std::uint8_t> WindowHost::wait_key(std::optional<dos::Millis> deadline) {
    State& s = *s_;
    const bool x11 = s.x11_fd >= 0;
    bool read = !x11 || s.events_in_hand() || (!s.queue.empty() && s.queue.front().taken == 0);
    bool read_late = false; // the display was read once past the deadline
    for (;;) {
        if (read) s.drain_events();
        if (!s.queue.empty()) {
            PendingKey& key = s.queue.front();
            const std::uint8_t code = key.codes[key.taken++];
            if (key.taken >= key.count) s.queue.pop_front();
            return code;
        }
        if (s.input_over()) return std::nullopt;
        s.refresh();
        const dos::Millis t = monotonic_ms();
        if (deadline && t >= *deadline) {
            // Past the deadline a key already come is still taken: the display is read once
            // more if it has something (once: the pointer may stir it for ever).
            if (!x11 || read_late || !s.wait_event(0)) return std::nullopt;
            read = read_late = true;
            continue;
        }
        dos::Millis timeout = -1; // no deadline and nothing blinks: sleep until an event
        if (deadline) timeout = *deadline - t;
        if (auto change = next_phase_change(t - s.start, s.shown_blinkers, s.look)) {
            const dos::Millis until = *change - (t - s.start);
            timeout = timeout < 0 ? until : std::min(timeout, until);
        }
        const int wait =
            timeout < 0 ? -1 : static_cast<int>(std::clamp<dos::Millis>(timeout, 1, INT_MAX));
        read = s.wait_event(wait) || !x11;
    }
}

// Whether events are in hand that SDL has not handled: in its own queue, or read from the
// display's connection into Xlib's (by a reply waited for while drawing, say). Neither asks the
// server anything.
bool WindowHost::State::events_in_hand() const {
    return SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE ||
           (display != nullptr && !display_lost() &&
            xlib.events_queued(display, QueuedAlready) > 0);
}

// Sleeps until an event may have come, the signal thread calls or `timeout_ms` (-1: no limit)
// passes; on X11, true when the display's connection has something to read or events are in
// hand already. SDL has read everything the display sent when it last pumped, and drawing reads
// no events but into Xlib's queue, so a quiet connection means no event is waiting.
bool WindowHost::State::wait_event(int timeout_ms) {
    if (x11_fd < 0) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, timeout_ms) != 0) handle(event);
        return true;
    }
    if (events_in_hand()) return true;
    if (input_over()) return false;
    pollfd fds[2] = {{x11_fd, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    if (::poll(fds, 2, timeout_ms) <= 0) return false;
    if ((fds[1].revents & POLLIN) != 0) {
        char drained[16];
        while (::read(wake_pipe[0], drained, sizeof drained) > 0) {}
    }
    // A broken connection shows as an error or a hang-up: SDL's read of it then notes the loss.
    return fds[0].revents != 0;
}

void WindowHost::finish(const dos::Screen& last) {
    State& s = *s_;
    s.finishing = true;
    present(last);
    if (!s.input_over()) {
        // Keys typed before the last screen came do not take it away at once.
        SDL_PumpEvents(); // they come through the filter, into the queue
        s.keys.flush();
        s.queue.clear();
        wait_key(std::nullopt);
    }
    s.hide_window();
}

int WindowHost::quit_signal() const {
    const int sig = s_->quit_signal.load();
    if (sig != 0) return 128 + sig;
    if (s_->closed_in_play || s_->display_lost()) return 128 + SIGHUP;
    return 0;
}

std::string WindowHost::lost_display() const {
    if (!s_->display_lost()) return {};
    const char* name = std::getenv("DISPLAY");
    return std::string("the display ") + (name != nullptr ? name : "") + " was lost";
}

dos::Millis WindowHost::now() {
    return monotonic_ms();
}

void WindowHost::status(std::string_view text) {
    if (s_->window == nullptr) return;
    std::string title = kTitle;
    if (!text.empty()) title.append(" - ").append(text);
    SDL_SetWindowTitle(s_->window, title.c_str());
}

std::int64_t WindowHost::time_seconds() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

} // namespace window
