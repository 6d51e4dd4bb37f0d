// The export: a replay on a virtual front whose every presented screen becomes pictures.
#include "export/export.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "dos/console.h"
#include "game/game.h"
#include "pixel/palette.h"
#include "pixel/scale.h"
#include "replay/player.h"

namespace exporter {

namespace {

// Whether a screen changes while it stands: a cursor shown, or text that blinks.
bool blinks(const dos::Screen& s) {
    if (s.cursor_visible()) return true;
    return std::any_of(s.cells.begin(), s.cells.end(),
                       [](const dos::Cell& c) { return (c.attr & 0x80) != 0; });
}

// Whether two screens are alike: their cells compared as one run of bytes (a cell is its two
// bytes, nothing between them), then the mode and the cursor. Far cheaper than the cell-by-cell
// operator==, for the one question asked at every screen a run shows.
bool same(const dos::Screen& a, const dos::Screen& b) {
    static_assert(sizeof(dos::Cell) == 2 && std::has_unique_object_representations_v<dos::Cell>);
    // A field added to the screen is compared here too; its marks say nothing of what it shows.
    static_assert(sizeof(dos::Screen) == sizeof(dos::Screen::cells) + sizeof(dos::Screen::marks) +
                                             4 * sizeof(int) /* mode, cursor, padding */);
    return a.mode == b.mode && a.cur_x == b.cur_x && a.cur_y == b.cur_y &&
           a.cursor_start == b.cursor_start && a.cursor_end == b.cursor_end &&
           std::memcmp(a.cells.data(), b.cells.data(), sizeof a.cells) == 0;
}

// The front the replay runs on: a clock that every wait moves on to its end at once, the screens
// handed to `show` (which answers how far through the run the game is, for `progress`; less
// than 0 for a run with no length to tell it by), the speaker unheard. At each wait it asks
// `go_on` whether to go on; once told no it answers the replay's stop key and shows nothing more.
class Front final : public dos::Host {
  public:
    Front(std::function<double(const dos::Screen&)> show,
          const std::function<void(double)>& progress, const std::function<bool()>& go_on)
        : show_(std::move(show)), progress_(progress), go_on_(go_on) {}

    void present(const dos::Screen& screen) override {
        if (cancelled_) return;
        const double done = show_(screen);
        if (progress_ && done >= 0) progress_(done);
    }
    std::optional<std::uint8_t> wait_key(std::optional<dos::Millis> deadline) override {
        if (deadline) now_ = std::max(now_, *deadline);
        if (!cancelled_ && go_on_ && !go_on_()) cancelled_ = true;
        if (cancelled_) return replay::kStopKey;
        return std::nullopt;
    }
    dos::Millis now() override { return now_; }
    std::int64_t time_seconds() override { return 0; } // the recording's clock answers
    void speaker(const dos::SpeakerEvent&) override {}

    bool cancelled() const { return cancelled_; }

  private:
    std::function<double(const dos::Screen&)> show_;
    const std::function<void(double)>& progress_;
    const std::function<bool()>& go_on_;
    dos::Millis now_ = 0;
    bool cancelled_ = false;
};

} // namespace

CanvasSize canvas_size(Drawing drawing) {
    const pixel::CellSize cell = pixel::cell_size(drawing.look);
    // Every screen fills the canvas of the 80-column mode: a 40-column one with its pixels
    // twice as wide, as the PC's monitor showed it; at 4:3 its rows as much taller as the
    // monitor drew them.
    const int width = 80 * cell.w, rows = dos::kRows * cell.h;
    return {width, drawing.aspect == Aspect::FourThree ? width * 3 / 4 : rows};
}

Played play_pictures(replay::Recording recording, Drawing drawing, Pictures& pictures,
                     const std::function<void(double)>& progress,
                     const std::function<bool()>& go_on) {
    Played out;
    const dos::Millis total = recording.events.empty() ? 0 : recording.events.back().at;
    const pixel::Look look = drawing.look;
    const CanvasSize size = canvas_size(drawing);
    const int width = size.width, height = size.height;
    // The frame row each canvas row shows. At 4:3 a frame row takes one or two canvas rows
    // (the CGA's two or three), spread evenly: the window's even scale, with each row an edge
    // crosses given whole to the frame row that covers more of it, since the GIF holds only the
    // 16 colours and a blend of two is mostly a third, which would fringe every glyph.
    const std::vector<int> frame_row =
        pixel::nearest(height, dos::kRows * pixel::cell_size(look).h);

    pixel::Frame frame;
    std::vector<std::uint8_t> canvas(static_cast<std::size_t>(width) *
                                     static_cast<std::size_t>(height));
    // The screen last drawn, and the phases it was drawn in. The same screen in the same phases
    // (or, when nothing on it blinks, in any) is the same picture: a run of beeps and pauses that
    // change nothing on the screen costs a comparison of the screen's cells each.
    std::optional<dos::Screen> drawn;
    pixel::Phases drawn_phases;
    bool drawn_blinks = false;
    auto draw = [&](const dos::Screen& s, std::int64_t at) {
        const pixel::Phases phases = pixel::phases_at(at, look);
        if (drawn && same(*drawn, s) && (!drawn_blinks || phases == drawn_phases)) return;
        drawn = s;
        drawn_phases = phases;
        drawn_blinks = blinks(s);
        pixel::render(s, phases, frame, look);
        // A 40-column frame is half the canvas's width: each of its pixels fills two.
        const auto scale = static_cast<std::size_t>(width / frame.width);
        const auto w = static_cast<std::size_t>(width), fw = static_cast<std::size_t>(frame.width);
        for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
            std::uint8_t* to = canvas.data() + y * w;
            const int row = frame_row[y];
            if (y > 0 && frame_row[y - 1] == row) { // a frame row taken twice: copied
                std::memcpy(to, to - w, w);
                continue;
            }
            const std::uint8_t* from = frame.pixels.data() + static_cast<std::size_t>(row) * fw;
            if (scale == 1) {
                std::memcpy(to, from, w);
            } else if (scale == 2) { // a loop the compiler widens, not a call a pixel
                for (std::size_t x = 0; x < fw; ++x) to[2 * x] = to[2 * x + 1] = from[x];
            } else {
                for (std::size_t x = 0; x < fw; ++x) std::fill_n(to + x * scale, scale, from[x]);
            }
        }
        pictures.picture(canvas, at);
    };

    std::optional<dos::Screen> shown; // the screen on the monitor
    bool shown_blinks = false;        // whether anything on it blinks
    dos::Millis shown_at = 0;         // since when, on the game's clock
    std::int64_t out_ms = 0;          // since when, on the animation's
    // The shown screen for `span` ms of the game's time, a pause shortened, with its blinks.
    auto hold = [&](dos::Millis span) {
        span = std::min<dos::Millis>(span, kMaxPauseMs);
        draw(*shown, out_ms);
        if (shown_blinks) {
            for (std::int64_t t = pixel::next_phase_change(out_ms, look, pixel::kCursorBlinkFrames);
                 t < out_ms + span;
                 t = pixel::next_phase_change(t, look, pixel::kCursorBlinkFrames))
                draw(*shown, t);
        }
        out_ms += span;
    };
    replay::ReplayHost* clock = nullptr; // the game's clock, once the replay is made
    Front front(
        [&](const dos::Screen& s) {
            dos::Millis t = clock->now();
            if (shown) hold(t - shown_at);
            if (!shown || !same(*shown, s)) {
                shown = s;
                shown_blinks = blinks(s);
            }
            shown_at = t;
            return total > 0 ? std::min(1.0, static_cast<double>(t) / static_cast<double>(total))
                             : -1.0;
        },
        progress, go_on);
    // Paced on the front's clock, so that the front sees every wait of the run; that clock moves
    // at once, so the replay runs as fast as the game can.
    replay::ReplayHost host(std::move(recording), front, true);
    clock = &host;
    replay::ReplayStore store(host);
    dos::Console con(host);
    game::Mudlex game(con, store);
    out.status = game.main();
    // What the game wrote after its last wait (the farewell) is shown as the replay's front
    // end shows the screen the game leaves; through the replay, which keeps the last screen of
    // the recording instead once the game has left it.
    con.present();
    out.note = host.finish(out.status);
    out.cancelled = front.cancelled();
    if (out.cancelled) return out;
    // The last screen stays, as DOS left it on the monitor.
    if (shown) hold(kMaxPauseMs);
    if (progress) progress(1.0);
    out.end_ms = out_ms;
    return out;
}

} // namespace exporter
