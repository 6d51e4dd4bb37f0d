// The browser host: the screen drawn on the page's canvas by the pixel renderer, keys from the
// page's queue, waits that yield to the browser (ASYNCIFY) instead of polling, the speaker
// rendered for the audio worklet.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "dos/host.h"
#include "pixel/render.h"
#include "web/web_audio.h"

namespace web {

class WebHost final : public dos::Host {
  public:
    explicit WebHost(WebAudio& audio) : audio_(audio) {}

    void present(const dos::Screen& screen) override;
    std::optional<std::uint8_t> wait_key(std::optional<dos::Millis> deadline) override;
    dos::Millis now() override;
    std::int64_t time_seconds() override;
    void speaker(const dos::SpeakerEvent& event) override;
    // A replay's pause and pace, shown beside the canvas.
    void status(std::string_view text) override;

    // The blink timer: draws the last screen in the blink phases of this moment.
    void redraw();
    // The audio timer: renders what the clock has made certain while the game waits.
    void audio_tick();
    // Draws in `look` from now on, the screen shown at once.
    void set_look(pixel::Look look);
    // Called after every present, for the page's notes on the game.
    std::function<void()> on_present;

  private:
    void draw(bool force);
    dos::Millis display_time(); // ms since the display started, for the blink phases
    void schedule_audio();
    void set_audio_timer(double ms); // page::schedule_audio, called only when it changes anything

    WebAudio& audio_;
    std::optional<dos::Screen> shown_;       // the screen last presented
    pixel::Phases shown_phases_;             // the blink phases it was drawn in
    pixel::Changes changes_;                 // of the canvas since it was last drawn
    pixel::Look look_ = pixel::kDefaultLook; // how it is drawn
    std::unique_ptr<std::uint32_t[]> words_; // the frame as the canvas takes its pixels
    std::size_t words_count_ = 0;            // how many words_ holds
    std::optional<double> display_start_;    // page clock at the first present
    bool line_input_ = false;                // the cursor shows: the game reads a typed line
    std::optional<dos::Millis> pause_end_;   // the deadline of the wait in progress, if any
    int blink_period_ = 0;                   // display frames per blink phase of shown_, or 0
    bool redraw_known_ = false;              // the page's blink timer is as redraw_due_ says
    std::optional<dos::Millis> redraw_due_;  // the display time it goes off at, if set
    // The page's audio timer may be pending (at first, whatever an earlier run left, it may).
    bool audio_timer_ = true;
};

} // namespace web
