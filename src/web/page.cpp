// The calls from the C++ core into the page's script (Module.page, made by web/mudlex.js): the
// memory of the program is read and written here, the page itself sees only JavaScript values.
#include "web/page.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <emscripten.h>

namespace {

// clang-format off
EM_JS(void, js_draw, (const std::uint8_t* rgba, int width, int height, int x, int y, int w, int h), {
    Module.page.draw(HEAPU8.buffer, rgba, width, height, x, y, w, h);
});

EM_JS(void, js_schedule_redraw, (double ms), { Module.page.scheduleRedraw(ms); });

EM_JS(void, js_set_line_input, (int on), { Module.page.setLineInput(on !== 0); });

EM_JS(void, js_push_keys, (const std::uint8_t* codes, int count), {
    Module.page.pushKeys(Array.from(HEAPU8.subarray(codes, codes + count)));
});

EM_JS(int, js_take_key, (), { return Module.page.takeKey(); });

EM_ASYNC_JS(int, js_wait_key, (double timeout_ms), {
    return await Module.page.waitKey(timeout_ms);
});

EM_JS(int, js_errand_arg, (), { return Module.page.errandArg(); });

EM_JS(void, js_errand_done, (int answer), { Module.page.errandDone(answer); });

EM_ASYNC_JS(int, js_gif_slice, (double done), {
    return await Module.page.gifSlice(done);
});

EM_JS(void, js_audio_post, (const std::int16_t* samples, int count), {
    Module.page.audioPost(HEAP16.slice(samples >> 1, (samples >> 1) + count));
});

EM_JS(void, js_audio_enable, (int on), { Module.page.audioEnable(on !== 0); });

EM_JS(void, js_schedule_audio, (double ms), { Module.page.scheduleAudio(ms); });

// A block the program frees: a 32-bit status (0 stored, 1 nothing stored, 2 failed), a 32-bit
// length, then that many bytes (the table, or the reason in UTF-8).
EM_JS(std::uint8_t*, js_store_load, (int max_bytes), {
    const got = Module.page.storeLoad();
    let status = 1;
    let bytes = new Uint8Array(0);
    if (got.status === "loaded") {
        status = 0;
        bytes = got.bytes.subarray(0, max_bytes);
    } else if (got.status === "failed") {
        status = 2;
        bytes = new TextEncoder().encode(got.error);
    }
    const block = _malloc(8 + bytes.length);
    HEAP32[block >> 2] = status;
    HEAP32[(block >> 2) + 1] = bytes.length;
    HEAPU8.set(bytes, block + 8);
    return block;
});

// The reason as a UTF-8 string the program frees, or 0 when the bytes were stored.
EM_JS(char*, js_store_replace, (const std::uint8_t* bytes, int count), {
    const error = Module.page.storeReplace(HEAPU8.slice(bytes, bytes + count));
    if (!error) return 0;
    const size = lengthBytesUTF8(error) + 1;
    const text = _malloc(size);
    stringToUTF8(error, text, size);
    return text;
});

// The reason as a UTF-8 string the program frees, or 0 when the lock is held.
EM_ASYNC_JS(char*, js_store_lock, (), {
    const error = await Module.page.storeLock();
    if (!error) return 0;
    const size = lengthBytesUTF8(error) + 1;
    const text = _malloc(size);
    stringToUTF8(error, text, size);
    return text;
});

EM_JS(void, js_store_unlock, (), { Module.page.storeUnlock(); });

EM_JS(void, js_notice, (const char* text, int length), {
    Module.page.notice(UTF8ToString(text, length));
});

EM_JS(void, js_replay_state, (const char* text, int length), {
    Module.page.replayState(UTF8ToString(text, length));
});

EM_JS(double, js_date_ms, (), { return Date.now(); });

EM_JS(void, js_game_over, (), { Module.page.gameOver(); });
// clang-format on

struct Free {
    void operator()(void* p) const { std::free(p); }
};

} // namespace

namespace web::page {

void game_over() {
    js_game_over();
}

void draw(const std::uint8_t* rgba, int width, int height, int x, int y, int w, int h) {
    js_draw(rgba, width, height, x, y, w, h);
}

void schedule_redraw(double ms) {
    js_schedule_redraw(ms);
}

void set_line_input(bool on) {
    js_set_line_input(on ? 1 : 0);
}

void push_keys(const std::uint8_t* codes, std::size_t count) {
    js_push_keys(codes, static_cast<int>(count));
}

std::optional<std::uint8_t> take_key() {
    const int code = js_take_key();
    if (code < 0) return std::nullopt;
    return static_cast<std::uint8_t>(code);
}

namespace {

constexpr int kErrand = -2; // a wait's answer: the page asks for its errand
int (*errand_)(int) = nullptr;

} // namespace

std::optional<std::uint8_t> wait_key(double timeout_ms) {
    for (;;) {
        const int code = js_wait_key(timeout_ms);
        if (code >= 0) return static_cast<std::uint8_t>(code);
        if (code != kErrand) return std::nullopt;
        const int arg = js_errand_arg();
        js_errand_done(errand_ != nullptr ? errand_(arg) : 0);
    }
}

void set_errand(int (*errand)(int)) {
    errand_ = errand;
}

bool gif_slice(double done) {
    return js_gif_slice(done) != 0;
}

void audio_post(const std::int16_t* samples, std::size_t count) {
    js_audio_post(samples, static_cast<int>(count));
}

void audio_enable(bool on) {
    js_audio_enable(on ? 1 : 0);
}

void schedule_audio(double ms) {
    js_schedule_audio(ms);
}

StoredBytes store_load(std::size_t max_bytes) {
    std::unique_ptr<std::uint8_t, Free> block(js_store_load(static_cast<int>(max_bytes)));
    std::int32_t status = 0, length = 0;
    std::memcpy(&status, block.get(), 4);
    std::memcpy(&length, block.get() + 4, 4);
    StoredBytes out;
    out.status = status == 0 ? Stored::Loaded : status == 1 ? Stored::Missing : Stored::Failed;
    out.bytes.assign(reinterpret_cast<const char*>(block.get() + 8),
                     static_cast<std::size_t>(length));
    return out;
}

std::string store_replace(std::string_view bytes) {
    std::unique_ptr<char, Free> error(js_store_replace(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size())));
    return error ? std::string(error.get()) : std::string();
}

std::string store_lock() {
    std::unique_ptr<char, Free> error(js_store_lock());
    return error ? std::string(error.get()) : std::string();
}

void store_unlock() {
    js_store_unlock();
}

void notice(std::string_view text) {
    js_notice(text.data(), static_cast<int>(text.size()));
}

void replay_state(std::string_view text) {
    js_replay_state(text.data(), static_cast<int>(text.size()));
}

double now_ms() {
    return emscripten_get_now();
}

double date_ms() {
    return js_date_ms();
}

} // namespace web::page
