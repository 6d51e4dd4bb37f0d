// Recording a run as it goes: a host that wraps any front end and a store that wraps any store,
// writing one line for each thing the game reads from outside.
//
// The game's clock here moves only when a wait ends: to the deadline of a pause (or, after a
// stall, to the time it really ended, written as a "late" line), or to the time a key came, which
// is kept within the wait that took it. So everything the game sees follows from the lines, and
// a replay on any clock answers every call as this run did.
#pragma once

#include <string>
#include <string_view>

#include "dos/host.h"
#include "game/store.h"
#include "replay/recording.h"

namespace replay {

// Where the lines go, one whole line a call.
class LineSink {
  public:
    virtual ~LineSink() = default;
    virtual void write(std::string_view line) = 0;
    // The lines so far sent on to where they go. A sink may hold lines until then; the host
    // flushes before every frame it shows, so what a frame shows is recorded with it.
    virtual void flush() {}
};

// Lines kept in memory, for tests and for the page.
class StringSink final : public LineSink {
  public:
    void write(std::string_view line) override { text += line; }
    std::string text;
};

// A pause that ends more than this much after its deadline moves the clock to when it ended.
inline constexpr dos::Millis kLateMs = 25;

class RecordingHost final : public dos::Host {
  public:
    // Writes the header at once; the run's clock starts now, at 0.
    RecordingHost(dos::Host& front, LineSink& out, std::string_view program_version);

    void present(const dos::Screen& screen) override {
        out_.flush();
        front_.present(screen);
    }
    std::optional<std::uint8_t> wait_key(std::optional<dos::Millis> deadline) override;
    // Keys dropped while the front cannot be seen never reach the recording.
    void wait_until_seen(const dos::Screen& screen) override { front_.wait_until_seen(screen); }
    dos::Millis now() override { return now_; }
    std::int64_t time_seconds() override;
    // Passed on stamped with the front's own clock (a front that plays sound itself needs it).
    void speaker(const dos::SpeakerEvent& event) override {
        front_.speaker(dos::SpeakerEvent{event.at + base_, event.hz});
    }
    void status(std::string_view text) override { front_.status(text); }

    // The run's last line.
    void exit(int status);
    // A line of the store's, stamped with the clock.
    void write(Event event);

  private:
    dos::Host& front_;
    LineSink& out_;
    dos::Millis base_ = 0;        // the front's time at the start of the run
    dos::Millis now_ = 0;         // the game's clock
    dos::Millis last_empty_ = -1; // where the last pause with no key ended
    bool ended_ = false;          // input has ended for good
};

class RecordingStore final : public game::Store {
  public:
    RecordingStore(game::Store& inner, RecordingHost& host) : inner_(inner), host_(host) {}

    Load load(std::size_t max_bytes) override;
    Replaced replace(std::string_view bytes) override;
    std::string name() const override { return inner_.name(); }
    std::string lock() override;
    void unlock() override;

  private:
    game::Store& inner_;
    RecordingHost& host_;
};

} // namespace replay
