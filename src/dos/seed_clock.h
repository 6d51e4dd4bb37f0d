// A front end whose wall clock answers one fixed second: the game seeds its random numbers
// from that answer, so a fixed second is a fixed field (the same hearts in the same places,
// game after game). Everything else goes to the front end as it is. A recording made through it
// holds that answer as it holds any clock's, so its replay needs nothing more.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "dos/host.h"

namespace dos {

class SeedClock final : public Host {
  public:
    // `seconds` below 0: the front end's own clock.
    SeedClock(Host& front, std::int64_t seconds) : front_(front), seconds_(seconds) {}

    void present(const Screen& s) override { front_.present(s); }
    std::optional<std::uint8_t> wait_key(std::optional<Millis> deadline) override {
        return front_.wait_key(deadline);
    }
    void wait_until_seen(const Screen& screen) override { front_.wait_until_seen(screen); }
    Millis now() override { return front_.now(); }
    std::int64_t time_seconds() override { return seconds_ < 0 ? front_.time_seconds() : seconds_; }
    void speaker(const SpeakerEvent& e) override { front_.speaker(e); }
    void status(std::string_view text) override { front_.status(text); }

  private:
    Host& front_;
    std::int64_t seconds_;
};

} // namespace dos
