// The export: a replay on a virtual front whose every presented screen becomes pictures.
#include "export/export.h"

#include <algorithm>
#include <optional>

#include "dos/console.h"
#include "dos/virtual_host.h"
#include "game/game.h"
#include "pixel/palette.h"
#include "replay/player.h"

namespace exporter {

namespace {

// Whether a screen changes while it stands: a cursor shown, or text that blinks.
bool blinks(const dos::Screen& s) {
    if (s.cursor_visible()) return true;
    return std::any_of(s.cells.begin(), s.cells.end(),
                       [](const dos::Cell& c) { return (c.attr & 0x80) != 0; });
}

} // namespace

CanvasSize canvas_size(pixel::Look look) {
    const pixel::CellSize cell = pixel::cell_size(look);
    // Every screen fills the canvas of the 80-column mode: a 40-column one with its pixels
    // twice as wide, as the PC's monitor showed it.
    return {80 * cell.w, dos::kRows * cell.h};
}

Played play_pictures(replay::Recording recording, pixel::Look look, Pictures& pictures,
                     const std::function<void(double)>& progress) {
    Played out;
    const dos::Millis total = recording.events.empty() ? 0 : recording.events.back().at;
    const CanvasSize size = canvas_size(look);
    const int width = size.width, height = size.height;
    dos::VirtualHost front;
    replay::ReplayHost host(std::move(recording), front, false);
    replay::ReplayStore store(host);
    dos::Console con(host);
    game::Mudlex game(con, store);

    pixel::Frame frame;
    std::vector<std::uint8_t> canvas(static_cast<std::size_t>(width) *
                                     static_cast<std::size_t>(height));
    auto draw = [&](const dos::Screen& s, std::int64_t at) {
        pixel::render(s, pixel::phases_at(at, look), frame, look);
        const int scale = width / frame.width;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                canvas[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                       static_cast<std::size_t>(x)] = frame.at(x / scale, y);
        pictures.picture(canvas, at);
    };

    std::optional<dos::Screen> shown; // the screen on the monitor
    dos::Millis shown_at = 0;         // since when, on the game's clock
    std::int64_t out_ms = 0;          // since when, on the animation's
    // The shown screen for `span` ms of the game's time, a pause shortened, with its blinks.
    auto hold = [&](dos::Millis span) {
        span = std::min<dos::Millis>(span, kMaxPauseMs);
        draw(*shown, out_ms);
        if (blinks(*shown)) {
            for (std::int64_t t = pixel::next_phase_change(out_ms, look, pixel::kCursorBlinkFrames);
                 t < out_ms + span;
                 t = pixel::next_phase_change(t, look, pixel::kCursorBlinkFrames))
                draw(*shown, t);
        }
        out_ms += span;
    };
    front.on_present = [&](const dos::Screen& s, dos::Millis) {
        dos::Millis t = host.now();
        if (shown) hold(t - shown_at);
        shown = s;
        shown_at = t;
        if (progress && total > 0)
            progress(std::min(1.0, static_cast<double>(t) / static_cast<double>(total)));
    };
    out.status = game.main();
    out.note = host.finish(out.status);
    // The last screen stays, as DOS left it on the monitor.
    if (shown) hold(kMaxPauseMs);
    if (progress) progress(1.0);
    out.end_ms = out_ms;
    return out;
}

} // namespace exporter
