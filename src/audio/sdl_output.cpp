// Live sound through SDL2 audio. The game thread stamps changes onto the sample clock and queues
// them; SDL's audio thread renders them with the shared Synth and pauses the device when idle.
#include "audio/sdl_output.h"

#include "audio/signal_mask.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace audio {

struct SdlOutput::Impl {
    explicit Impl(const SdlOutputOptions& o)
        : latency(std::clamp(o.latency_ms, 20, 50) * std::int64_t{kSamplesPerMs}),
          buffer_frames(std::clamp(o.buffer_frames, 64, 2048)), level(o.level),
          idle_close(std::max(o.idle_close_ms, 0)), synth(o.level) {}

    static void SDLCALL callback(void* user, Uint8* stream, int len) {
        static_cast<Impl*>(user)->fill(reinterpret_cast<Sample*>(stream),
                                       static_cast<std::size_t>(len) / sizeof(Sample));
    }

    // Audio thread. The synth belongs to this thread; the lock guards only the queue and the
    // pause state, so the game thread never waits for a whole buffer to be rendered.
    void fill(Sample* out, std::size_t n) {
        {
            std::lock_guard lock(mutex);
            for (const Queued& q : queue) synth.push_at(q.at, q.hz);
            queue.clear();
        }
        synth.pull(std::span<Sample>(out, n));
        std::lock_guard lock(mutex);
        if (!queue.empty() || !synth.idle()) {
            silent_from = -1;
            return;
        }
        if (silent_from < 0) silent_from = synth.position();
        // The next change may come late, yet within the latency: it still has its place on the
        // clock mapped now, which a pause would give up (the next tone would be mapped afresh
        // and the silence before it stretched). So the silence plays on for a latency before
        // the device pauses; once finish() has been called no change is awaited.
        if (!finishing && synth.position() - silent_from < latency) return;
        // From the audio thread SDL takes no device lock for this, so it cannot deadlock.
        paused = true;
        paused_at = synth.position();
        silent_from = -1;
        SDL_PauseAudioDevice(device, 1);
        paused_cv.notify_all();
    }

    // Game thread. Returns true when the device has to be resumed.
    bool queue_change(const dos::SpeakerEvent& e) {
        std::lock_guard lock(mutex);
        bool resume = false;
        if (e.hz > 0) finishing = false;
        if (paused) {
            if (e.hz <= 0) return false; // already silent
            // Map this moment of the game clock to the sample where playing stopped, plus the
            // latency: the first callback after the resume renders from paused_at.
            offset = paused_at + latency - e.at * kSamplesPerMs;
            paused = false;
            resume = true;
        }
        queue.push_back({e.at * kSamplesPerMs + offset, e.hz});
        return resume;
    }

    struct Queued {
        std::int64_t at; // sample position on the synth's clock
        int hz;
    };

    // Opens the device, paused. Called with device_mutex held.
    bool open_device(std::string& error) {
        AsyncSignalsBlocked blocked; // SDL's audio thread starts here
        SDL_AudioSpec want{};
        want.freq = kSampleRate;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = static_cast<Uint16>(buffer_frames);
        want.callback = &Impl::callback;
        want.userdata = this;
        // No changes allowed: SDL converts if the hardware wants something else, so the
        // callback always gets exactly this format.
        device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device == 0) {
            error = std::string("SDL audio device: ") + SDL_GetError();
            return false;
        }
        std::lock_guard lock(mutex);
        device_live = true;
        return true;
    }

    // Closes the device, which also ends SDL's audio thread. Called with device_mutex held and
    // without the data lock, which a running callback may be waiting for.
    void close_device() {
        if (device == 0) return;
        SDL_CloseAudioDevice(device);
        device = 0;
        std::lock_guard lock(mutex);
        device_live = false;
    }

    // A paused SDL2 device still runs its thread, writing silence; so a device that has been
    // paused for a while is closed, and the next tone opens it again.
    void close_when_idle() {
        std::unique_lock lock(mutex);
        for (;;) {
            paused_cv.wait(lock, [this] { return stopping || (paused && device_live); });
            if (stopping) return;
            if (paused_cv.wait_for(lock, idle_close, [this] { return stopping || !paused; })) {
                if (stopping) return;
                continue;
            }
            lock.unlock();
            {
                std::lock_guard device_lock(device_mutex);
                bool still_paused = false;
                {
                    std::lock_guard check(mutex);
                    still_paused = paused && !stopping;
                }
                if (still_paused) close_device();
            }
            lock.lock();
        }
    }

    const std::int64_t latency;                 // in samples
    const int buffer_frames;                    // requested device buffer
    const double level;                         // square-wave amplitude
    const std::chrono::milliseconds idle_close; // paused this long: the device is closed
    std::mutex device_mutex;                    // orders opening, closing and resuming
    SDL_AudioDeviceID device = 0;               // 0 while closed
    SDL_AudioSpec have{};
    bool subsystem = false; // SDL audio subsystem started by us
    bool opened = false;    // open() succeeded and close() has not been called
    std::thread closer;     // runs close_when_idle()
    Synth synth;            // audio thread only (while the device runs)

    mutable std::mutex mutex;                  // guards the members below
    mutable std::condition_variable paused_cv; // signalled when the device pauses itself
    std::vector<Queued> queue;                 // changes not yet handed to the synth
    bool paused = true;                        // device paused (it opens paused)
    bool device_live = false;                  // the device is open
    bool stopping = false;                     // close() is under way
    std::int64_t paused_at = 0;                // synth position when it paused
    std::int64_t silent_from = -1;             // synth position where silence began, or -1
    bool finishing = false;                    // finish() called: pause once played out
    std::int64_t offset = 0;                   // sample position minus game ms * 48
};

SdlOutput::SdlOutput(SdlOutputOptions options) : impl_(std::make_unique<Impl>(options)) {}

SdlOutput::~SdlOutput() {
    close();
}

namespace {

// SDL keeps data of its own for each thread that calls it (the text of its last error), freed
// only for threads SDL made itself. The program opens its output on a loader thread that ends
// at once, so open() gives that data back before it returns; SDL makes it anew when needed.
struct ThreadDataFreed {
    ThreadDataFreed() = default;
    ~ThreadDataFreed() { SDL_TLSCleanup(); }
    ThreadDataFreed(const ThreadDataFreed&) = delete;
    ThreadDataFreed& operator=(const ThreadDataFreed&) = delete;
};

} // namespace

bool SdlOutput::open() {
    ThreadDataFreed freed;
    close();
    Synth::prepare(); // before the audio thread renders its first buffer
    error_.clear();
    Impl& d = *impl_;
    // The terminal host owns the signals; SDL must not install its own.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // SDL's own log goes to standard error, which is the game's screen by now (the disk
    // driver, for one, announces itself there): it is dropped. What the player needs to know
    // of a device that would not open comes back through SDL_GetError as the reason.
    SDL_LogSetOutputFunction([](void*, int, SDL_LogPriority, const char*) {}, nullptr);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error_ = std::string("SDL audio: ") + SDL_GetError();
        return false;
    }
    d.subsystem = true;

    {
        std::lock_guard lock(d.mutex);
        d.synth = Synth(d.level); // devices open paused: no callback runs until the first tone
        d.paused = true;
        d.paused_at = 0;
        d.silent_from = -1;
        d.finishing = false;
        d.stopping = false;
        d.queue.clear();
    }
    bool ok = false;
    {
        std::lock_guard device_lock(d.device_mutex);
        ok = d.open_device(error_);
    }
    if (!ok) {
        close();
        return false;
    }
    d.opened = true;
    {
        AsyncSignalsBlocked blocked;
        d.closer = std::thread([&d] { d.close_when_idle(); });
    }
    return true;
}

void SdlOutput::close() {
    Impl& d = *impl_;
    {
        std::lock_guard lock(d.mutex);
        d.stopping = true;
        d.paused_cv.notify_all();
    }
    if (d.closer.joinable()) d.closer.join();
    {
        std::lock_guard device_lock(d.device_mutex);
        d.close_device(); // joins the audio thread
    }
    if (d.subsystem) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        d.subsystem = false;
    }
    d.opened = false;
    std::lock_guard lock(d.mutex);
    d.paused = true;
    d.queue.clear();
    d.paused_cv.notify_all();
}

bool SdlOutput::is_open() const {
    return impl_->opened;
}

bool SdlOutput::device_active() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->device_live;
}

SdlObtained SdlOutput::obtained() const {
    const Impl& d = *impl_;
    if (!d.opened) return {};
    const char* driver = SDL_GetCurrentAudioDriver();
    return {d.have.freq, d.have.channels, d.have.format, d.have.samples, driver ? driver : ""};
}

void SdlOutput::speaker(const dos::SpeakerEvent& event) {
    Impl& d = *impl_;
    if (!d.opened) return;
    std::lock_guard device_lock(d.device_mutex);
    if (d.device == 0) {
        if (event.hz <= 0) return; // silent already, and nothing to wake the device for
        std::string ignored;       // a device that went away leaves the game silent
        if (!d.open_device(ignored)) return;
    }
    // Resume outside the data lock: SDL takes its device lock, which the audio thread holds
    // while it runs our callback, and the callback takes ours.
    if (d.queue_change(event)) SDL_PauseAudioDevice(d.device, 0);
}

void SdlOutput::finish(dos::Millis end) {
    Impl& d = *impl_;
    if (!d.opened) return;
    {
        std::lock_guard lock(d.mutex);
        d.finishing = true;
    }
    speaker({end, 0});
    wait_paused(static_cast<int>(d.latency / kSamplesPerMs) + 250);
}

bool SdlOutput::paused() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->paused;
}

bool SdlOutput::wait_paused(int timeout_ms) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->paused_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                     [this] { return impl_->paused; });
}

} // namespace audio
