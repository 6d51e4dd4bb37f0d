// The browser host's screen, keys, clock and speaker.
#include "web/web_host.h"

#include <array>
#include <cmath>

#include "pixel/palette.h"
#include "web/page.h"

namespace web {

namespace {

// The 16 colours as the canvas's RGBA pixels, one 32-bit word each: red in the lowest byte, as
// WebAssembly's memory is little-endian.
constexpr std::array<std::uint32_t, 16> kCanvasWords = [] {
    std::array<std::uint32_t, 16> words{};
    for (std::size_t i = 0; i < words.size(); ++i) {
        const pixel::Rgb& c = pixel::kPalette[i];
        words[i] = 0xFF000000u | static_cast<std::uint32_t>(c.b) << 16 |
                   static_cast<std::uint32_t>(c.g) << 8 | c.r;
    }
    return words;
}();

// How often the audio timer renders while a tone sounds during a wait for a key.
constexpr double kAudioTickMs = 10;

// Display frames per blink phase of what `screen` shows: the cursor's when it shows (the text's
// phase turns with every second one of its turns), else the text's when any cell blinks, else 0.
int blink_period(const dos::Screen& screen) {
    if (screen.cursor_visible()) return pixel::kCursorBlinkFrames;
    const int cols = screen.cols();
    for (int y = 1; y <= dos::kRows; ++y) {
        const dos::Cell* row = &screen.at(1, y);
        for (int x = 0; x < cols; ++x)
            if ((row[x].attr & 0x80) != 0) return pixel::kTextBlinkFrames;
    }
    return 0;
}

} // namespace

// ---- screen -------------------------------------------------------------------------------------

dos::Millis WebHost::display_time() {
    const double t = page::now_ms();
    if (!display_start_) display_start_ = t;
    return static_cast<dos::Millis>(t - *display_start_);
}

void WebHost::draw(bool force) {
    const dos::Millis t = display_time();
    const pixel::Phases phases = pixel::phases_at(t, look_);
    if (force || phases != shown_phases_) {
        shown_phases_ = phases;
        const pixel::FrameSize size = pixel::frame_size(*shown_, look_);
        const auto count =
            static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height);
        // Every pixel is drawn, so the buffer is never cleared: the first frame runs before the
        // browser has optimised this code, and a pass over the whole buffer would cost as much
        // as the drawing.
        if (words_count_ < count) {
            words_.reset(new std::uint32_t[count]);
            words_count_ = count;
            changes_.forget();
        }
        // Only the cells that changed are drawn again, and only the rectangle around them put.
        const std::vector<pixel::CellRun>& runs = changes_.take(*shown_, phases);
        pixel::PixelBox box{0, 0, size.width, size.height};
        if (changes_.whole()) {
            pixel::render_words(*shown_, phases, look_, {words_.get(), count}, kCanvasWords);
        } else {
            pixel::render_words_cells(*shown_, phases, look_, {words_.get(), count}, kCanvasWords,
                                      runs);
            box = pixel::bounding_box(runs, look_);
        }
        if (box.x1 > box.x0)
            page::draw(reinterpret_cast<const std::uint8_t*>(words_.get()), size.width, size.height,
                       box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
    }
    // The page's timer is set again only when the next phase change moves: a move leaves the
    // play field's (none) and the options' as they were.
    std::optional<dos::Millis> due;
    if (blink_period_ != 0) due = pixel::next_phase_change(t, look_, blink_period_);
    if (!redraw_known_ || due != redraw_due_) {
        page::schedule_redraw(due ? static_cast<double>(*due - t) : -1);
        redraw_known_ = true;
        redraw_due_ = due;
    }
}

void WebHost::present(const dos::Screen& screen) {
    // Between two waits the game may present the same screen again (a pause after a pause).
    const bool changed = !shown_ || !screen.shows_same(*shown_);
    if (changed) {
        if (shown_)
            shown_->assign_from(screen);
        else
            shown_ = screen;
        blink_period_ = blink_period(screen);
    }
    draw(changed);
    if (screen.cursor_visible() != line_input_) {
        line_input_ = screen.cursor_visible();
        page::set_line_input(line_input_);
    }
    if (on_present) on_present();
}

void WebHost::set_look(pixel::Look look) {
    look_ = look;
    changes_.forget();
    if (shown_) draw(true);
}

void WebHost::redraw() {
    redraw_due_.reset(); // the timer has gone off
    if (shown_) draw(false);
}

// ---- keys and the clock ---------------------------------------------------------------------

dos::Millis WebHost::now() {
    return static_cast<dos::Millis>(std::floor(page::now_ms()));
}

std::int64_t WebHost::time_seconds() {
    return static_cast<std::int64_t>(page::date_ms() / 1000.0);
}

std::optional<std::uint8_t> WebHost::wait_key(std::optional<dos::Millis> deadline) {
    // No speaker change can come before this wait ends: render the sound up to there.
    pause_end_ = deadline;
    if (audio_.sounding()) audio_.render_until(deadline ? *deadline : now());
    // A pause has rendered all it can; a wait for a key renders on as the clock moves.
    if (deadline) {
        set_audio_timer(-1);
    } else {
        schedule_audio();
    }
    std::optional<std::uint8_t> key = page::take_key();
    while (!key) {
        double timeout = -1;
        if (deadline) {
            timeout = static_cast<double>(*deadline) - page::now_ms();
            if (timeout <= 0) break;
        }
        key = page::wait_key(timeout); // a timer may wake it a little early: wait on then
    }
    pause_end_.reset();
    set_audio_timer(-1);
    return key;
}

// ---- speaker --------------------------------------------------------------------------------

void WebHost::status(std::string_view text) {
    page::replay_state(text);
}

void WebHost::speaker(const dos::SpeakerEvent& event) {
    audio_.speaker(event);
}

void WebHost::schedule_audio() {
    set_audio_timer(audio_.sounding() ? kAudioTickMs : -1);
}

void WebHost::set_audio_timer(double ms) {
    // A silent move neither sets nor clears the page's timer: none is pending.
    if (ms < 0 && !audio_timer_) return;
    page::schedule_audio(ms);
    audio_timer_ = ms >= 0;
}

void WebHost::audio_tick() {
    audio_timer_ = false; // the timer has gone off
    if (pause_end_) return;
    if (audio_.sounding()) audio_.render_until(now());
    schedule_audio();
}

} // namespace web
