// A recording written to disk as the run goes, and put in its place only once the run is over.
//
// The lines go to FILE.part, made anew (never through a link, never over another file), in one
// write for all the lines since the last frame the game showed, so a run that is killed leaves
// every whole line up to its last frame there, readable and replayable.
// At the end the file is flushed and renamed over FILE, so whatever stood at FILE (an older
// recording) is replaced whole or not at all, by the rules the high-score table follows: only a
// regular file is replaced, and a link is followed only as store/place.h allows.
#pragma once

#include <string>

#include "replay/recorder.h"
#include "store/output_file.h"

namespace replay {

class RecordingFile final : public LineSink {
  public:
    RecordingFile() = default;
    // A FILE.part that nothing was written to (the run never began) goes again.
    ~RecordingFile() override;
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;

    // Makes FILE.part. False, with the reason in error(), when it cannot: something other than
    // a regular file stands at FILE, FILE.part is in the way (left by a run that did not end?),
    // the folder is not writable...
    bool open(const std::string& path);
    void write(std::string_view line) override;
    void flush() override;
    // Flushes and renames FILE.part over FILE. False, with the reason in error(), when a line
    // could not be written or the file could not be put in its place; FILE.part then keeps
    // what was written.
    bool finish();

    const std::string& error() const { return error_; }
    const std::string& path() const { return out_.path(); }
    std::string part_path() const { return out_.part_path(); }

  private:
    store::OutputFile out_;
    std::string pending_; // lines not written yet
    std::string error_;   // the first failure
};

// A whole recording file read for a replay: at most a little over kMaxRecordingBytes, and only
// from a regular file (or a pipe), so that neither a device nor a FIFO nobody writes can hang it.
// False, with the reason in `error`.
bool read_recording(const std::string& path, std::string& text, std::string& error);

} // namespace replay
