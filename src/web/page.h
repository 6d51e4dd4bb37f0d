// The page's side of the browser host: the few JavaScript functions the C++ core calls (canvas,
// keys, timers, audio, local storage), implemented in web/mudlex.js and reached through
// emscripten. Everything else in src/web is plain C++.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace web::page {

// ---- screen ------------------------------------------------------------------------------------
// Puts the rectangle `x`, `y`, `w` x `h` of `width` x `height` RGBA pixels on the canvas, resizing
// it to the frame when the mode changed (the frame is then put whole).
void draw(const std::uint8_t* rgba, int width, int height, int x, int y, int w, int h);
// Calls mudlex_redraw() once after `ms` milliseconds (the next blink), replacing any earlier
// request; a negative `ms` only cancels.
void schedule_redraw(double ms);
// Whether the game is reading a typed line (its cursor shows), so a touch screen offers the
// system keyboard.
void set_line_input(bool on);

// ---- keys -----------------------------------------------------------------------------------
// Puts key codes in the page's queue, waking a wait.
void push_keys(const std::uint8_t* codes, std::size_t count);
// The next queued code without waiting, or nothing.
std::optional<std::uint8_t> take_key();
// Yields to the browser until a code is queued or `timeout_ms` passed (never, when negative);
// the code, or nothing after the timeout. The program's stack is kept meanwhile (ASYNCIFY).
// A wait with no timeout also runs the page's errand when the page asks for it (see set_errand),
// and then waits on.
std::optional<std::uint8_t> wait_key(double timeout_ms);

// ---- errands ----------------------------------------------------------------------------------
// The core runs one call at a time, and a run that waits keeps its stack: what the page asks of
// the core while a run waits, when it yields to the browser itself (the GIF export, in slices),
// is run by the run's next wait for a key, within it. `errand` takes the page's argument and
// gives its answer back to the page.
void set_errand(int (*errand)(int));

// ---- the GIF export ---------------------------------------------------------------------------
// Shows how far the export is (0 to 1) and yields to the browser until its next frame is drawn;
// false when the player cancelled the export meanwhile.
bool gif_slice(double done);

// ---- sound ------------------------------------------------------------------------------------
// Hands rendered 48 kHz samples to the audio worklet, in order.
void audio_post(const std::int16_t* samples, std::size_t count);
// The player turned sound on or off: the audio context runs only while it is on.
void audio_enable(bool on);
// Calls mudlex_audio_tick() once after `ms` milliseconds, replacing any earlier request; a
// negative `ms` only cancels.
void schedule_audio(double ms);

// ---- the high-score table in local storage -----------------------------------------------------
enum class Stored { Loaded, Missing, Failed };
struct StoredBytes {
    Stored status = Stored::Missing;
    std::string bytes; // the table, or the reason when Failed
};
StoredBytes store_load(std::size_t max_bytes);
// Empty, or why the bytes could not be stored.
std::string store_replace(std::string_view bytes);
// Takes the table's lock, shared by every tab of the page (the Web Locks API), yielding to the
// browser while another tab holds it; empty, or why it could not be had.
std::string store_lock();
// Releases the lock store_lock() took.
void store_unlock();

// ---- the page ---------------------------------------------------------------------------------
// A game has just ended (its table is being loaded): the page may offer to share the run.
void game_over();
// A line for the player beside the canvas (empty: none), such as why a score was not kept.
void notice(std::string_view text);
// A few words on a replay beside the canvas, never over it (its pause and pace: "replay paused,
// at x1/8"); empty at the recorded pace.
void replay_state(std::string_view text);
// Milliseconds of the page's monotonic clock (performance.now()).
double now_ms();
// Milliseconds since 1970.
double date_ms();

} // namespace web::page
