// The terminal host on ncursesw. The screen model is drawn centred, cell by cell, and only the
// cells that changed since the last present go to ncurses, which sends one update per present.
// Keys are read with poll() on standard input and a self-pipe that the signal handlers write
// to, so an idle key wait sleeps in the kernel until a byte or a signal comes.
#include "term/term_host.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "term/keys.h"
#include "term/render.h"
#include "term/terminfo.h"

namespace term {

// ---- signals ------------------------------------------------------------------------------
//
// Handlers only set a flag and wake the key wait through the self-pipe; the host acts on the
// flags between waits. A crash signal cannot wait for that: its handler puts the terminal back
// with async-signal-safe calls only (tcsetattr, write) and then lets the signal do what it
// would have done.

namespace {

volatile std::sig_atomic_t g_quit_signal = 0; // SIGINT, SIGTERM or SIGHUP that asked us to end
volatile std::sig_atomic_t g_resized = 0;     // SIGWINCH came
volatile std::sig_atomic_t g_suspend = 0;     // SIGTSTP came: stop once the terminal is given back
volatile std::sig_atomic_t g_continued = 0;   // SIGCONT came: the terminal may hold anything
volatile std::sig_atomic_t g_taken = 0;       // the terminal is in our modes
int g_wake_fd = -1;                           // write end of the self-pipe
termios g_saved_termios{};                    // the terminal's modes before we took it
std::array<char, 512> g_reset{};              // escape sequences that undo our screen modes
std::size_t g_reset_len = 0;
bool g_started = false; // one host at a time owns the terminal

constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGSYS};
constexpr int kOtherSignals[] = {SIGWINCH, SIGTSTP, SIGCONT};
constexpr int kSignalCount = 65;
std::array<struct sigaction, kSignalCount> g_old_actions{}; // what was installed before us

void wake() {
    int saved = errno;
    if (g_wake_fd >= 0) {
        char byte = 0;
        [[maybe_unused]] ssize_t n = write(g_wake_fd, &byte, 1);
    }
    errno = saved;
}

void restore_terminal_now() {
    if (!g_taken) return;
    tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
    [[maybe_unused]] ssize_t n = write(STDOUT_FILENO, g_reset.data(), g_reset_len);
}

void on_quit(int sig) {
    if (g_quit_signal != 0) {
        // Asked a second time: the program did not end by itself, so end it here.
        restore_terminal_now();
        _exit(128 + sig);
    }
    g_quit_signal = sig;
    wake();
}

void on_resize(int) {
    g_resized = 1;
    wake();
}

void on_suspend(int) {
    g_suspend = 1;
    wake();
}

void on_continue(int) {
    g_continued = 1;
    wake();
}

void on_crash(int sig, siginfo_t* info, void* context) {
    restore_terminal_now();
    g_taken = 0;
    const struct sigaction& old = g_old_actions[static_cast<std::size_t>(sig)];
    if ((old.sa_flags & SA_SIGINFO) != 0 && old.sa_sigaction != nullptr) {
        old.sa_sigaction(sig, info, context); // a sanitizer's report, say
        return;
    }
    if ((old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler != SIG_DFL &&
        old.sa_handler != SIG_IGN) {
        old.sa_handler(sig);
        return;
    }
    // This handler was reset on entry (SA_RESETHAND): the signal now takes its default action.
    raise(sig);
}

void install(int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(sig, &action, &g_old_actions[static_cast<std::size_t>(sig)]);
}

void install_signals() {
    for (int sig : kQuitSignals) install(sig, on_quit);
    install(SIGWINCH, on_resize);
    install(SIGTSTP, on_suspend);
    install(SIGCONT, on_continue);
    for (int sig : kCrashSignals) {
        struct sigaction action {};
        action.sa_sigaction = on_crash;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_NODEFER;
        sigaction(sig, &action, &g_old_actions[static_cast<std::size_t>(sig)]);
    }
}

void uninstall_signals() {
    auto put_back = [](int sig) {
        sigaction(sig, &g_old_actions[static_cast<std::size_t>(sig)], nullptr);
    };
    for (int sig : kQuitSignals) put_back(sig);
    for (int sig : kCrashSignals) put_back(sig);
    for (int sig : kOtherSignals) put_back(sig);
}

// Appends a terminfo string to the reset sequence, without its padding marks ("$<5>").
void add_reset(const char* capname) {
    char* cap = tigetstr(capname);
    if (cap == nullptr || cap == reinterpret_cast<char*>(-1)) return;
    for (const char* p = cap; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = std::strchr(p, '>');
            if (end != nullptr) {
                p = end;
                continue;
            }
        }
        if (g_reset_len < g_reset.size()) g_reset[g_reset_len++] = *p;
    }
}

dos::Millis monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<dos::Millis>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace

// ---- state --------------------------------------------------------------------------------

struct TermHost::State {
    Options options;
    bool ascii = false;                // glyphs as ASCII stand-ins
    SCREEN* screen = nullptr;          // the ncurses screen, null until started and after finish
    int wake_read = -1;                // read end of the self-pipe
    KeyDecoder decoder;                // bytes from the terminal to key codes
    dos::Millis last_input = 0;        // when bytes last came, to time a lone Esc
    bool input_ended = false;          // standard input gave end of file or an error
    bool quitting = false;             // a quit signal came: input has ended for good
    dos::Screen model;                 // the screen as last presented
    bool have_model = false;           // present() has been called
    dos::Screen drawn;                 // what ncurses' window holds
    bool drawn_valid = false;          // false: draw every cell next time
    bool too_small = false;            // the too-small note is up
    int cursor_shown = -1;             // the last curs_set() value, -1 unknown
    int colors = 0;                    // 16, 8 or 0 (no colour)
    std::array<short, 16 * 8> pairs{}; // colour pair per (fg, bg), 0 while not made
    short next_pair = 1;               // the next free colour pair

    bool handle_events();
    void suspend();
    void update_size();
    void render();
    void draw_cell(int row, int col, const dos::Cell& cell, bool wide);
    short pair_for(const CellStyle& style);
    void show_cursor(bool visible);
    void read_input();
    void give_back(bool leave_text, const dos::Screen* last);
};

TermHost::TermHost(Options options) : s_(std::make_unique<State>()) {
    s_->options = options;
}

TermHost::~TermHost() {
    if (s_->screen != nullptr) s_->give_back(false, nullptr);
}

// ---- taking and giving back the terminal --------------------------------------------------

bool TermHost::start(std::string& error) {
    if (g_started) {
        error = "the terminal is already in use";
        return false;
    }
    if (tcgetattr(STDIN_FILENO, &g_saved_termios) != 0) {
        error = std::string("cannot read the terminal's modes: ") + std::strerror(errno);
        return false;
    }
    std::setlocale(LC_ALL, "");
    bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    s_->ascii = s_->options.ascii || !utf8;
    s_->decoder = KeyDecoder(utf8);

    if (!terminfo::terminal_known()) {
        const char* name = std::getenv("TERM");
        error = std::string("cannot use the terminal type '") + (name ? name : "") + "'";
        return false;
    }

    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    s_->wake_read = fds[0];
    g_wake_fd = fds[1];
    g_quit_signal = 0;
    g_resized = 0;
    g_suspend = 0;
    g_continued = 0;

    // Our handlers go in before ncurses starts, so that it keeps its own out.
    install_signals();
    use_tioctl(TRUE); // the size comes from the terminal, not from LINES and COLUMNS
    s_->screen = newterm(nullptr, stdout, stdin);
    if (s_->screen == nullptr) {
        error = "cannot set up the terminal";
        uninstall_signals();
        close(s_->wake_read);
        close(g_wake_fd);
        s_->wake_read = g_wake_fd = -1;
        return false;
    }
    set_term(s_->screen);
    g_started = true;
    // Character at a time, no echo, Enter as CR; ISIG stays, so Ctrl-C and Ctrl-Z are signals.
    cbreak();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    meta(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    typeahead(-1); // one whole update per refresh, not cut short by keys waiting
    if (has_colors() && start_color() == OK) s_->colors = COLORS >= 16 ? 16 : COLORS >= 8 ? 8 : 0;

    g_reset_len = 0;
    add_reset("sgr0");
    add_reset("op");
    add_reset("cnorm");
    add_reset("rmcup");
    g_taken = 1;
    return true;
}

void TermHost::State::give_back(bool leave_text, const dos::Screen* last) {
    endwin();
    tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
    g_taken = 0;
    uninstall_signals();
    if (leave_text && last != nullptr) {
        std::string text = screen_text(*last, ascii);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
    delscreen(screen);
    screen = nullptr;
    close(wake_read);
    close(g_wake_fd);
    wake_read = g_wake_fd = -1;
    g_started = false;
}

int TermHost::finish(const dos::Screen& last) {
    int sig = g_quit_signal;
    if (s_->screen == nullptr) return sig != 0 ? 128 + sig : 0;
    // After a hang-up there is no terminal left to show anything on.
    bool terminal_gone = sig == SIGHUP || s_->input_ended;
    s_->give_back(!terminal_gone, &last);
    g_quit_signal = 0;
    return sig != 0 ? 128 + sig : 0;
}

// ---- events between waits -----------------------------------------------------------------

// Acts on what the signal handlers noted; true when the whole screen must be drawn again.
bool TermHost::State::handle_events() {
    if (g_quit_signal != 0) quitting = true;
    bool redraw = false;
    if (g_suspend) {
        g_suspend = 0;
        suspend();
        redraw = true;
    }
    if (g_continued) {
        // Stopped from outside (SIGSTOP), the shell may have put its own modes on the terminal.
        reset_prog_mode();
        g_continued = 0;
        redraw = true;
    }
    if (g_resized) {
        g_resized = 0;
        redraw = true;
    }
    if (redraw) {
        update_size();
        clearok(curscr, TRUE); // the terminal may show anything now
        drawn_valid = false;
        too_small = false;
        cursor_shown = -1;
    }
    return redraw;
}

void TermHost::State::suspend() {
    endwin(); // the shell gets its modes and its screen back
    g_taken = 0;
    struct sigaction mine {};
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGTSTP, &dfl, &mine);
    raise(SIGTSTP); // stops here until SIGCONT
    sigaction(SIGTSTP, &mine, nullptr);
    g_taken = 1;
    // The next refresh takes the terminal back into our modes.
}

void TermHost::State::update_size() {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
        resize_term(ws.ws_row, ws.ws_col);
}

// ---- drawing ------------------------------------------------------------------------------

short TermHost::State::pair_for(const CellStyle& style) {
    if (colors == 0) return 0;
    auto index = static_cast<std::size_t>(style.fg * 8 + style.bg);
    if (pairs[index] == 0 && next_pair < COLOR_PAIRS) {
        init_pair(next_pair, static_cast<short>(style.fg), static_cast<short>(style.bg));
        pairs[index] = next_pair++;
    }
    return pairs[index];
}

void TermHost::State::draw_cell(int row, int col, const dos::Cell& cell, bool wide) {
    CellGlyphs glyphs = cell_glyphs(cell.ch, ascii);
    CellStyle style = cell_style(cell.attr, colors);
    attr_t attrs = A_NORMAL;
    if (style.bold) attrs |= A_BOLD;
    if (style.blink) attrs |= A_BLINK;
    if (style.reverse) attrs |= A_REVERSE;
    short pair = pair_for(style);
    auto put = [&](int at_col, char32_t cp) {
        wchar_t text[2] = {static_cast<wchar_t>(cp), L'\0'};
        cchar_t cc;
        setcchar(&cc, text, attrs, pair, nullptr);
        mvadd_wch(row, at_col, &cc);
    };
    put(col, glyphs.first);
    if (wide) put(col + 1, glyphs.second);
}

void TermHost::State::show_cursor(bool visible) {
    int want = visible ? 1 : 0;
    if (cursor_shown != want) curs_set(want);
    cursor_shown = want;
    leaveok(stdscr, visible ? FALSE : TRUE);
}

void TermHost::State::render() {
    if (!have_model || quitting || input_ended) return;
    int height = LINES;
    int width = COLS;
    if (height < dos::kRows || width < dos::kMaxCols) {
        if (too_small) return;
        std::string note = too_small_message(width, height);
        erase();
        int col =
            width > static_cast<int>(note.size()) ? (width - static_cast<int>(note.size())) / 2 : 0;
        mvaddnstr(height / 2, col, note.c_str(), width);
        show_cursor(false);
        refresh();
        too_small = true;
        drawn_valid = false;
        return;
    }
    too_small = false;
    int top = (height - dos::kRows) / 2;
    int left = (width - dos::kMaxCols) / 2;
    bool wide = model.cols() == 40;
    int scale = wide ? 2 : 1;
    bool full = !drawn_valid || drawn.mode != model.mode;
    if (full) erase();
    for (int y = 1; y <= dos::kRows; ++y) {
        for (int x = 1; x <= model.cols(); ++x) {
            const dos::Cell& cell = model.at(x, y);
            if (full || cell != drawn.at(x, y))
                draw_cell(top + y - 1, left + (x - 1) * scale, cell, wide);
        }
    }
    drawn = model;
    drawn_valid = true;
    show_cursor(model.cursor_visible());
    int cx = std::clamp(model.cur_x, 1, model.cols());
    int cy = std::clamp(model.cur_y, 1, dos::kRows);
    move(top + cy - 1, left + (cx - 1) * scale);
    refresh();
}

void TermHost::present(const dos::Screen& screen) {
    if (s_->screen == nullptr) return;
    s_->handle_events();
    s_->model = screen;
    s_->have_model = true;
    s_->render();
}

// ---- keys ---------------------------------------------------------------------------------

void TermHost::State::read_input() {
    char bytes[256];
    ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
    if (n > 0) {
        decoder.feed(std::string_view(bytes, static_cast<std::size_t>(n)));
        last_input = monotonic_ms();
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        input_ended = true; // the terminal is gone
    }
}

std::optional<std::uint8_t> TermHost::wait_key(std::optional<dos::Millis> deadline) {
    State& s = *s_;
    if (s.screen == nullptr) return std::nullopt;
    for (;;) {
        if (s.handle_events()) s.render();
        if (s.quitting || s.input_ended) return std::nullopt;
        dos::Millis t = monotonic_ms();
        bool esc_due = s.decoder.pending() && t >= s.last_input + kEscWaitMs;
        if (esc_due) s.decoder.flush();
        if (auto key = s.decoder.next()) return key;

        int timeout = -1; // no deadline: sleep until a byte or a signal comes
        if (deadline)
            timeout = static_cast<int>(std::clamp<dos::Millis>(*deadline - t, 0, 1 << 30));
        if (s.decoder.pending()) {
            int esc_left =
                static_cast<int>(std::max<dos::Millis>(0, s.last_input + kEscWaitMs - t));
            timeout = timeout < 0 ? esc_left : std::min(timeout, esc_left);
        }
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {s.wake_read, POLLIN, 0}};
        int ready = poll(fds, 2, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            s.input_ended = true;
            continue;
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) {
            s.read_input();
            continue;
        }
        if (fds[1].revents != 0) {
            char drain[64]; // the flags say what happened; the bytes only woke us
            while (read(s.wake_read, drain, sizeof drain) > 0) {}
            continue;
        }
        if (deadline && monotonic_ms() >= *deadline) {
            // A lone Esc whose time has come still counts before the deadline's answer.
            if (s.decoder.pending() && monotonic_ms() >= s.last_input + kEscWaitMs) continue;
            return std::nullopt;
        }
    }
}

// ---- clock --------------------------------------------------------------------------------

dos::Millis TermHost::now() {
    return monotonic_ms();
}

std::int64_t TermHost::time_seconds() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

} // namespace term
