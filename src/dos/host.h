// The narrow interface between the PC model and the real world: show the screen, take keys,
// tell the time, drive the speaker. A terminal, a test and any later front end implement it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "dos/screen.h"

namespace dos {

using Millis = std::int64_t;

// One change of the speaker: on at `hz`, or off when `hz` is 0.
struct SpeakerEvent {
    Millis at = 0; // game-clock time of the change, in ms
    int hz = 0;    // 0 = off
    bool operator==(const SpeakerEvent&) const = default;
};

class Host {
  public:
    virtual ~Host() = default;

    // Show the screen model. Called once before every blocking wait.
    virtual void present(const Screen& screen) = 0;

    // The next key byte (extended keys arrive as 0 and then the scan code). Waits until
    // `deadline` (a now() value) at most; with no deadline it waits for as long as it takes.
    // Returns nothing when the deadline passes, or, without a deadline, when input has ended
    // for good (end of a script, a hang-up, a request to quit).
    virtual std::optional<std::uint8_t> wait_key(std::optional<Millis> deadline) = 0;

    // Called before a key typed ahead is taken at a key wait: waits while the player cannot see
    // the screen (a terminal too small for it), so that no key is acted on unseen, and shows
    // `screen` once they can. Keys typed meanwhile are dropped. Returns at once where the
    // screen is always seen.
    virtual void wait_until_seen(const Screen& screen) { (void)screen; }

    // Monotonic milliseconds.
    virtual Millis now() = 0;

    // Wall-clock seconds since 1970, for seeding the random generator.
    virtual std::int64_t time_seconds() = 0;

    // A speaker change stamped with the game clock.
    virtual void speaker(const SpeakerEvent& event) = 0;

    // A few words on the run that stand outside the PC's screen, never over its cells (a
    // replay's pause and pace): the terminal's or the window's title, a line beside the page's
    // screen. Empty when there is nothing to say. A front end without such a place ignores it.
    virtual void status(std::string_view text) { (void)text; }
};

} // namespace dos
