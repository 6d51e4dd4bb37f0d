// A file the program writes as it runs (a recording, a WAV file, an exported GIF), put in its
// place only once it is whole, by the rules of store/place.h: never through a link as root, only
// the user's own links out of folders that others may not write to, and only over a regular file
// (a device, a FIFO, a socket or a folder in its place is refused, never replaced), which keeps
// its owner, mode, ACL and extended attributes. Messages name the file as the user wrote it.
#pragma once

#include <string>

#include "store/place.h"

namespace store {

class OutputFile {
  public:
    // Where the bytes go until the file is whole. Hidden: a new file without a name, so that a
    // program killed before the end leaves nothing (where the file system cannot make one, a
    // ".NAME.PID.N" beside it, which remove_unfinished_outputs() removes). Visible: FILE.part
    // beside the file, made anew, which a killed program leaves with what it had written.
    enum class Part { Hidden, Visible };

    OutputFile() = default;
    // An output never finished is removed (a visible part only if nothing was written to it).
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Checks the place and makes the part. False, with the reason in error().
    bool open(const std::string& path, Part part = Part::Hidden);
    // The part, open for writing; -1 before open() and after finish().
    int fd() const { return fd_.get(); }
    // Tells that bytes went out, so a visible part is kept whatever happens next.
    void wrote() { wrote_ = true; }
    // Flushes the part and puts it in the file's place, checking the place once more (it may
    // have changed during the run). False, with the reason in error(); a visible part then
    // keeps what was written.
    bool finish();
    // Gives the part up: removed, whatever was written.
    void discard();

    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }
    // Where a visible part is, for messages: FILE.part, or beside the target of FILE's link.
    std::string part_path() const;

  private:
    bool fail(const std::string& why);
    void forget_temporary();

    std::string path_;
    Part part_ = Part::Hidden;
    Place place_;
    Fd fd_;
    std::string name_; // the part's name in the folder, once it has one
    bool wrote_ = false;
    int slot_ = -1; // where a named hidden part is registered for removal on a signal
    std::string error_;
};

// Removes every hidden part that has a name (made where the file system cannot make a file
// without one). Safe in a signal handler: a program ended by a signal calls it first.
void remove_unfinished_outputs();

} // namespace store
