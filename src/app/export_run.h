// --replay FILE --export FILE.gif: the recorded run as an animated GIF, with a progress bar on
// stderr when it is a terminal.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "export/export.h"
#include "replay/recording.h"
#include "store/output_file.h"

namespace app {

// The bar: the share of the run's time done, at most ten times a second.
class ProgressBar {
  public:
    explicit ProgressBar(std::string what) : what_(std::move(what)) {}
    void operator()(double done) {
        auto now = std::chrono::steady_clock::now();
        if (done < 1.0 && shown_ && now - last_ < std::chrono::milliseconds(100)) return;
        if (done >= 1.0 && finished_) return;
        last_ = now;
        shown_ = true;
        finished_ = done >= 1.0;
        constexpr int kWidth = 30;
        int filled = static_cast<int>(done * kWidth);
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.append(static_cast<std::size_t>(kWidth - filled), '.');
        std::fprintf(stderr, "\rmudlex: exporting %s [%s] %3d%%%s", what_.c_str(), bar.c_str(),
                     static_cast<int>(done * 100), finished_ ? "\n" : "");
        std::fflush(stderr);
    }

  private:
    std::string what_;
    std::chrono::steady_clock::time_point last_{};
    bool shown_ = false, finished_ = false;
};

// An export ended by a signal leaves nothing of its file: the part without a name goes with the
// process, and one that has a name (a file system that cannot make a file without one) is
// removed here, before the signal ends the program with its own status.
inline void end_by_signal(int sig) {
    store::remove_unfinished_outputs();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

inline void remove_outputs_on_signals() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM})
        std::signal(sig, &end_by_signal);
}

// The export's exit status: 0 when the file is whole, 2 when it could not be begun, 3 when it
// could not be written whole.
inline int export_run(replay::Recording recording, const std::string& recording_path,
                      const std::string& gif_path, exporter::Drawing drawing) {
    remove_outputs_on_signals();
    ProgressBar bar(gif_path);
    std::function<void(double)> progress;
    if (isatty(STDERR_FILENO)) progress = [&bar](double done) { bar(done); };
    exporter::Exported done =
        exporter::export_gif(std::move(recording), gif_path, drawing, progress);
    if (!done.note.empty())
        std::fprintf(stderr, "mudlex: %s: %s\n", recording_path.c_str(), done.note.c_str());
    if (!done.ok) {
        std::fprintf(stderr, "mudlex: %s\n", done.error.c_str());
        return done.frames == 0 && done.shown_ms == 0 ? 2 : 3;
    }
    return 0;
}

} // namespace app
