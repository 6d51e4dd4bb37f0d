// A recording written to disk as the run goes, and put in its place only once the run is over.
//
// The lines go to FILE.part, made anew (never through a link, never over another file), one
// write a line, so a run that is killed leaves every whole line there, readable and replayable.
// At the end the file is flushed and renamed over FILE, so whatever stood at FILE (an older
// recording) is replaced whole or not at all, as the high-score table is.
#pragma once

#include <string>

#include "replay/recorder.h"

namespace replay {

class RecordingFile final : public LineSink {
  public:
    RecordingFile() = default;
    // A FILE.part that nothing was written to (the run never began) goes again.
    ~RecordingFile() override;
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;

    // Makes FILE.part. False, with the reason in error(), when it cannot: FILE is a directory,
    // FILE.part is in the way (left by a run that did not end?), the folder is not writable...
    bool open(const std::string& path);
    void write(std::string_view line) override;
    // Flushes and renames FILE.part over FILE. False, with the reason in error(), when a line
    // could not be written or the file could not be put in its place; FILE.part then keeps
    // what was written.
    bool finish();

    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }
    std::string part_path() const { return path_ + ".part"; }

  private:
    std::string path_;
    int fd_ = -1;
    bool written_ = false; // a line went out
    std::string error_;    // the first failure
};

// A whole recording file read for a replay: at most a little over kMaxRecordingBytes, and only
// from a regular file (or a pipe), so that neither a device nor a FIFO nobody writes can hang it.
// False, with the reason in `error`.
bool read_recording(const std::string& path, std::string& text, std::string& error);

} // namespace replay
