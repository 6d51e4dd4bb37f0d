// WAV output: the RIFF/WAVE writer and the sink that renders the speaker timeline into it.
#include "audio/wav.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <unistd.h>

namespace audio {

namespace {

constexpr int kChannels = 1;
constexpr int kBitsPerSample = 16;
constexpr int kBlockAlign = kChannels * kBitsPerSample / 8;
constexpr std::size_t kHeaderSize = 44;
// The RIFF size field is 32 bits and counts everything after itself.
constexpr std::int64_t kMaxDataBytes = std::numeric_limits<std::uint32_t>::max() - 36;

void put_u16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put_u32(std::uint8_t* p, std::uint32_t v) {
    put_u16(p, v & 0xFFFF);
    put_u16(p + 2, v >> 16);
}

std::array<std::uint8_t, kHeaderSize> make_header(std::uint32_t data_bytes) {
    std::array<std::uint8_t, kHeaderSize> h{};
    std::memcpy(&h[0], "RIFF", 4);
    put_u32(&h[4], 36 + data_bytes);
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    put_u32(&h[16], 16); // size of the format chunk
    put_u16(&h[20], 1);  // PCM
    put_u16(&h[22], kChannels);
    put_u32(&h[24], kSampleRate);
    put_u32(&h[28], kSampleRate * kBlockAlign);
    put_u16(&h[32], kBlockAlign);
    put_u16(&h[34], kBitsPerSample);
    std::memcpy(&h[36], "data", 4);
    put_u32(&h[40], data_bytes);
    return h;
}

} // namespace

// ---- WavWriter --------------------------------------------------------------------------------

WavWriter& WavWriter::operator=(WavWriter&& other) noexcept {
    if (this != &other) {
        close();
        file_ = std::move(other.file_);
        out_ = std::move(other.out_);
        path_ = std::move(other.path_);
        error_ = std::move(other.error_);
        frames_ = other.frames_;
    }
    return *this;
}

bool WavWriter::fail(const std::string& what) {
    if (error_.empty()) error_ = what;
    return false;
}

bool WavWriter::open(const std::string& path) {
    close();
    path_ = path;
    error_.clear();
    frames_ = 0;
    out_ = std::make_unique<store::OutputFile>();
    if (!out_->open(path)) {
        std::string why = out_->error();
        out_.reset();
        return fail(why);
    }
    // The stream has a descriptor of its own, so that closing it leaves the output's open
    // for the flush and the rename.
    int fd = ::dup(out_->fd());
    std::FILE* stream = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (stream == nullptr) {
        if (fd >= 0) ::close(fd);
        out_.reset();
        return fail("cannot write " + path + ": " + std::strerror(errno));
    }
    file_.reset(stream);
    const auto header = make_header(0);
    if (std::fwrite(header.data(), 1, header.size(), file_.get()) != header.size()) {
        file_.reset();
        out_.reset();
        return fail("cannot write " + path + ": " + std::strerror(errno));
    }
    return true;
}

bool WavWriter::write(std::span<const Sample> samples) {
    if (!file_) return fail("WAV file " + path_ + " is not open");
    if (!error_.empty()) return false;
    if ((frames_ + static_cast<std::int64_t>(samples.size())) * kBlockAlign > kMaxDataBytes) {
        return fail("WAV file " + path_ + " is full (4 GiB)");
    }
    // Little-endian whatever the host, in modest chunks.
    std::array<std::uint8_t, 4096> bytes{};
    std::size_t done = 0;
    while (done < samples.size()) {
        const std::size_t n = std::min(samples.size() - done, bytes.size() / 2);
        for (std::size_t i = 0; i < n; ++i) {
            put_u16(&bytes[2 * i], static_cast<std::uint16_t>(samples[done + i]));
        }
        if (std::fwrite(bytes.data(), 1, 2 * n, file_.get()) != 2 * n) {
            return fail("cannot write " + path_ + ": " + std::strerror(errno));
        }
        done += n;
        frames_ += static_cast<std::int64_t>(n);
    }
    return true;
}

bool WavWriter::close() {
    if (!file_) return error_.empty();
    const auto header = make_header(static_cast<std::uint32_t>(frames_ * kBlockAlign));
    if (std::fseek(file_.get(), 0, SEEK_SET) != 0 ||
        std::fwrite(header.data(), 1, header.size(), file_.get()) != header.size()) {
        fail("cannot write " + path_ + ": " + std::strerror(errno));
    }
    if (std::fclose(file_.release()) != 0)
        fail("cannot write " + path_ + ": " + std::strerror(errno));
    // Whole, it takes the place of what stood at the path; otherwise nothing there changes.
    if (error_.empty() && !out_->finish()) fail(out_->error());
    out_.reset();
    return error_.empty();
}

// ---- WavSink ----------------------------------------------------------------------------------

bool WavSink::open(const std::string& path, dos::Millis origin) {
    Synth::prepare();
    origin_ = origin;
    last_ = origin;
    finished_ = false;
    return wav_.open(path);
}

void WavSink::render_to(std::int64_t sample) {
    buffer_.resize(4800);
    while (synth_.position() < sample) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(
            sample - synth_.position(), static_cast<std::int64_t>(buffer_.size())));
        std::span<Sample> chunk(buffer_.data(), n);
        synth_.pull(chunk);
        wav_.write(chunk);
    }
}

void WavSink::speaker(const dos::SpeakerEvent& event) {
    if (finished_ || !wav_.is_open()) return;
    last_ = std::max(last_, event.at);
    const std::int64_t at = (event.at - origin_) * kSamplesPerMs;
    synth_.push_at(at, event.hz);
    // Later changes come no earlier than this one, so samples well before it are final.
    render_to(at - Synth::kLookahead);
}

void WavSink::finish(dos::Millis end) {
    if (finished_) return;
    finished_ = true;
    if (!wav_.is_open()) return;
    render_to((std::max(end, origin_) - origin_) * kSamplesPerMs);
    wav_.close();
}

WavSink::~WavSink() {
    finish(last_);
}

} // namespace audio
