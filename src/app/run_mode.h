// How a run meets the outside world: as it is, recorded into a file as it goes (--record), or
// played back from one (--replay); the hosts and the store the game is given in each case.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "app/sound_host.h"
#include "audio/sink.h"
#include "dos/host.h"
#include "game/store.h"
#include "net/hall_client.h"
#include "net/http.h"
#include "replay/player.h"
#include "replay/recorder.h"
#include "replay/recording.h"
#include "replay/recording_file.h"

namespace app {

// The lines of a run sent both to its file and to memory (--record with --hall).
class BothSinks final : public replay::LineSink {
  public:
    BothSinks(replay::LineSink& a, replay::LineSink& b) : a_(a), b_(b) {}
    void write(std::string_view line) override {
        a_.write(line);
        b_.write(line);
    }
    void flush() override {
        a_.flush();
        b_.flush();
    }

  private:
    replay::LineSink& a_;
    replay::LineSink& b_;
};

struct RunMode {
    std::string record_path; // --record FILE
    std::string replay_path; // --replay FILE, or a hall's address of a run
    replay::RecordingFile file;
    std::optional<replay::Recording> recording; // what --replay plays
    bool in_memory = false;    // the run is also kept in `memory` (to send it to a hall)
    replay::StringSink memory; // the run's lines, when in_memory
    BothSinks both{file, memory};

    bool recording_run() const { return !record_path.empty(); }
    bool replay_run() const { return !replay_path.empty(); }
    // The run is recorded somewhere: into its file, into memory, or both.
    bool recorded() const { return recording_run() || in_memory; }
    replay::LineSink& sink() {
        if (!in_memory) return file;
        return recording_run() ? static_cast<replay::LineSink&>(both) : memory;
    }

    // Before any front end starts: the recording made anew, or read and checked. False after
    // saying why on stderr.
    bool prepare() {
        if (recording_run() && !file.open(record_path)) {
            std::fprintf(stderr, "mudlex: %s\n", file.error().c_str());
            return false;
        }
        if (replay_run()) {
            std::string text, error;
            // A run watched from a hall is fetched whole first, then played as a file.
            const bool fetched = net::web_address(replay_path);
            if (fetched ? !net::fetch_recording(replay_path, text, error)
                        : !replay::read_recording(replay_path, text, error)) {
                std::fprintf(stderr, "mudlex: %s\n", error.c_str());
                return false;
            }
            replay::Parsed parsed = replay::parse(text);
            if (!parsed.recording) {
                std::fprintf(stderr, "mudlex: %s: %s\n",
                             (fetched ? net::printable(replay_path) : replay_path).c_str(),
                             (fetched ? net::printable(parsed.error) : parsed.error).c_str());
                return false;
            }
            recording = std::move(parsed.recording);
        }
        return true;
    }

    // The game clock's time at the start of the run, on the clock the sound is stamped with:
    // a recorded run's clock starts at 0, the others run on the front end's.
    dos::Millis origin(dos::Host& front) const { return recorded() ? 0 : front.now(); }
};

// The hosts and the store of one run, innermost first: the front end, then the recording host
// (whose clock the sound then follows), the sound, then the replay host (which stamps the sound
// with the viewer's clock).
class Wiring {
  public:
    Wiring(RunMode& mode, dos::Host& front, audio::Sink& sound, game::Store& files,
           dos::Millis origin, std::string_view version)
        : mode_(mode) {
        if (mode.recorded()) {
            recorder_.emplace(front, mode.sink(), version);
            sound_.emplace(*recorder_, sound);
            recording_store_.emplace(files, *recorder_);
            host_ = &*sound_;
            store_ = &*recording_store_;
        } else if (mode.recording) {
            sound_.emplace(front, sound);
            player_.emplace(std::move(*mode.recording), *sound_, true, origin);
            replay_store_.emplace(*player_, files.name());
            host_ = &*player_;
            store_ = &*replay_store_;
        } else {
            sound_.emplace(front, sound);
            host_ = &*sound_;
            store_ = &files;
        }
    }

    dos::Host& host() { return *host_; }
    game::Store& store() { return *store_; }
    // The clock the sound was stamped with, for the end of its timeline.
    dos::Millis sound_now() { return sound_->now(); }

    // The status the run ends with, once the game has ended with `status` and the front end,
    // given back, has said `front_status`: 128 + n when signal n ended the run, 129 for a
    // hang-up, a window closed in play or a lost display, 0 otherwise. Its recording's exit line
    // holds it, and a replay of a run a signal ended ends with the recorded run's.
    int run_status(int status, int front_status) const {
        if (front_status != 0) return front_status;
        return player_ ? player_->exit_status(status) : status;
    }

    // Once the run has ended with `status` (run_status()): the recording's last line, and the
    // file put in its place. False when it could not be written whole.
    bool end_recording(int status) {
        if (!recorder_) return true;
        recorder_->exit(status);
        return !mode_.recording_run() || mode_.file.finish();
    }
    // What a replay has to say once it is over (empty when it was the recorded run throughout).
    std::string replay_note(int status) { return player_ ? player_->finish(status) : ""; }

  private:
    RunMode& mode_;
    std::optional<replay::RecordingHost> recorder_;
    std::optional<replay::RecordingStore> recording_store_;
    std::optional<app::SoundHost> sound_;
    std::optional<replay::ReplayHost> player_;
    std::optional<replay::ReplayStore> replay_store_;
    dos::Host* host_ = nullptr;
    game::Store* store_ = nullptr;
};

} // namespace app
