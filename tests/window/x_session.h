// The end-to-end tests' X session: an Xvfb server of the test's own on a free display number,
// programs run on it (mudlex, xdotool, ImageMagick's import), screenshots of a window, and the
// close request a window manager sends when the user closes a window.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace window_test {

// True when `program` is an executable file in one of PATH's directories.
bool installed(const std::string& program);

class Xvfb {
  public:
    Xvfb() = default;
    ~Xvfb(); // kills the server
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // Starts Xvfb with one screen of `screen` (e.g. "1280x1024x24"); the server picks a free
    // display number and tells it through a pipe. False with the reason in `error`.
    bool start(const std::string& screen, std::string& error);
    const std::string& display() const { return display_; } // ":N"
    // Kills the server at once (SIGKILL, as a crash would), and waits for it to go.
    void kill();

  private:
    pid_t pid_ = -1;
    std::string display_;
};

// A program run with its standard input on /dev/null and its output in two files.
class Child {
  public:
    Child() = default;
    ~Child(); // kills it if it still runs
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Starts `argv` in `dir` with `env` added to (or, with an empty value, removed from) the
    // environment; standard output and error go to dir/stdout.txt and dir/stderr.txt.
    bool start(const std::vector<std::string>& argv, const std::filesystem::path& dir,
               const std::vector<std::pair<std::string, std::string>>& env);
    // The exit status (128 + n for signal n) once it ends within `timeout_ms`; nothing if not.
    std::optional<int> wait(int timeout_ms);
    bool running();
    void signal(int sig);
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Runs a tool on `display` to its end; its standard output, or nothing when it failed.
std::optional<std::string> run_tool(const std::string& display,
                                    const std::vector<std::string>& argv);

// An RGB screenshot.
struct Shot {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb; // 3 bytes a pixel, row-major
    std::uint32_t at(int x, int y) const {
        const auto i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                        static_cast<std::size_t>(x)) *
                       3;
        return static_cast<std::uint32_t>(rgb[i]) << 16 |
               static_cast<std::uint32_t>(rgb[i + 1]) << 8 | rgb[i + 2];
    }
};

// The window's contents as ImageMagick's import takes them (a PPM read back); nothing when the
// window cannot be taken.
std::optional<Shot> screenshot(const std::string& display, const std::string& window);

// Asks the window to close as a window manager does when the user closes it (a WM_PROTOCOLS
// client message with WM_DELETE_WINDOW). False when the display cannot be opened.
bool request_close(const std::string& display, const std::string& window);

} // namespace window_test
