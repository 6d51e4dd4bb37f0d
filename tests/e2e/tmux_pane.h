// A pseudo-terminal under tmux for end-to-end runs: an interactive shell in a pane of a private
// tmux server, in a temporary directory of its own; keys in, the parsed pane (glyphs, colours,
// cursor, modes) out.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fixed_field.h"

namespace e2e {

// Text as the 40-column screens show it in a pane, each cell two columns: a blank after each
// character.
inline std::string spaced(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (!out.empty()) out += ' ';
        out += c;
    }
    return out;
}

// One terminal cell as tmux shows it.
struct TermCell {
    std::string ch = " "; // the glyph, UTF-8
    int fg = -1;          // terminal colour number, -1 default
    int bg = -1;          // terminal colour number, -1 default
    bool bold = false;
    bool blink = false;
    bool reverse = false;
};

// A snapshot of the pane.
struct PaneShot {
    std::vector<std::vector<TermCell>> rows; // [row][column], from 0
    int cursor_x = 0, cursor_y = 0;
    bool cursor_visible = false;
    bool alternate_screen = false;

    const TermCell& at(int col, int row) const;
    // `n` glyphs from (col, row) joined.
    std::string text(int col, int row, int n) const;
    std::string row_text(int row) const; // without trailing blanks
    std::string all_text() const;        // all rows, '\n' after each
    bool contains(const std::string& s) const { return all_text().find(s) != std::string::npos; }
};

// Parses `capture-pane -p -e` output: UTF-8 text with SGR escape sequences.
std::vector<std::vector<TermCell>> parse_capture(const std::string& captured);

class TmuxPane {
  public:
    TmuxPane(int width, int height);
    ~TmuxPane();
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    // The shell in the pane has shown its prompt.
    bool ready() const { return ready_; }

    // Types `line` and Enter at the shell.
    void type_line(const std::string& line);
    // tmux key names: "Up", "Escape", "C-c", "Enter", ...
    void keys(const std::vector<std::string>& names);
    // Literal text, each character a key.
    void type(const std::string& text);
    void resize(int width, int height);

    PaneShot shot() const;
    // Polls the pane until `ok` holds; the last snapshot either way.
    std::optional<PaneShot>
    wait_for(const std::function<bool(const PaneShot&)>& ok,
             std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    std::optional<PaneShot>
    wait_for_text(const std::string& text,
                  std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Waits for a file in the pane's directory (written by the shell once a command is done).
    std::optional<std::string>
    wait_for_file(const std::string& name,
                  std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    // The process id of a program that the pane's shell started, found by its name among
    // the shell's children.
    std::optional<int> child_pid(const std::string& name) const;

    // Runs a tmux command against this server; its output.
    std::string tmux(const std::string& args) const;

  private:
    std::filesystem::path dir_;
    std::string socket_;
    bool ready_ = false;
};

// Shell quoting for a single argument.
std::string quote(const std::string& s);

// Runs a command line with /bin/sh; its exit status and what it wrote to stdout and stderr.
struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};
RunResult run_command(const std::string& command_line, const std::filesystem::path& dir);

} // namespace e2e
