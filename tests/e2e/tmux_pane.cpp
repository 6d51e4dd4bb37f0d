// The tmux pane harness: a private server per pane, capture parsing, polling waits.
#include "tmux_pane.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <sys/wait.h>

namespace e2e {

namespace fs = std::filesystem;

namespace {

// The pause between two looks at a pane, a file or the process list.
constexpr auto kPoll = std::chrono::milliseconds(20);

// Reads to the end of the stream without asking for the size first, which matters for /proc, where
// files report a size of 0. A file that cannot be opened gives an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Gives what the command prints; its exit status is dropped, and a pipe that cannot be opened
// looks like a command that printed nothing.
std::string capture_output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    pclose(pipe);
    return out;
}

// Changes the pen by one sequence of codes, from left to right: 1;31;44 gives bold, foreground 1
// and background 4. Codes not listed here leave the pen as it is.
void apply_sgr(const std::vector<int>& codes, TermCell& pen) {
    for (std::size_t i = 0; i < codes.size(); ++i) {
        int c = codes[i];
        if (c == 0) {
            pen = TermCell{};
        } else if (c == 1) {
            pen.bold = true;
        } else if (c == 5) {
            pen.blink = true;
        } else if (c == 7) {
            pen.reverse = true;
        } else if (c == 22) {
            pen.bold = false;
        } else if (c == 25) {
            pen.blink = false;
        } else if (c == 27) {
            pen.reverse = false;
        } else if (c >= 30 && c <= 37) {
            pen.fg = c - 30;
        } else if (c >= 40 && c <= 47) {
            pen.bg = c - 40;
        } else if (c >= 90 && c <= 97) {
            // The bright colours follow the eight plain ones: 91 gives 9.
            pen.fg = 8 + c - 90;
        } else if (c >= 100 && c <= 107) {
            pen.bg = 8 + c - 100;
        } else if (c == 39) {
            // -1 stands for the terminal's default colour, which is different from any numbered
            // one.
            pen.fg = -1;
        } else if (c == 49) {
            pen.bg = -1;
        } else if ((c == 38 || c == 48) && i + 1 < codes.size()) {
            int& target = c == 38 ? pen.fg : pen.bg;
            if (codes[i + 1] == 5 && i + 2 < codes.size()) {
                target = codes[i + 2];
                // Steps over the 5 and the colour number, so that in 38;5;7 the 5 is not read
                // again as blink nor the 7 as reverse.
                i += 2;
            } else if (codes[i + 1] == 2) {
                target = 1000; // a true colour: no colour of ours
                // Steps over the 2 and the three colour parts; the loop's own step passes the last
                // of them.
                i += 4;
            }
        }
    }
}

} // namespace

// ---- snapshots ------------------------------------------------------------------------------

std::vector<std::vector<TermCell>> parse_capture(const std::string& captured) {
    // There is always a row to append to, the first one from the start and a further one after
    // each line end.
    std::vector<std::vector<TermCell>> rows(1);
    // The pen lives across cells and rows: colours hold until a later sequence changes them.
    TermCell pen;
    for (std::size_t i = 0; i < captured.size();) {
        auto b = static_cast<unsigned char>(captured[i]);
        if (b == '\n') {
            rows.emplace_back();
            ++i;
        } else if (b == 0x1b && i + 1 < captured.size() && captured[i + 1] == '[') {
            // A sequence runs up to its final byte, between 0x40 and 0x7e. Only those ending in
            // 'm' set colours; others are passed over without making cells.
            std::size_t j = i + 2;
            while (j < captured.size() && (captured[j] < 0x40 || captured[j] > 0x7e)) ++j;
            if (j < captured.size() && captured[j] == 'm') {
                std::vector<int> codes;
                std::string params = captured.substr(i + 2, j - i - 2);
                std::stringstream ss(params);
                std::string item;
                while (std::getline(ss, item, ';'))
                    codes.push_back(item.empty() ? 0 : std::atoi(item.c_str()));
                // A bare ESC[m has no parameters and means the same as ESC[0m.
                if (codes.empty()) codes.push_back(0);
                apply_sgr(codes, pen);
            }
            // If the text ended within the sequence, j is the size and i passes it, which ends the
            // loop.
            i = j + 1;
        } else {
            // The first byte of a UTF-8 character tells its length, so that a cell holds a whole
            // character and not a byte.
            std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            TermCell cell = pen;
            cell.ch = captured.substr(i, len);
            rows.back().push_back(cell);
            i += len;
        }
    }
    // The last line end opened a row that does not exist: "a\nb\n" is two rows, not three.
    if (!captured.empty() && captured.back() == '\n') rows.pop_back();
    return rows;
}

// Any position may be asked for, as tmux leaves out the blanks at the end of a row. Outside the
// rows the answer is one shared blank cell; inside, the reference points into this shot and lives
// no longer than its rows.
const TermCell& PaneShot::at(int col, int row) const {
    static const TermCell blank;
    if (row < 0 || row >= static_cast<int>(rows.size())) return blank;
    const auto& r = rows[static_cast<std::size_t>(row)];
    if (col < 0 || col >= static_cast<int>(r.size())) return blank;
    return r[static_cast<std::size_t>(col)];
}

std::string PaneShot::text(int col, int row, int n) const {
    std::string out;
    for (int i = 0; i < n; ++i) out += at(col + i, row).ch;
    return out;
}

// Blanks at the end are dropped, so rows compare equal whether or not the capture held them. A row
// outside the shot gives an empty text.
std::string PaneShot::row_text(int row) const {
    std::string out;
    if (row < 0 || row >= static_cast<int>(rows.size())) return out;
    std::size_t end = rows[static_cast<std::size_t>(row)].size();
    const auto& r = rows[static_cast<std::size_t>(row)];
    while (end > 0 && r[end - 1].ch == " ") --end;
    for (std::size_t i = 0; i < end; ++i) out += r[i].ch;
    return out;
}

std::string PaneShot::all_text() const {
    std::string out;
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) out += row_text(r) + "\n";
    return out;
}

// ---- the pane -------------------------------------------------------------------------------

std::string quote(const std::string& s) {
    // Within single quotes the shell takes everything as it stands except the quote itself, so
    // that one closes the string, adds an escaped quote and opens it again: it's becomes
    // 'it'\''s'.
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

TmuxPane::TmuxPane(int width, int height) {
    // CI has no terminal and no TERM; tmux wants one for its own client side.
    setenv("TERM", "xterm-256color", 0);
    // TMUX is set when the tests themselves run inside tmux, which uses it to refuse sessions
    // nested in one another.
    unsetenv("TMUX");
    // mkdtemp writes the chosen name over the X's, so the string must be writable and is read only
    // afterwards.
    std::string templ = (fs::temp_directory_path() / "mudlex-e2e-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = templ;
    // A socket of its own gives each pane its own server, which the destructor can kill without
    // touching another.
    socket_ = (dir_ / "tmux.sock").string();
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before tmux reads it. Without the status line every row of the window belongs to the pane.
    std::ofstream(dir_ / "tmux.conf") << "set -g status off\n"
                                         "set -g default-terminal tmux-256color\n"
                                         "set -g history-limit 200\n";
    // No startup files, a fixed prompt and a UTF-8 locale, so that the shell looks the same on
    // every machine.
    std::string shell = "env PS1='$ ' HISTFILE=/dev/null LC_ALL=C.UTF-8 bash --norc --noprofile -i";
    // The session is detached and has no terminal to take a size from, so the size is given. The
    // shell starts in dir_, where the relative names in typed commands must land for wait_for_file
    // to find them.
    tmux("-f " + quote((dir_ / "tmux.conf").string()) + " new-session -d -s e2e -x " +
         std::to_string(width) + " -y " + std::to_string(height) + " -c " + quote(dir_.string()) +
         " " + quote(shell));
    // A prompt that never comes leaves ready() false instead of throwing; the tests ask for it
    // first.
    ready_ = wait_for_text("$").has_value();
}

TmuxPane::~TmuxPane() {
    // The server goes before the directory that holds its socket and the shell's files. The error
    // code keeps remove_all from throwing out of a destructor.
    tmux("kill-server");
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

// Errors of tmux come back in the same string as its output.
std::string TmuxPane::tmux(const std::string& args) const {
    return capture_output("tmux -S " + quote(socket_) + " " + args + " 2>&1");
}

void TmuxPane::type_line(const std::string& line) {
    type(line);
    // Enter goes through keys(), as type() sends its text literally and would type the five
    // letters.
    keys({"Enter"});
}

// Names such as "Escape" are turned into keys by tmux; several names go in one call, in their
// order.
void TmuxPane::keys(const std::vector<std::string>& names) {
    std::string args = "send-keys -t e2e";
    for (const auto& n : names) {
        args += ' '; // appended apart: GCC 12 warns falsely (-Wrestrict) on " " + a string
        args += quote(n);
    }
    tmux(args);
}

void TmuxPane::type(const std::string& text) {
    tmux("send-keys -t e2e -l " + quote(text));
}

void TmuxPane::resize(int width, int height) {
    tmux("resize-window -t e2e -x " + std::to_string(width) + " -y " + std::to_string(height));
}

// The cells and the cursor come from two calls made one after the other, not from a single
// instant.
PaneShot TmuxPane::shot() const {
    PaneShot s;
    s.rows = parse_capture(tmux("capture-pane -p -e -t e2e"));
    std::istringstream info(
        tmux("display-message -p -t e2e '#{cursor_x} #{cursor_y} #{cursor_flag} #{alternate_on}'"));
    int visible = 0, alternate = 0;
    info >> s.cursor_x >> s.cursor_y >> visible >> alternate;
    s.cursor_visible = visible != 0;
    s.alternate_screen = alternate != 0;
    return s;
}

// Looks first and checks the time afterwards, so `ok` runs at least once even with a timeout of
// zero. The shot returned is the very one that `ok` accepted.
std::optional<PaneShot> TmuxPane::wait_for(const std::function<bool(const PaneShot&)>& ok,
                                           std::chrono::milliseconds timeout) const {
    auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        PaneShot s = shot();
        if (ok(s)) return s;
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(kPoll);
    }
}

std::optional<PaneShot> TmuxPane::wait_for_text(const std::string& text,
                                                std::chrono::milliseconds timeout) const {
    return wait_for([&](const PaneShot& s) { return s.contains(text); }, timeout);
}

std::optional<std::string> TmuxPane::wait_for_file(const std::string& name,
                                                   std::chrono::milliseconds timeout) const {
    auto until = std::chrono::steady_clock::now() + timeout;
    fs::path path = dir_ / name;
    for (;;) {
        // The shell writes the file whole with one command; a line end says it is done.
        if (fs::exists(path)) {
            std::string content = read_file(path);
            // The redirection creates the file before echo has written to it, so an empty one is
            // not yet an answer.
            if (!content.empty() && content.back() == '\n') return content;
        }
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(kPoll);
    }
}

std::optional<int> TmuxPane::child_pid(const std::string& name) const {
    int shell = std::atoi(tmux("display-message -p -t e2e '#{pane_pid}'").c_str());
    // The program may only just have been typed at the prompt, so it is given some time to appear.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::string pid = entry.path().filename().string();
            if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
            // "pid (comm) state ppid ...": the name may hold blanks, so read from its end.
            std::string stat = read_file(entry.path() / "stat");
            // A process may end between the listing and the read; its text is then empty, no
            // bracket is found and it is skipped. From "4242 (mudlex) S 4200 ..." the part after
            // the last bracket gives state S and parent 4200.
            std::size_t open = stat.find('('), close = stat.rfind(')');
            if (open == std::string::npos || close == std::string::npos) continue;
            std::istringstream rest(stat.substr(close + 1));
            std::string state;
            int ppid = 0;
            rest >> state >> ppid;
            // Both must match, so a program of the same name started from another pane is not
            // taken. The kernel keeps only the first 15 characters of the name.
            if (ppid == shell && stat.substr(open + 1, close - open - 1) == name)
                return std::stoi(pid);
        }
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(kPoll);
    }
}

// Runs a command without a pane, through the shell and to its end. The output files stay in `dir`,
// and the next run there writes over them.
RunResult run_command(const std::string& command_line, const fs::path& dir) {
    fs::path out = dir / "run.out";
    fs::path err = dir / "run.err";
    // The brackets make the redirections hold for the whole command line, even if it has several
    // commands.
    std::string full = "cd " + quote(dir.string()) + " && (" + command_line + ") >" +
                       quote(out.string()) + " 2>" + quote(err.string());
    int raw = std::system(full.c_str());
    RunResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

} // namespace e2e
