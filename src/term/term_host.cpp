// The terminal host on terminfo. Each present turns the changes of the screen model into one
// buffer (the frame writer) and sends it with one write(); the terminal runs in raw modes that
// the host sets itself and puts back on every way out. Keys are read with poll() on standard
// input and a self-pipe that the signal handlers write to, so an idle key wait sleeps in the
// kernel until a byte or a signal comes.
#include "term/term_host.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "dos/host_signals.h"
#include "term/console_font.h"
#include "term/frame_writer.h"
#include "term/keys.h"
#include "term/render.h"
#include "term/terminfo.h"
#include "term/wide_lines.h"

namespace term {

// ---- signals ------------------------------------------------------------------------------
//
// Handlers only set a flag and wake the key wait through the self-pipe; the host acts on the
// flags between waits. Every other signal whose default action ends the program cannot wait
// for that: its handler puts the terminal back with async-signal-safe calls only (tcsetattr, a
// write that cannot block) and then lets the signal do what it would have done, so the status
// stays 128 plus the signal's number.

namespace {

volatile std::sig_atomic_t g_quit_signal = 0; // SIGINT, SIGTERM or SIGHUP that asked us to end
volatile std::sig_atomic_t g_resized = 0;     // SIGWINCH came
volatile std::sig_atomic_t g_suspend = 0;     // SIGTSTP came: stop once the terminal is given back
volatile std::sig_atomic_t g_continued = 0;   // SIGCONT came: the terminal may hold anything
volatile std::sig_atomic_t g_taken = 0;       // the terminal is (being put) in our modes
int g_wake_fd = -1;                           // write end of the self-pipe
int g_out_fd = -1;         // the terminal opened anew, non-blocking; -1: standard output
termios g_saved_termios{}; // the terminal's modes before we took it
bool g_started = false;    // one host at a time owns the terminal

// The escape sequences that undo our screen modes, in two copies: a new one is written into the
// copy not in use and only then chosen, so that a signal handler always finds a whole one.
struct Leave {
    std::array<char, 2048> bytes{};
    std::size_t len = 0;
};
std::array<Leave, 2> g_leaves{};
volatile std::sig_atomic_t g_leave_at = 0; // the copy in use

std::string_view leave_bytes() {
    const Leave& leave = g_leaves[g_leave_at == 0 ? 0 : 1];
    return {leave.bytes.data(), leave.len};
}

constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Signals of a fault in the program itself: a handler installed before ours (a sanitizer's)
// still gets them after the terminal is restored.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr int kSignalCount = 65;
std::array<struct sigaction, kSignalCount> g_old_actions{}; // what was installed before us
std::array<bool, kSignalCount> g_installed{};               // ours is installed for this signal

// How long a way out may wait for the terminal to take its last bytes.
constexpr int kLeaveWaitMs = 500;

dos::Millis monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<dos::Millis>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Writes all of `data` to a descriptor that does not block, waiting for room at most until
// `timeout_ms` has passed. Async-signal-safe.
bool write_bounded(int fd, const char* data, std::size_t len, int timeout_ms) {
    dos::Millis until = monotonic_ms() + timeout_ms;
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n > 0) {
            data += n;
            len -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        dos::Millis left = until - monotonic_ms();
        if (left <= 0) return false;
        pollfd pfd{fd, POLLOUT, 0};
        poll(&pfd, 1, static_cast<int>(left));
    }
    return true;
}

// Writes to the terminal on a way out: never blocked for long by a terminal that does not
// read. Async-signal-safe.
void write_leaving(const char* data, std::size_t len, int timeout_ms) {
    int fd = g_out_fd;
    int flags = -1;
    if (fd < 0) {
        // No descriptor of our own: standard output, non-blocking for just this write.
        fd = STDOUT_FILENO;
        flags = fcntl(fd, F_GETFL);
        if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
    write_bounded(fd, data, len, timeout_ms);
    if (flags >= 0) fcntl(fd, F_SETFL, flags);
}

// Blocking writes: the farewell after a normal end waits for a slow terminal.
bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = write(fd, data.data(), data.size());
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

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
    int saved = errno;
    // From the background, changing the modes would stop the process instead.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGTTOU);
    sigprocmask(SIG_BLOCK, &block, &old);
    std::string_view leave = leave_bytes();
    write_leaving(leave.data(), leave.size(), kLeaveWaitMs);
    tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    errno = saved;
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

// Any other signal that ends the program: the terminal back, then the signal's own end. The
// raised signal waits until this handler returns, and this handler was reset on entry, so the
// default action ends the program with the signal's status.
void on_ending(int sig) {
    restore_terminal_now();
    g_taken = 0;
    raise(sig);
}

// While one of our handlers runs, every other signal that ends the program waits: one that came
// in the middle of a restore would otherwise end the process with the terminal still raw.
void fill_fatal(sigset_t& set) {
    sigemptyset(&set);
    for (int sig : kQuitSignals) sigaddset(&set, sig);
    dos::for_each_ending_signal([&set](int sig) { sigaddset(&set, sig); });
    sigaddset(&set, SIGTSTP);
}

void install(int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    fill_fatal(action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(sig, &action, &g_old_actions[static_cast<std::size_t>(sig)]);
    g_installed[static_cast<std::size_t>(sig)] = true;
}

void install_signals() {
    for (int sig : kQuitSignals) install(sig, on_quit);
    install(SIGWINCH, on_resize);
    install(SIGTSTP, on_suspend);
    install(SIGCONT, on_continue);
    for (int sig : kCrashSignals) {
        struct sigaction action {};
        action.sa_sigaction = on_crash;
        fill_fatal(action.sa_mask);
        // Not SA_NODEFER: the same signal again waits too, until the handler has restored the
        // terminal and the signal's default action may end the program.
        action.sa_flags = SA_SIGINFO | SA_RESETHAND;
        sigaction(sig, &action, &g_old_actions[static_cast<std::size_t>(sig)]);
        g_installed[static_cast<std::size_t>(sig)] = true;
    }
    dos::for_each_ending_signal([](int sig) {
        if (sig >= kSignalCount) return;
        auto& old = g_old_actions[static_cast<std::size_t>(sig)];
        sigaction(sig, nullptr, &old);
        // One that was ignored when we started (nohup, a background job) or that something
        // else handles (a profiler's SIGPROF) is left as it is.
        if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) return;
        struct sigaction action {};
        action.sa_handler = on_ending;
        fill_fatal(action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        sigaction(sig, &action, nullptr);
        g_installed[static_cast<std::size_t>(sig)] = true;
    });
}

void uninstall_signals() {
    for (int sig = 1; sig < kSignalCount; ++sig) {
        auto at = static_cast<std::size_t>(sig);
        if (!g_installed[at]) continue;
        sigaction(sig, &g_old_actions[at], nullptr);
        g_installed[at] = false;
    }
}

// The modes the game runs in: a key at a time, no echo, Enter as CR, Ctrl-S and Ctrl-Q as
// keys rather than flow control, and output bytes sent as they are (a line feed only moves
// down). ISIG stays, so that Ctrl-C, Ctrl-Z and Ctrl-\ remain signals.
termios game_modes(const termios& saved) {
    termios t = saved;
    t.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP | INPCK);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return t;
}

// What undoes our modes. With `single_rows`, first every one of the terminal's first
// `single_rows` rows is set back to single width (the cursor kept where it is), so that no line
// stays double width on a terminal without a screen of its own for full-screen programs.
// The window title's save and restore on the terminal's stack of titles (xterm's, which tmux,
// VTE and others share; a terminal without one ignores them).
constexpr std::string_view kPushTitle = "\x1b[22;0t";
constexpr std::string_view kPopTitle = "\x1b[23;0t";

void set_leave(const terminfo::Caps& caps, int single_rows, bool pop_title = false) {
    const int next = g_leave_at == 0 ? 1 : 0;
    Leave& leave = g_leaves[static_cast<std::size_t>(next)];
    leave.len = 0;
    auto add = [&leave](std::string_view bytes) {
        if (leave.len + bytes.size() > leave.bytes.size()) return false;
        std::memcpy(leave.bytes.data() + leave.len, bytes.data(), bytes.size());
        leave.len += bytes.size();
        return true;
    };
    // The default colours first: a terminal may paint what a line leaves of its width (xterm:
    // its right border) in the colours current when the line is set back to single width.
    for (const std::string* cap : {&caps.sgr0, &caps.op}) add(*cap);
    if (single_rows > 0) {
        add("\0337"); // the cursor saved (ESC 7)
        add("\x1b[H");
        add(kSingleWidthLine);
        // A move down stops at the bottom row, never scrolls; the room left keeps the rest.
        for (int row = 1; row < single_rows && leave.bytes.size() - leave.len > 256; ++row) {
            add("\x1b[B");
            add(kSingleWidthLine);
        }
        add("\0338"); // and put back (ESC 8)
    }
    for (const std::string* cap : {&caps.cnorm, &caps.rmcup}) add(*cap);
    if (pop_title) add(kPopTitle);
    g_leave_at = next;
}

} // namespace

// ---- state --------------------------------------------------------------------------------

struct TermHost::State {
    Options options;
    bool ascii = false;                 // glyphs as ASCII stand-ins
    GlyphSet glyphs;                    // the glyph each character is drawn with
    bool active = false;                // started and not yet finished
    int wake_read = -1;                 // read end of the self-pipe
    KeyDecoder decoder;                 // bytes from the terminal to key codes
    dos::Millis last_input = 0;         // when bytes last came, to time a lone Esc
    bool input_ended = false;           // the terminal gave end of file or an error
    bool quitting = false;              // a quit signal came: input has ended for good
    termios modes{};                    // the terminal's modes while the game runs
    std::string enter;                  // the sequence into the full-screen mode
    std::optional<FrameWriter> writer;  // the screen model to bytes
    terminfo::Caps caps;                // the terminal's capabilities, for the way out
    bool wide = false;                  // 40-column screens on double-width lines
    std::optional<WideLineProbe> probe; // the double-width question, its answer still to come
    dos::Millis probe_until = 0;        // when a terminal that has not answered counts as "no"
    bool sized = false;                 // the writer has the terminal's size
    int rows = 0;                       // the terminal's rows, as last known
    dos::Screen model;                  // the screen as last presented
    bool have_model = false;            // present() has been called
    bool hidden = false;                // too small a terminal: the note stands for the screen
    std::size_t held = 0;               // key codes decoded before it was hidden, kept for later
    bool mid_key = false;               // an extended key's 0 went out; its code comes next
    std::string title_on, title_off;    // around a new title, where the terminal has one
    bool title_pushed = false;          // the terminal's own title is saved on its stack
    std::string title;                  // the title set, if any
    int leave_rows = 0;                 // the rows set_leave() last made single width

    bool handle_events();
    void note_seen();
    void take_terminal();
    void ask_wide_lines();
    void take_answer(std::string_view bytes);
    void end_probe();
    void wait_for_answer();
    void suspend();
    void update_size();
    void render();
    bool write_out(std::string_view bytes);
    void drain_wake();
    void read_input();
    void give_back(bool leave_text, const dos::Screen* last, bool bounded);
};

TermHost::TermHost(Options options) : s_(std::make_unique<State>()) {
    s_->options = options;
}

TermHost::~TermHost() {
    if (s_->active) s_->give_back(false, nullptr, true);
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
    // Keys are read in the locale's character set; glyphs go out as UTF-8 in a UTF-8 locale,
    // else as ASCII (the C locale's guess at the terminal's input is no reason to send UTF-8).
    // A locale named as UTF-8 is not loaded: its tables would be the largest thing mapped before
    // the first screen, for an answer its name gives. Any other is set, for the character set
    // alone (the other categories' tables stay unmapped), and asked.
    InputCharset charset;
    if (!locale_names_utf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"))) {
        std::setlocale(LC_CTYPE, "");
        charset = input_charset(nl_langinfo(CODESET));
    }
    s_->ascii = s_->options.ascii || !charset.utf8 || charset.latin1_fallback;
    s_->decoder = KeyDecoder(charset);

    terminfo::Caps caps;
    const char* name = std::getenv("TERM");
    switch (terminfo::load(caps)) {
    case terminfo::Lookup::Ok:
        break;
    case terminfo::Lookup::NotSet:
        error = "TERM is not set";
        return false;
    case terminfo::Lookup::Unknown:
        error = std::string("cannot use the terminal type '") + name + "'";
        return false;
    case terminfo::Lookup::NoCursorAddressing:
        error = std::string("the terminal type '") + name + "' cannot move the cursor";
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
    // A descriptor of the terminal of its own that does not block, so that a terminal that
    // stops taking output cannot hold up a way out, and the shell's stays as it is.
    g_out_fd = open("/proc/self/fd/1", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);

    s_->modes = game_modes(g_saved_termios);
    s_->enter = caps.smcup;
    s_->caps = caps;
    s_->wide = false;
    set_leave(caps, 0);
    // A title where the terminal says how to set one (tmux's entries), or where it is one of
    // xterm's kind, whose entries do not: OSC 2.
    std::string_view term = name;
    if (!caps.tsl.empty() && !caps.fsl.empty()) {
        s_->title_on = caps.tsl;
        s_->title_off = caps.fsl;
    } else {
        for (std::string_view kind : {"xterm", "rxvt", "tmux", "screen", "alacritty", "foot",
                                      "kitty", "vte", "gnome", "konsole", "st-"})
            if (term.substr(0, kind.size()) == kind) {
                // Appended, not assigned: GCC 12 warns falsely (-Wrestrict) on = "..." at -O3.
                s_->title_on.append("\x1b]2;");
                s_->title_off.push_back('\a');
                break;
            }
    }
    // The Linux console shows only what its font has: the rest as ASCII, as with --ascii, so
    // that the creature and the heart never share one replacement mark.
    s_->glyphs = GlyphSet(s_->ascii);
    if (!s_->ascii)
        if (auto font = console_font_chars(STDOUT_FILENO)) s_->glyphs = GlyphSet::for_font(*font);
    s_->writer.emplace(std::move(caps), s_->glyphs);
    s_->sized = false;
    s_->update_size();

    install_signals();
    g_started = true;
    s_->active = true;
    s_->take_terminal();
    // Only a terminal that places the cursor the ANSI way is asked; the others have no such
    // lines, and the question could show on them.
    bool ansi = s_->caps.cup.rfind("\x1b[", 0) == 0;
    switch (s_->options.cells) {
    case Cells::Wide:
        s_->wide = true;
        break;
    case Cells::Pairs:
        break;
    case Cells::Auto:
        // The title is drawn at once, on single-width lines: only a 40-column screen waits
        // for the answer.
        if (ansi) s_->ask_wide_lines();
        break;
    }
    s_->writer->set_wide_lines(s_->wide);
    s_->update_size(); // the way out now sets the lines back to single width
    return true;
}

// Asks the terminal whether it honours double-width lines. The answer is read among the keys
// as it comes (take_answer()); the first 40-column screen waits for it, at most until the
// probe's bound from now, and no answer by then is no. Nothing of the question stays on the
// terminal: the line is set back within the same write, and the first frame clears the screen.
void TermHost::State::ask_wide_lines() {
    winsize ws{};
    bool known = ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0;
    probe.emplace(known ? ws.ws_col : 0, known ? ws.ws_row : 0);
    if (!write_out(caps.civis + probe->question())) {
        probe.reset();
        return;
    }
    probe_until = monotonic_ms() + kWideLineProbeMs;
}

// Bytes from the terminal while the answer may still come: the answer taken out, and the keys
// around it to the decoder, in order. Bytes that may begin the answer wait for the next read,
// or for the probe's end.
void TermHost::State::take_answer(std::string_view bytes) {
    probe->feed(bytes);
    if (probe->answered() || monotonic_ms() >= probe_until) {
        end_probe();
        return;
    }
    std::string keys = probe->take_typed();
    if (!keys.empty()) decoder.feed(keys);
}

// The answer came, or its time is up: the keys held back go to the decoder, and a terminal that
// honours the lines gets the next 40-column screen on them. An 80-column screen shown meanwhile
// stays as drawn: its lines are single width either way. A report that comes later still is
// no key (the decoder knows it).
void TermHost::State::end_probe() {
    bool honoured = probe->honoured();
    std::string keys = probe->take_keys();
    probe.reset();
    if (!keys.empty()) {
        decoder.feed(keys);
        last_input = monotonic_ms();
    }
    if (!honoured) return;
    wide = true;
    writer->allow_wide_lines();
    // The way out now sets the lines back to single width.
    leave_rows = rows;
    set_leave(caps, rows, title_pushed);
}

// Waits for the answer, at most to the probe's bound; the keys that come meanwhile are kept.
void TermHost::State::wait_for_answer() {
    while (probe) {
        dos::Millis left = probe_until - monotonic_ms();
        if (left <= 0) break;
        pollfd in{STDIN_FILENO, POLLIN, 0};
        int ready = poll(&in, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        read_input();
        if (input_ended) break;
    }
    if (probe) end_probe();
}

// Our modes and the full-screen mode; the next frame draws everything.
void TermHost::State::take_terminal() {
    g_taken = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &modes);
    write_out(enter);
    // Back from a stop, whose way out put the terminal's own title back: ours again.
    if (title_pushed) write_out(std::string(kPushTitle) + title_on + title + title_off);
    writer->invalidate();
}

void TermHost::State::give_back(bool leave_text, const dos::Screen* last, bool bounded) {
    auto put = [bounded](std::string_view bytes) {
        if (bounded)
            write_leaving(bytes.data(), bytes.size(), kLeaveWaitMs);
        else
            write_all(STDOUT_FILENO, bytes);
    };
    put(leave_bytes());
    tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
    g_taken = 0;
    uninstall_signals();
    // With the terminal's own modes back, the text's line ends become whatever it wants. It
    // goes on a screen cleared at the size the terminal has now, as DOS cleared it before the
    // farewell: else, with no screen of its own for full-screen programs (the Linux console),
    // it would follow the last frame, and with one it would follow what the shell showed before
    // the game, at the size the terminal had then.
    if (leave_text && last != nullptr) put(caps.clear + screen_text(*last, glyphs));
    close(wake_read);
    close(g_wake_fd);
    wake_read = g_wake_fd = -1;
    if (g_out_fd >= 0) close(g_out_fd);
    g_out_fd = -1;
    active = false;
    g_started = false;
}

int TermHost::finish(const dos::Screen& last) {
    int sig = g_quit_signal;
    if (!s_->active) return sig != 0 ? 128 + sig : 0;
    // After a hang-up there is no terminal left to show anything on.
    bool terminal_gone = sig == SIGHUP || s_->input_ended;
    s_->give_back(!terminal_gone, &last, sig != 0 || terminal_gone);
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
        g_continued = 0;
        take_terminal();
        redraw = true;
    }
    if (g_resized) {
        g_resized = 0;
        redraw = true;
    }
    if (redraw) update_size();
    note_seen();
    return redraw;
}

// Whether the player can see the screen. Keys decoded before it became hidden stay; every key
// after them, until it can be seen again, is dropped (see wait_key()).
void TermHost::State::note_seen() {
    bool now_hidden = !writer->fits();
    if (now_hidden && !hidden) held = decoder.queued();
    hidden = now_hidden;
}

void TermHost::State::suspend() {
    // The shell gets its modes and its screen back.
    write_out(leave_bytes());
    tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
    g_taken = 0;
    struct sigaction mine {};
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGTSTP, &dfl, &mine);
    raise(SIGTSTP); // stops here until SIGCONT
    sigaction(SIGTSTP, &mine, nullptr);
    take_terminal();
    g_continued = 0; // the resume that just came is handled
}

void TermHost::State::update_size() {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        writer->resize(ws.ws_col, ws.ws_row);
        sized = true;
        rows = ws.ws_row;
    } else if (!sized) {
        writer->resize(dos::kMaxCols, dos::kRows); // a terminal that does not say: assume it fits
        sized = true;
        rows = dos::kRows;
    } else {
        writer->invalidate();
    }
    // Every row the terminal has may have been double width by the time we leave.
    if (wide) {
        leave_rows = rows;
        set_leave(caps, rows, title_pushed);
    }
}

// ---- drawing ------------------------------------------------------------------------------

void TermHost::State::render() {
    if (!have_model || quitting || input_ended) return;
    if (probe && model.cols() == 40) wait_for_answer();
    std::string bytes = writer->frame(model);
    if (bytes.empty() || write_out(bytes)) return;
    if (g_quit_signal != 0)
        quitting = true; // the rest of the frame no longer matters
    else
        input_ended = true; // the terminal is gone
}

// Writes while the game runs: all of it, waiting for a terminal that is slow to take it, but
// never past a request to quit (false then, as when the terminal is gone).
bool TermHost::State::write_out(std::string_view data) {
    int fd = g_out_fd >= 0 ? g_out_fd : STDOUT_FILENO;
    while (!data.empty()) {
        ssize_t n = write(fd, data.data(), data.size());
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd fds[2] = {{fd, POLLOUT, 0}, {wake_read, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 && errno != EINTR) return false;
            if (fds[1].revents != 0) drain_wake(); // the flags stay for handle_events()
            if (g_quit_signal != 0) return false;
            continue;
        }
        return false;
    }
    return true;
}

void TermHost::State::drain_wake() {
    char drain[64]; // the flags say what happened; the bytes only woke us
    while (read(wake_read, drain, sizeof drain) > 0) {}
}

void TermHost::status(std::string_view text) {
    State& s = *s_;
    if (!s.active || s.title_on.empty()) return;
    std::string bytes;
    if (!s.title_pushed) {
        // The terminal's own title is saved first, and put back on every way out.
        s.title_pushed = true;
        set_leave(s.caps, s.leave_rows, true);
        bytes += kPushTitle;
    }
    if (text.empty()) {
        // Nothing to say: the terminal's own title, saved again for the next time.
        s.title.clear();
        bytes.append(kPopTitle).append(kPushTitle);
    } else {
        s.title = "MUDLEX - ";
        s.title.append(text);
        bytes += s.title_on + s.title + s.title_off;
    }
    s.write_out(bytes);
}

void TermHost::present(const dos::Screen& screen) {
    if (!s_->active) return;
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
        std::string_view got(bytes, static_cast<std::size_t>(n));
        if (probe)
            take_answer(got);
        else
            decoder.feed(got);
        if (hidden) decoder.keep_first(held); // typed unseen: dropped at once
        last_input = monotonic_ms();
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        input_ended = true; // the terminal is gone
    }
}

std::optional<std::uint8_t> TermHost::wait_key(std::optional<dos::Millis> deadline) {
    State& s = *s_;
    if (!s.active) return std::nullopt;
    for (;;) {
        if (s.handle_events()) s.render();
        if (s.quitting || s.input_ended) return std::nullopt;
        dos::Millis t = monotonic_ms();
        // No answer in time: what the probe held back (a lone Esc, say) is the player's.
        if (s.probe && t >= s.probe_until) s.end_probe();
        if (s.decoder.pending() && t >= s.last_input + kEscWaitMs) {
            // The rest of a sequence may be waiting already: the game, not the terminal, was
            // slow (a read that cut the sequence, many keys to act on, a stalled machine).
            // Only a terminal that has sent nothing more makes the Esc a key of its own.
            pollfd in{STDIN_FILENO, POLLIN, 0};
            if (poll(&in, 1, 0) > 0) {
                s.read_input();
                continue;
            }
            s.decoder.flush();
        }
        // While the player cannot see the screen, a key wait does not end (a pause still
        // does), and what they type meanwhile is dropped: they could not see what it would do.
        // The second code of an extended key whose 0 was taken still comes.
        if (s.hidden) s.decoder.keep_first(s.held);
        if (!s.hidden || s.mid_key) {
            if (auto key = s.decoder.next()) {
                s.mid_key = *key == 0 && !s.mid_key;
                if (s.hidden && s.held > 0) --s.held;
                return key;
            }
        }

        int timeout = -1; // no deadline: sleep until a byte or a signal comes
        if (deadline)
            timeout = static_cast<int>(std::clamp<dos::Millis>(*deadline - t, 0, 1 << 30));
        if (s.probe) {
            int probe_left = static_cast<int>(std::max<dos::Millis>(0, s.probe_until - t));
            timeout = timeout < 0 ? probe_left : std::min(timeout, probe_left);
        }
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
            s.drain_wake();
            continue;
        }
        if (deadline && monotonic_ms() >= *deadline) {
            // A lone Esc whose time has come still counts before the deadline's answer.
            if (s.decoder.pending() && monotonic_ms() >= s.last_input + kEscWaitMs) continue;
            return std::nullopt;
        }
    }
}

void TermHost::wait_until_seen(const dos::Screen& screen) {
    State& s = *s_;
    if (!s.active) return;
    if (s.handle_events()) s.render();
    if (!s.hidden) return;
    present(screen); // what shows once it can be seen again
    // Waits for a resize (or the end of input) with no key to take and no deadline.
    while (s.hidden && !s.quitting && !s.input_ended) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {s.wake_read, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) {
            s.input_ended = true;
            break;
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) {
            s.read_input();
            s.decoder.flush(); // nothing of it is kept: no lone Esc to wait for
            s.decoder.keep_first(s.held);
        }
        if (fds[1].revents != 0) s.drain_wake();
        if (s.handle_events()) s.render();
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
