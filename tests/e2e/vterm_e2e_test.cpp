// The built program in a pseudo-terminal whose other end is a terminal emulator (libvterm, which
// keeps each line's double-width flag): one that honours DEC double-width lines, one that ignores
// them, and one that never answers the start-up's question. The screens it shows, read back into
// the PC's screen model, are compared with the golden screens, and every line's width is checked
// through the mode switches, a resize, a suspend and resume, and the way out.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dos/cp437.h"
#include "emulator.h"
#include "fixed_field.h"
#include "golden.h"
#include "term/render.h"
#include "term/wide_lines.h"

namespace {

using namespace std::chrono_literals;

const std::string kBinary = MUDLEX_BINARY;

enum class Answerer {
    Honours, // double-width lines and cursor reports, as xterm
    Ignores, // answers, but never sees the line attributes, as tmux
    Silent,  // honours the lines but never answers
};

const char* name_of(Answerer a) {
    return a == Answerer::Honours ? "honours" : a == Answerer::Ignores ? "ignores" : "silent";
}

// The program on a pseudo-terminal of its own, with the emulator on the other end.
class VtermRun {
  public:
    VtermRun(Answerer answerer, const std::string& args, int width = 100, int height = 30,
             const std::string& term_name = "xterm-256color")
        : answerer_(answerer), term_(width, height) {
        std::string templ = (std::filesystem::temp_directory_path() / "mudlex-vt-XXXXXX").string();
        if (mkdtemp(templ.data()) != nullptr) dir_ = templ;
        winsize ws{};
        ws.ws_col = static_cast<unsigned short>(width);
        ws.ws_row = static_cast<unsigned short>(height);
        // The program in a process group of its own in the terminal's foreground, under a
        // parent in the same session, as a shell with job control runs it: so that it can stop.
        int ready[2];
        if (pipe(ready) != 0) return;
        leader_ = forkpty(&master_, nullptr, nullptr, &ws);
        if (leader_ == 0) {
            pid_t game = fork();
            if (game == 0) {
                char go = 0;
                close(ready[1]);
                if (read(ready[0], &go, 1) != 1 || chdir(dir_.c_str()) != 0) _exit(126);
                setenv("TERM", term_name.c_str(), 1);
                setenv("LANG", "C.UTF-8", 1);
                setenv("LC_ALL", "C.UTF-8", 1);
                std::string line = "exec " + kBinary + " " + e2e::kFixedField + " " + args;
                execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
                _exit(127);
            }
            setpgid(game, game);
            tcsetpgrp(STDIN_FILENO, game);
            if (FILE* f = std::fopen((dir_ / "pid").c_str(), "w")) {
                std::fprintf(f, "%d\n", static_cast<int>(game));
                std::fclose(f);
            }
            [[maybe_unused]] ssize_t n = write(ready[1], "", 1);
            int st = 0;
            while (waitpid(game, &st, 0) < 0 && errno == EINTR) {}
            _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
        }
        close(ready[0]);
        close(ready[1]);
        // The program's own process id, once its parent has written it.
        for (int i = 0; i < 500 && pid_ <= 0; ++i) {
            if (FILE* f = std::fopen((dir_ / "pid").c_str(), "r")) {
                int pid = 0;
                if (std::fscanf(f, "%d", &pid) == 1) pid_ = pid;
                std::fclose(f);
            }
            if (pid_ <= 0) std::this_thread::sleep_for(10ms);
        }
        if (master_ >= 0) fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~VtermRun() {
        if (leader_ > 0 && !status_) {
            if (pid_ > 0) kill(pid_, SIGKILL);
            kill(leader_, SIGKILL);
            waitpid(leader_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    VtermRun(const VtermRun&) = delete;
    VtermRun& operator=(const VtermRun&) = delete;

    bool started() const { return pid_ > 0 && master_ >= 0; }
    // The terminal's answers kept back until release_answers(): a terminal slow to answer.
    void hold_answers() { holding_ = true; }
    void release_answers() {
        holding_ = false;
        type(held_);
        held_.clear();
    }
    // The program is stopped (by a job-control signal).
    bool stopped() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string line;
        std::getline(stat, line);
        std::size_t end = line.rfind(')');
        return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'T';
    }
    pid_t pid() const { return pid_; }
    const term_test::Emulator& term() const { return term_; }
    const std::filesystem::path& dir() const { return dir_; }

    void type(std::string_view keys) {
        while (!keys.empty()) {
            ssize_t n = write(master_, keys.data(), keys.size());
            if (n > 0) keys.remove_prefix(static_cast<std::size_t>(n));
            if (n < 0 && errno != EAGAIN && errno != EINTR) return;
        }
    }

    void resize(int width, int height) {
        pump(0);
        term_.resize(width, height);
        winsize ws{};
        ws.ws_col = static_cast<unsigned short>(width);
        ws.ws_row = static_cast<unsigned short>(height);
        ioctl(master_, TIOCSWINSZ, &ws); // the program gets its SIGWINCH
    }

    // Polls the terminal until `ok` holds (or the program has ended and nothing is left to read).
    bool wait_for(const std::function<bool()>& ok, std::chrono::milliseconds cap = 10s) {
        auto until = std::chrono::steady_clock::now() + cap;
        while (std::chrono::steady_clock::now() < until) {
            pump(20);
            if (ok()) return true;
        }
        return false;
    }

    // Waits for the program to end; its exit status, or nothing.
    std::optional<int> wait_exit(std::chrono::milliseconds cap = 10s) {
        wait_for(
            [&] {
                if (!status_) {
                    int st = 0;
                    if (waitpid(leader_, &st, WNOHANG) == leader_)
                        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                }
                return status_.has_value();
            },
            cap);
        pump(50); // what it wrote last
        return status_;
    }

    // The PC screen of `mode` as the terminal shows it: a double-width row's cells one glyph
    // each, other rows' pairs folded back into cells; colours in DOS numbering.
    dos::Screen read_back(dos::Mode mode) const {
        dos::Screen s;
        s.mode = mode;
        const int top = (term_.height() - dos::kRows) / 2;
        for (int y = 1; y <= dos::kRows; ++y) {
            const int row = top + y - 1;
            const bool doubled = term_.line_double(row);
            const int left =
                doubled ? (term_.width() / 2 - 40) / 2 : (term_.width() - dos::kMaxCols) / 2;
            for (int x = 1; x <= s.cols(); ++x) {
                bool paired = s.cols() == 40 && !doubled;
                int col = left + (paired ? 2 * (x - 1) : x - 1);
                term::TermCell first = term_.cell(row, col);
                std::uint8_t ch = code(first.glyph);
                term::TermCell shown = first;
                if (paired) {
                    term::TermCell second = term_.cell(row, col + 1);
                    std::uint8_t ch2 = code(second.glyph);
                    if (!term::drawn(ch) && term::drawn(ch2)) shown = second;
                    ch = term::unpair(ch, ch2);
                }
                s.at(x, y) = dos::Cell{ch, attribute(shown)};
            }
        }
        bool doubled = term_.line_double(top);
        int scale = mode == dos::Mode::C40 && !doubled ? 2 : 1;
        int left = doubled ? (term_.width() / 2 - 40) / 2 : (term_.width() - dos::kMaxCols) / 2;
        s.cur_x = (term_.cursor_col() - left) / scale + 1;
        s.cur_y = term_.cursor_row() - top + 1;
        s.cursor_start = term_.cursor_visible() ? 6 : 0x20;
        s.cursor_end = term_.cursor_visible() ? 7 : 0;
        return s;
    }

    // The rows of the terminal that are double width, as a string of 0 and 1.
    std::string line_widths() const {
        std::string out;
        for (int row = 0; row < term_.height(); ++row) out += term_.line_double(row) ? '1' : '0';
        return out;
    }

    // The terminal's rows as text, for failure messages.
    std::string text() const {
        std::string out;
        for (int row = 0; row < term_.height(); ++row) {
            out += term_.line_double(row) ? "2|" : " |";
            for (int col = 0; col < term_.width(); ++col)
                out += dos::utf8_encode(term_.cell(row, col).glyph);
            out += "\n";
        }
        return out;
    }

  private:
    static std::uint8_t code(char32_t glyph) { return dos::unicode_to_cp437(glyph).value_or('?'); }
    static std::uint8_t attribute(const term::TermCell& c) {
        static constexpr int kBase[8] = {0, 4, 2, 6, 1, 5, 3, 7}; // ANSI order to DOS order
        auto dos = [](int ansi) { return ansi < 0 ? 0 : (ansi & 8) | kBase[ansi & 7]; };
        int fg = c.style.fg < 0 ? 7 : dos(c.style.fg);
        return static_cast<std::uint8_t>((c.style.blink ? 0x80 : 0) | dos(c.style.bg & 7) << 4 |
                                         fg);
    }

    // Reads what the program wrote, for up to `ms`, into the emulator; its answers go back.
    void pump(int ms) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return;
        char buf[8192];
        for (;;) {
            ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) break;
            feed(std::string_view(buf, static_cast<std::size_t>(n)));
        }
        std::string answers = term_.take_answers();
        if (answerer_ == Answerer::Silent) return;
        if (holding_)
            held_ += answers;
        else
            type(answers);
    }

    void feed(std::string_view bytes) {
        if (answerer_ != Answerer::Ignores) {
            term_.feed(bytes);
            return;
        }
        // Without the line attributes, also where a read cuts one in two.
        carry_.append(bytes);
        std::string out;
        std::size_t i = 0;
        for (; i < carry_.size(); ++i) {
            if (carry_[i] != '\x1b') {
                out += carry_[i];
                continue;
            }
            if (i + 2 >= carry_.size()) break;
            if (carry_[i + 1] == '#' && (carry_[i + 2] == '5' || carry_[i + 2] == '6')) {
                i += 2;
                continue;
            }
            out += carry_[i];
        }
        carry_.erase(0, i);
        term_.feed(out);
    }

    Answerer answerer_;
    term_test::Emulator term_;
    std::filesystem::path dir_;
    int master_ = -1;
    pid_t leader_ = -1; // the session's leader, the program's parent
    pid_t pid_ = -1;    // the program
    std::optional<int> status_;
    std::string carry_; // the end of a read that may begin a line attribute
    bool holding_ = false;
    std::string held_; // answers held back
};

// What a terminal can show of a screen: a blank's foreground is not seen; of the cursor, only
// whether it is shown, and then where.
dos::Screen as_seen(dos::Screen s) {
    for (auto& cell : s.cells)
        if (!term::drawn(cell.ch))
            cell = dos::Cell{' ', static_cast<std::uint8_t>(cell.attr & 0xF0)};
    bool shown = s.cursor_visible();
    s.cursor_start = shown ? 6 : 0x20;
    s.cursor_end = shown ? 7 : 0;
    if (!shown) s.cur_x = s.cur_y = 1;
    return s;
}

dos::Screen fixture(const std::string& name) {
    std::string error;
    auto f = golden::load(name, error);
    EXPECT_TRUE(f) << error;
    return f ? f->screen : dos::Screen{};
}

// The rows of a terminal of `height` rows that a 40-column screen puts on double-width lines.
std::string doubled_rows(int height, bool doubled) {
    std::string out(static_cast<std::size_t>(height), '0');
    if (doubled)
        out.replace(static_cast<std::size_t>((height - dos::kRows) / 2), dos::kRows, dos::kRows,
                    '1');
    return out;
}

void PrintTo(Answerer a, std::ostream* os) {
    *os << name_of(a);
}

class Answerers : public testing::TestWithParam<Answerer> {};

// Keys typed before the answer are kept: the "x" that skips the title comes before it.
TEST_P(Answerers, TheOptionsThePlayfieldAndTheFarewellInEachTerminal) {
    const Answerer a = GetParam();
    const bool wide = a == Answerer::Honours;
    VtermRun run(a, "");
    ASSERT_TRUE(run.started());
    run.type("x");
    const dos::Screen options = as_seen(fixture("02-options-answered-1-and-3.txt"));
    std::string diff;
    auto matches = [&](const dos::Screen& want) {
        return [&] {
            diff = golden::compare(want, as_seen(run.read_back(want.mode)));
            return diff.empty();
        };
    };
    run.type("1\r3");
    EXPECT_TRUE(run.wait_for(matches(options))) << name_of(a) << "\n" << diff << run.text();
    EXPECT_EQ(run.line_widths(), doubled_rows(30, wide)) << name_of(a) << "\n" << run.text();

    run.type("\r");
    // The shaded field: its last row's last cell is drawn last.
    ASSERT_TRUE(run.wait_for([&] {
        dos::Screen s = run.read_back(dos::Mode::C40);
        return s.at(39, 23).ch == 177 && s.at(20, 12).ch == 2;
    })) << name_of(a)
        << "\n"
        << run.text();
    EXPECT_EQ(run.line_widths(), doubled_rows(30, wide)) << name_of(a);
    // The playfield's fixture, with its heart moved to where this run's heart stands: the rest
    // of the screen does not depend on the seed.
    dos::Screen want = fixture("03-playfield-seed55.txt");
    for (auto& cell : want.cells)
        if (cell.ch == 3) cell = dos::Cell{177, 0x07};
    EXPECT_TRUE(run.wait_for([&] {
        dos::Screen field = as_seen(run.read_back(dos::Mode::C40));
        dos::Screen with_heart = want;
        for (int y = 2; y <= 23; ++y)
            for (int x = 2; x <= 39; ++x)
                if (field.at(x, y).ch == 3) with_heart.at(x, y) = dos::Cell{3, 0x0F};
        diff = golden::compare(as_seen(with_heart), field);
        return diff.empty();
    })) << name_of(a)
        << "\n"
        << diff << run.text();
    EXPECT_EQ(run.line_widths(), doubled_rows(30, wide)) << name_of(a);

    run.type("\x1b");
    const dos::Screen farewell = as_seen(fixture("07-farewell.txt"));
    std::optional<int> status = run.wait_exit();
    ASSERT_TRUE(status) << name_of(a) << "\n" << run.text();
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(run.line_widths(), doubled_rows(30, false)) << name_of(a) << "\n" << run.text();
    // The farewell stays on the terminal, its lines where the screen had them.
    std::string shown = run.text();
    for (int y = 15; y <= 22; ++y) {
        std::string line = farewell.row_utf8(y);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        while (!line.empty() && line.front() == ' ') line.erase(0, 1);
        EXPECT_NE(shown.find(line), std::string::npos) << name_of(a) << " row " << y << "\n"
                                                       << shown;
    }
}

INSTANTIATE_TEST_SUITE_P(Terminals, Answerers,
                         testing::Values(Answerer::Honours, Answerer::Ignores, Answerer::Silent),
                         [](const testing::TestParamInfo<Answerer>& p) {
                             return std::string(name_of(p.param));
                         });

// Every switch of the lines' width leaves no line in the wrong one: a resize, a terminal too
// small for the screen, a suspend and resume, and a quit signal on a 40-column screen.
TEST(WideLines, EveryLineHasItsWidthThroughResizesSuspendsAndTheWayOut) {
    VtermRun run(Answerer::Honours, "");
    ASSERT_TRUE(run.started());
    run.type("x");
    const dos::Screen options = as_seen(fixture("02-options-answered-1-and-3.txt"));
    auto options_shown = [&] {
        return golden::compare(options, as_seen(run.read_back(dos::Mode::C40))).empty();
    };
    run.type("1\r3");
    ASSERT_TRUE(run.wait_for(options_shown)) << run.text();

    struct Size {
        int width, height;
    };
    for (Size size : {Size{90, 27}, Size{70, 20}, Size{120, 31}}) {
        run.resize(size.width, size.height);
        bool fits = size.width >= 80 && size.height >= 25;
        bool ok = run.wait_for([&] {
            return run.line_widths() == doubled_rows(size.height, fits) &&
                   (!fits || options_shown());
        });
        EXPECT_TRUE(ok) << size.width << "x" << size.height << "\n" << run.text();
    }

    kill(run.pid(), SIGTSTP);
    EXPECT_TRUE(run.wait_for([&] { return run.stopped(); })) << "the program did not stop";
    EXPECT_TRUE(run.wait_for([&] { return run.line_widths() == doubled_rows(31, false); }))
        << "suspended with double-width lines left\n"
        << run.text();
    kill(run.pid(), SIGCONT);
    EXPECT_TRUE(run.wait_for([&] {
        return run.line_widths() == doubled_rows(31, true) && options_shown();
    })) << "not redrawn on double-width lines after the resume\n"
        << run.text();

    kill(run.pid(), SIGTERM);
    std::optional<int> status = run.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 128 + SIGTERM);
    EXPECT_EQ(run.line_widths(), doubled_rows(31, false)) << run.text();
}

// The title comes before the answer to the start-up's question, and only the first 40-column
// screen waits for it: a terminal that answers once it shows the title still gets that screen
// on double-width lines, and the key typed on the title before the answer is kept.
TEST(WideLines, TheTitleComesBeforeTheAnswer) {
    VtermRun run(Answerer::Honours, "");
    ASSERT_TRUE(run.started());
    run.hold_answers();
    ASSERT_TRUE(run.wait_for([&] { return run.text().find("continue") != std::string::npos; }))
        << run.text();
    run.type("x");
    run.release_answers();
    ASSERT_TRUE(run.wait_for([&] {
        return run.read_back(dos::Mode::C40).row_utf8(2).find("OPTIONS") != std::string::npos;
    })) << run.text();
    EXPECT_EQ(run.line_widths(), doubled_rows(30, true)) << run.text();
}

// Forced either way, whatever the terminal answers.
TEST(WideLines, TheOptionChoosesEitherWay) {
    struct Case {
        const char* args;
        Answerer answerer;
        bool doubled;
    };
    const Case cases[] = {
        {"--cells pairs", Answerer::Honours, false},
        {"--cells wide", Answerer::Silent, true},
        {"--cells auto", Answerer::Honours, true},
    };
    for (const Case& c : cases) {
        VtermRun run(c.answerer, c.args);
        ASSERT_TRUE(run.started());
        run.type("x");
        ASSERT_TRUE(run.wait_for([&] {
            return run.read_back(dos::Mode::C40).row_utf8(2).find("OPTIONS") != std::string::npos;
        })) << c.args
            << "\n"
            << run.text();
        EXPECT_EQ(run.line_widths(), doubled_rows(30, c.doubled)) << c.args;
    }
}

// The Linux console's entry has no screen of its own for full-screen programs: what the game
// leaves stays on the one screen. The farewell still stands alone there, on a screen cleared at
// the size the terminal has then, as after Esc on the high-score screen and after Esc in play.
TEST(LinuxConsole, TheFarewellStandsAloneOnTheOneScreen) {
    const dos::Screen farewell = fixture("07-farewell.txt");
    for (bool from_scores : {true, false}) {
        VtermRun run(Answerer::Ignores, "", 80, 25, "linux");
        ASSERT_TRUE(run.started());
        // A table no game enters: up and back down always ends on the losing path.
        std::ofstream(run.dir() / "mudlex.dat") << "a\r\n9000\r\nb\r\n8000\r\nc\r\n7000\r\n";
        run.type("x");
        run.type("0\r0\r");
        ASSERT_TRUE(run.wait_for([&] {
            dos::Screen s = run.read_back(dos::Mode::C40);
            return s.at(39, 23).ch == 177 && s.at(20, 12).ch == 2;
        })) << run.text();
        if (from_scores) {
            run.type("\x1b[A");
            run.type("\x1b[B");
            ASSERT_TRUE(run.wait_for([&] {
                return run.read_back(dos::Mode::C40).row_utf8(12).find("You lost the game") !=
                       std::string::npos;
            })) << run.text();
            run.type("x");
            ASSERT_TRUE(run.wait_for([&] {
                return run.read_back(dos::Mode::C40).row_utf8(5).find("HIGH SCORES") !=
                       std::string::npos;
            })) << run.text();
        }
        // Grown by a row and a column first: the farewell is for the terminal as it is now.
        run.resize(81, 26);
        ASSERT_TRUE(run.wait_for([&] { return run.term().cell(0, 0).glyph == U'┌'; }))
            << run.text();
        run.type("\x1b");
        std::optional<int> status = run.wait_exit();
        ASSERT_TRUE(status) << run.text();
        EXPECT_EQ(*status, from_scores ? 1 : 0);
        for (int row = 0; row < 26; ++row) {
            std::string want = row < 25 ? farewell.row_utf8(row + 1) : "";
            std::string have;
            for (int col = 0; col < 81; ++col)
                have += dos::utf8_encode(run.term().cell(row, col).glyph);
            while (!want.empty() && want.back() == ' ') want.pop_back();
            while (!have.empty() && have.back() == ' ') have.pop_back();
            EXPECT_EQ(have, want) << (from_scores ? "from the scores" : "from play") << ", row "
                                  << row << "\n"
                                  << run.text();
        }
        EXPECT_EQ(run.term().cursor_row(), 22) << run.text();
        EXPECT_EQ(run.term().cursor_col(), 0) << run.text();
    }
}

} // namespace
