// WAV output: a streaming writer of 16-bit mono 48 kHz PCM files, and the sink that renders the
// speaker timeline into one (the --wav option).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "audio/renderer.h"
#include "audio/sink.h"
#include "store/output_file.h"

namespace audio {

// Writes a RIFF/WAVE file as samples arrive. The header goes out at open() with zero sizes and
// is completed by close(), which the destructor calls if nobody else did. The file is written
// beside its place without a name and put there by close() once it is whole, by the rules every
// file of the program follows (store/output_file.h): a failed write leaves what stood there.
class WavWriter {
  public:
    WavWriter() = default;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;
    WavWriter(WavWriter&& other) noexcept = default;
    WavWriter& operator=(WavWriter&& other) noexcept;
    ~WavWriter() { close(); }

    // Starts the file and writes the header. False with error() on failure: the place is not
    // one the program may write (a device, a FIFO, a link as root...) or the folder refuses.
    bool open(const std::string& path);
    // Appends samples. False with error() once anything has failed; nothing more is written.
    bool write(std::span<const Sample> samples);
    // Fixes the header sizes and closes the file. False with error() if any write failed.
    // Closing a writer that is not open returns true and does nothing.
    bool close();

    bool is_open() const { return file_ != nullptr; }
    const std::string& error() const { return error_; } // empty while all is well
    std::int64_t frames() const { return frames_; }     // samples written so far

  private:
    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    bool fail(const std::string& what);

    std::unique_ptr<std::FILE, FileCloser> file_; // the open file, or null
    std::unique_ptr<store::OutputFile> out_;      // where it goes, while open
    std::string path_;                            // for messages
    std::string error_;                           // first failure, or empty
    std::int64_t frames_ = 0;                     // samples written
};

// Renders the timeline into a WAV file. Sample 0 of the file is `origin` on the game clock, so
// the file keeps the silences between tones.
class WavSink : public Sink {
  public:
    explicit WavSink(double level = kDefaultLevel) : synth_(level) {}

    // Opens the file; false with error() if it cannot be created.
    bool open(const std::string& path, dos::Millis origin);
    const std::string& error() const { return wav_.error(); }

    void speaker(const dos::SpeakerEvent& event) override;
    // Writes the samples up to `end` and closes the file. Later calls do nothing.
    void finish(dos::Millis end) override;
    // Finishes (if finish() was not called) at the last change seen; the header is completed.
    ~WavSink() override;

    // finish()'s result: false if a write failed (see error()).
    bool ok() const { return wav_.error().empty(); }

  private:
    void render_to(std::int64_t sample);

    WavWriter wav_;              // the file
    Synth synth_;                // renderer, its clock starting at origin_
    dos::Millis origin_ = 0;     // game-clock time of sample 0
    dos::Millis last_ = 0;       // latest change seen
    bool finished_ = false;      // finish() done
    std::vector<Sample> buffer_; // rendering scratch
};

} // namespace audio
