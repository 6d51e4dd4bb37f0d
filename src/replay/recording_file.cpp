// Writing a recording line by line beside its place, renaming it there at the end; reading one.
#include "replay/recording_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace replay {

namespace {

std::string errno_text() {
    return std::strerror(errno);
}

} // namespace

bool RecordingFile::open(const std::string& path) {
    if (out_.open(path, store::OutputFile::Part::Visible)) return true;
    error_ = out_.error();
    return false;
}

void RecordingFile::write(std::string_view line) {
    if (out_.fd() < 0 || !error_.empty()) return;
    pending_.append(line);
}

void RecordingFile::flush() {
    if (out_.fd() < 0 || !error_.empty() || pending_.empty()) return;
    out_.wrote();
    if (!store::write_all(store::system_write_ops(), out_.fd(), pending_))
        error_ = "cannot write " + out_.part_path() + ": " + errno_text();
    pending_.clear();
}

RecordingFile::~RecordingFile() {
    flush(); // what a run that ends without finishing had recorded stays in the part
}

bool RecordingFile::finish() {
    if (out_.fd() < 0) return false;
    flush();
    if (!error_.empty()) return false; // the part keeps what was written
    if (!out_.finish()) {
        error_ = out_.error();
        return false;
    }
    return true;
}

bool read_recording(const std::string& path, std::string& text, std::string& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read " + path + ": " + errno_text();
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "cannot read " + path + ": it is not a regular file";
        ::close(fd);
        return false;
    }
    text.clear();
    char buf[65536];
    for (;;) {
        ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = "cannot read " + path + ": " + errno_text();
            ::close(fd);
            return false;
        }
        if (got == 0) break;
        text.append(buf, static_cast<std::size_t>(got));
        if (text.size() > kMaxRecordingBytes) {
            error = path + " is too large for a recording (over " +
                    std::to_string(kMaxRecordingBytes >> 20) + " MiB)";
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

} // namespace replay
