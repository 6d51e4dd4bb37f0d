// Playing a recording back: a host that answers the game from the recording, on the clock the
// recorded run had, while it waits on a real front end to keep the recorded pace and to take the
// viewer's keys; and a store that serves the recorded table and never touches a real one.
#pragma once

#include <optional>
#include <string>

#include "dos/host.h"
#include "game/store.h"
#include "replay/recording.h"

namespace replay {

// The viewer's keys.
inline constexpr std::uint8_t kStopKey = 27;   // Esc: the replay ends
inline constexpr std::uint8_t kPauseKey = ' '; // pauses, and goes on
inline constexpr std::uint8_t kFasterKey = '+';
inline constexpr std::uint8_t kSlowerKey = '-';
inline constexpr int kMinPace = -3; // 1/8 of the recorded pace, as a power of two
inline constexpr int kMaxPace = 4;  // 16 times
// A front's wait to show the screen up to this long is its drawing, not a hold of the replay.
inline constexpr dos::Millis kDrawingMs = 250;

// What the front shows of a replay's state outside the PC's screen: "replay paused", "replay at
// x2", "replay paused, at x1/8"; empty at the recorded pace, playing.
std::string state_text(bool paused, int pace);

class ReplayHost final : public dos::Host {
  public:
    // Shows on `front` and keeps the pace on its clock (a virtual host's clock makes a replay as
    // fast as the game can run), from `origin` on that clock (by default its time now). `paced`
    // false: no waits at all, the pace is the machine's.
    ReplayHost(Recording recording, dos::Host& front, bool paced = true,
               std::optional<dos::Millis> origin = std::nullopt);

    // Once the game has left the recording (it ran out, or went another way), the front keeps
    // the last screen the recording reached: what the game draws on its way out is no part of
    // the recorded run.
    void present(const dos::Screen& screen) override {
        if (!off_track_) front_.present(screen);
    }
    std::optional<std::uint8_t> wait_key(std::optional<dos::Millis> deadline) override;
    // While the front cannot show the screen (a terminal too small), the replay holds, as a
    // pause does: the recorded run held there too, and the viewer would miss what follows.
    void wait_until_seen(const dos::Screen& screen) override;
    dos::Millis now() override { return now_; }
    std::int64_t time_seconds() override;
    // Passed on to the front stamped with its own clock, as the viewer hears it.
    void speaker(const dos::SpeakerEvent& event) override;
    void status(std::string_view text) override { front_.status(text); }

    // The store's answers, taken in their turn. The recorded reasons and notes come back as
    // shown() writes them: the game puts them in messages, and they are the recording's words.
    game::Store::Load load(std::size_t max_bytes);
    game::Store::Replaced replace(std::string_view bytes);
    std::string lock();
    void unlock();
    // What the table holds by now: the bytes last loaded or replaced, if any.
    const std::optional<std::string>& table() const { return table_; }

    // Once the game has ended with `status`: what the viewer should know (the recording ran out,
    // or went another way, or the run ended otherwise than recorded, or a signal ended the
    // recorded run); empty when the replay was the recorded run to its end, or the viewer
    // stopped it.
    std::string finish(int status);
    // The status the replay ends with once the game has ended with `status`: the recorded
    // run's own when a signal, a hang-up or a lost display ended it (its exit line holds 128 + n,
    // which the game's own statuses never reach), otherwise `status`.
    int exit_status(int status) const;

    // The front's time at the start of the replay: the game's clock 0.
    dos::Millis origin() const { return origin_; }
    // The pace as a power of two (0: as recorded), and whether the viewer has paused.
    int pace() const { return pace_; }
    bool paused() const { return paused_; }
    bool stopped() const { return stopped_; }

  private:
    const Event* peek() const;
    // Notes that the game asked for something other than the recording holds next; from then
    // on the recording is no longer followed.
    void part(const std::string& asked);
    void keep_pace(dos::Millis to); // waits on the front until the clock `to` is due
    void viewer_key(std::uint8_t key, dos::Millis to);
    void show_state(); // tells the front the pause and the pace once they changed
    dos::Millis front_time(dos::Millis at) const; // game clock to the front's, at this pace
    void rebase(dos::Millis to);

    Recording rec_;
    dos::Host& front_;
    bool paced_;
    std::size_t next_ = 0;   // the next event to serve
    dos::Millis now_ = 0;    // the game's clock
    bool ended_ = false;     // input has ended, as it did in the recorded run
    bool off_track_ = false; // the game went another way than the recording
    bool stopped_ = false;   // the viewer ended the replay (Esc, or closing the front)
    std::string note_;       // why the recording was no longer followed
    std::int64_t clock_ = 0; // the last wall-clock answer
    std::optional<std::string> table_;
    // The pace: the front's time `base_front_` stands for the game's time `base_game_`.
    dos::Millis origin_ = 0, base_front_ = 0, base_game_ = 0;
    int pace_ = 0;
    bool paused_ = false;
    std::string shown_state_;    // what the front was last told of them
    dos::Millis last_sound_ = 0; // the last speaker stamp passed on
};

class ReplayStore final : public game::Store {
  public:
    explicit ReplayStore(ReplayHost& host, std::string name = "mudlex.dat")
        : host_(host), name_(std::move(name)) {}

    Load load(std::size_t max_bytes) override { return host_.load(max_bytes); }
    Replaced replace(std::string_view bytes) override { return host_.replace(bytes); }
    std::string name() const override { return name_; }
    std::string lock() override { return host_.lock(); }
    void unlock() override { host_.unlock(); }

  private:
    ReplayHost& host_;
    std::string name_;
};

} // namespace replay
