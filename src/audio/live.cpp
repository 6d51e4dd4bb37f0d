// Loading the SDL output module on a thread of its own, and keeping the speaker's changes until
// the device is ready.
#include "audio/live.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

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

// Sound libraries probing for a device that is not there complain on standard error; a missing
// device is no error here, so their complaints go nowhere while the module opens one. The
// terminal is ours by then: a line on it would spoil the screen.
class QuietStderr {
  public:
    QuietStderr() {
        saved_ = ::dup(STDERR_FILENO);
        int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
        if (null >= 0) ::close(null);
    }
    ~QuietStderr() {
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    int saved_ = -1;
};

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
    if (module_) {
        auto create = reinterpret_cast<SdlAudioCreate>(::dlsym(module_, kSdlAudioCreate));
        destroy_ = reinterpret_cast<SdlAudioDestroy>(::dlsym(module_, kSdlAudioDestroy));
        if (create && destroy_) {
            QuietStderr quiet;
            device_ = create(); // null when there is no usable device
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
