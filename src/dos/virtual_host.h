// A host for tests and demos: a virtual clock that a pause advances at once, a script of keys
// and typed lines (optionally stamped with the time they arrive), and a recorded speaker.
#pragma once

#include <deque>
#include <functional>
#include <string_view>
#include <vector>

#include "dos/host.h"

namespace dos {

// A note as heard: a frequency held for a length (0 Hz for silence between notes).
struct Tone {
    int hz = 0;
    Millis length = 0;
    bool operator==(const Tone&) const = default;
};

class VirtualHost : public Host {
  public:
    // ---- the script ----------------------------------------------------------------------
    // Unstamped input is typed when the program waits for a key: a pause does not take it.
    // Stamped input arrives at its time, also during a pause, and then waits in the type-ahead.
    void key(int code) { script_.push_back({std::nullopt, static_cast<std::uint8_t>(code)}); }
    void keys(std::initializer_list<int> codes) {
        for (int c : codes) key(c);
    }
    void extended(int scan) { keys({0, scan}); }
    void type(std::string_view text) {
        for (char c : text) key(static_cast<unsigned char>(c));
    }
    void line(std::string_view text) {
        type(text);
        key(13);
    }
    void key_at(Millis at, int code) { script_.push_back({at, static_cast<std::uint8_t>(code)}); }
    void line_at(Millis at, std::string_view text) {
        for (char c : text) key_at(at, static_cast<unsigned char>(c));
        key_at(at, 13);
    }
    bool script_done() const { return script_.empty(); }
    std::size_t script_left() const { return script_.size(); }

    // ---- Host ----------------------------------------------------------------------------
    void present(const Screen& screen) override;
    std::optional<std::uint8_t> wait_key(std::optional<Millis> deadline) override;
    Millis now() override { return now_; }
    std::int64_t time_seconds() override { return seconds_; }
    void speaker(const SpeakerEvent& event) override { timeline_.push_back(event); }
    void status(std::string_view text) override { statuses_.emplace_back(text); }

    // ---- what was recorded ---------------------------------------------------------------
    const std::vector<SpeakerEvent>& timeline() const { return timeline_; }
    // Every status line the program gave, in order.
    const std::vector<std::string>& statuses() const { return statuses_; }
    // Forgets the recorded changes, so that a long run's memory is the game's alone.
    void clear_timeline() { timeline_.clear(); }
    // The timeline as notes: each change lasts until the next one (0 Hz for a silence); a
    // tone still sounding at the end is listed with length 0, a final silence is left out.
    std::vector<Tone> tones() const;
    int presents() const { return presents_; }
    const Screen& presented() const { return presented_; }
    // Called on every present with the screen and the clock, for tests that follow a wipe.
    std::function<void(const Screen&, Millis)> on_present;
    // Called when the program waits for a key and the script is empty: a test's player can
    // look at the game and type the next keys. Typing nothing ends the input.
    std::function<void(VirtualHost&)> on_idle;

    void set_time_seconds(std::int64_t s) { seconds_ = s; }
    void advance(Millis ms) { now_ += ms; }

  private:
    struct Input {
        std::optional<Millis> at;
        std::uint8_t code;
    };
    std::deque<Input> script_;
    std::vector<SpeakerEvent> timeline_;
    std::vector<std::string> statuses_;
    Millis now_ = 0;
    std::int64_t seconds_ = 883612800; // 1998-01-01, an arbitrary fixed seed
    int presents_ = 0;
    Screen presented_;
};

} // namespace dos
