// The terminal host: shows the PC screen model on a terminal (terminfo, raw modes, one write a
// frame) and reads keys, with the signal handling that gives the terminal back on every way out.
#pragma once

#include <memory>
#include <string>

#include "dos/host.h"
#include "dos/screen.h"

namespace term {

// How the 40-column screens are drawn: on DEC double-width lines, one glyph a cell; as pairs of
// terminal columns; or on the lines where the terminal is found at start-up to honour them.
enum class Cells { Auto, Wide, Pairs };

struct Options {
    bool ascii = false;        // ASCII stand-ins for every glyph, whatever the locale
    Cells cells = Cells::Auto; // double-width lines or pairs for the 40-column screens
};

class TermHost final : public dos::Host {
  public:
    explicit TermHost(Options options = {});
    ~TermHost() override;
    TermHost(const TermHost&) = delete;
    TermHost& operator=(const TermHost&) = delete;

    // Takes over the terminal on standard input and output. False, with the reason in
    // `error`, when it cannot (TERM not set, unknown, or unable to place the cursor). Only one
    // host may be started at a time.
    bool start(std::string& error);

    // Gives the terminal back and leaves `last` on it as plain text (the program's last
    // screen, as DOS left it). Returns 128 plus the signal that asked the program to end
    // (Ctrl-C, SIGTERM, SIGHUP), or 0 when none did.
    int finish(const dos::Screen& last);

    // ---- Host ----------------------------------------------------------------------------
    void present(const dos::Screen& screen) override;
    std::optional<std::uint8_t> wait_key(std::optional<dos::Millis> deadline) override;
    void wait_until_seen(const dos::Screen& screen) override;
    dos::Millis now() override;
    std::int64_t time_seconds() override;
    void speaker(const dos::SpeakerEvent&) override {} // the program routes sound itself
    // In the terminal's title ("MUDLEX - replay paused"), where it has one; its own title is
    // saved first and put back when the game ends.
    void status(std::string_view text) override;

  private:
    struct State; // the terminal side, kept out of this header
    std::unique_ptr<State> s_;
};

} // namespace term
