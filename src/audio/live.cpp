// Loading the SDL output module on a thread of its own, and keeping the speaker's changes until
// the device is ready.
#include "audio/live.h"

#include <dlfcn.h>

#include <cstdarg>
#include <mutex>

#include "audio/sdl_module.h"
#include "audio/signal_mask.h"

namespace audio {

namespace {

// At most this many changes are kept while the device is being opened (a few seconds of the
// busiest tune); a loader that never comes back cannot make the game grow.
constexpr std::size_t kMaxKept = 4096;

std::filesystem::path executable_dir() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

// ALSA, which SDL loads to probe for a device, prints every error it meets on standard error
// ("ALSA lib pcm.c:...: Unknown PCM default" on a machine without a sound card). A missing
// device is no error here, and the terminal is the game's by then: a line on it would spoil the
// screen. So ALSA is given handlers of its own that drop them, through its own settings, before
// the module loads it: the log handler of ALSA 1.2.15 on, which all its messages go through
// there, and the error handler of the versions before. It is the same library SDL opens by name
// later, so the handlers hold for every device SDL opens, on any thread, for the rest of the
// run; the handle is never closed, so that ALSA stays loaded with them when SDL lets go of it.
// Standard error itself is never touched: the game's own messages must always reach it,
// whichever thread writes them and whenever.
void drop_alsa_error(const char*, int, const char*, int, const char*, ...) {}
void drop_alsa_log(int, int, const char*, int, const char*, int, const char*, va_list) {}

void quiet_alsa() {
    static std::once_flag once;
    std::call_once(once, [] {
        using ErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
        using LogHandler =
            void (*)(int, int, const char*, int, const char*, int, const char*, va_list);
        void* alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (alsa == nullptr) return; // no ALSA: SDL will not use it either
        if (auto set_log = reinterpret_cast<LogHandler (*)(LogHandler)>(
                ::dlsym(alsa, "snd_lib_log_set_handler")))
            set_log(&drop_alsa_log);
        if (auto set_error =
                reinterpret_cast<int (*)(ErrorHandler)>(::dlsym(alsa, "snd_lib_error_set_handler")))
            set_error(&drop_alsa_error);
    });
}

} // namespace

const char* live_output_hint() {
    return "Sound: SDL2 audio; if silent, check SDL_AUDIODRIVER and that `aplay -l` or PulseAudio "
           "(`pactl info`) sees a device.";
}

std::vector<std::filesystem::path> sdl_module_candidates() {
    std::filesystem::path dir = executable_dir();
    return {dir / MUDLEX_SDL_MODULE, dir / MUDLEX_MODULE_RELDIR / MUDLEX_SDL_MODULE};
}

void* open_sdl_module(std::string& error) {
    error.clear();
    const auto candidates = sdl_module_candidates();
    for (const auto& path : candidates) {
        if (void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return module;
        // A module that is there but does not load says why; a missing one is no news.
        const char* why = ::dlerror();
        std::error_code ec;
        if (error.empty() && why != nullptr && std::filesystem::exists(path, ec)) error = why;
    }
    if (error.empty()) {
        error = "cannot find " MUDLEX_SDL_MODULE " in " +
                candidates.front().parent_path().string() + " or " +
                candidates.back().parent_path().lexically_normal().string();
    }
    return nullptr;
}

LiveAudio::~LiveAudio() {
    wait_load();
    if (device_ && destroy_) destroy_(device_);
    // The module stays mapped: SDL may still have threads winding down inside it.
}

void LiveAudio::start() {
    if (loader_.joinable() || joined_) return;
    AsyncSignalsBlocked blocked; // the loader and the threads SDL starts from it
    loader_ = std::thread([this] { load(); });
}

void LiveAudio::load() {
    std::string error; // no module: silent, as without a device
    module_ = open_sdl_module(error);
    if (!module_) {
        silence_ = error;
        no_module_ = true;
    } else {
        auto create = reinterpret_cast<SdlAudioCreate>(::dlsym(module_, kSdlAudioCreate));
        destroy_ = reinterpret_cast<SdlAudioDestroy>(::dlsym(module_, kSdlAudioDestroy));
        auto why = reinterpret_cast<SdlAudioError>(::dlsym(module_, kSdlAudioError));
        if (create && destroy_) {
            quiet_alsa();
            device_ = create(); // null when there is no usable device
            if (!device_) {
                silence_ = "no audio device opened";
                if (const char* said = why ? why() : nullptr; said && *said)
                    silence_.append(" (").append(said).append(")");
            }
        } else {
            silence_ = "the SDL module " MUDLEX_SDL_MODULE " has no sound output";
        }
    }
    loaded_.store(true, std::memory_order_release);
}

void LiveAudio::wait_load() {
    if (loader_.joinable()) loader_.join();
    joined_ = true;
}

bool LiveAudio::ready() {
    wait_load();
    drain();
    return device_ != nullptr;
}

std::string LiveAudio::silence() {
    if (!loader_.joinable() && !joined_) return {};
    wait_load();
    return device_ ? std::string() : silence_;
}

std::string LiveAudio::silence_hint() {
    wait_load();
    if (no_module_)
        return "The window and the sound come with " MUDLEX_SDL_MODULE
               " (in Debian's package mudlex-sdl).";
    return live_output_hint();
}

void LiveAudio::drain() {
    std::vector<dos::SpeakerEvent> kept;
    {
        std::lock_guard lock(mutex_);
        kept.swap(kept_);
    }
    if (device_)
        for (const auto& e : kept) device_->speaker(e);
}

void LiveAudio::speaker(const dos::SpeakerEvent& event) {
    if (!loader_.joinable() && !joined_) return; // never started: sound is off
    if (!loaded_.load(std::memory_order_acquire)) {
        std::lock_guard lock(mutex_);
        if (kept_.size() < kMaxKept) kept_.push_back(event);
        return;
    }
    wait_load();
    drain();
    if (device_) device_->speaker(event);
}

void LiveAudio::finish(dos::Millis end) {
    if (!loader_.joinable() && !joined_) return;
    wait_load();
    drain();
    if (device_) device_->finish(end);
}

} // namespace audio
