// The SDL2 window host: the screen model drawn by the pixel renderer and scaled into the
// window at 4:3, key events turned into the PC's codes, waits that sleep in SDL until an event,
// the deadline or the next blink of something shown.
#pragma once

#include <memory>
#include <string>

#include "pixel/render.h"
#include "window/window.h"

namespace window {

class WindowHost final : public Window {
  public:
    explicit WindowHost(pixel::Look look = pixel::kDefaultLook);
    ~WindowHost() override;
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    // Opens the window; false with the reason in `error` (no display, most often). Once only.
    bool open(std::string& error);

    // ---- Window --------------------------------------------------------------------------
    void finish(const dos::Screen& last) override;
    int quit_signal() const override;
    std::string lost_display() const override;

    // ---- Host ----------------------------------------------------------------------------
    void present(const dos::Screen& screen) override;
    std::optional<std::uint8_t> wait_key(std::optional<dos::Millis> deadline) override;
    dos::Millis now() override;
    std::int64_t time_seconds() override;
    void speaker(const dos::SpeakerEvent&) override {} // the program routes sound itself
    // In the window's title, after the game's name: "MUDLEX - replay paused".
    void status(std::string_view text) override;

  private:
    struct State; // the SDL side, kept out of this header
    std::unique_ptr<State> s_;
};

} // namespace window
