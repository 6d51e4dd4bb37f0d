// Writing a recording line by line beside its place, renaming it there at the end; reading one.
#include "replay/recording_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace replay {

namespace {

std::string errno_text() {
    return std::strerror(errno);
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (put == 0) {
            errno = ENOSPC;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

} // namespace

RecordingFile::~RecordingFile() {
    if (fd_ < 0) return;
    ::close(fd_);
    if (!written_) ::unlink(part_path().c_str());
}

bool RecordingFile::open(const std::string& path) {
    path_ = path;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error_ = path + " is a directory";
        return false;
    }
    std::string part = part_path();
    fd_ = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        error_ = errno == EEXIST ? part + " is in the way (left by a recording that did not end?)"
                                 : "cannot create " + part + ": " + errno_text();
        return false;
    }
    return true;
}

void RecordingFile::write(std::string_view line) {
    if (fd_ < 0 || !error_.empty()) return;
    written_ = true;
    if (!write_all(fd_, line)) error_ = "cannot write " + part_path() + ": " + errno_text();
}

bool RecordingFile::finish() {
    if (fd_ < 0) return false;
    if (error_.empty() && ::fsync(fd_) != 0)
        error_ = "cannot write " + part_path() + ": " + errno_text();
    if (::close(fd_) != 0 && error_.empty())
        error_ = "cannot write " + part_path() + ": " + errno_text();
    fd_ = -1;
    if (!error_.empty()) return false;
    if (::rename(part_path().c_str(), path_.c_str()) != 0) {
        error_ = "cannot put " + part_path() + " in the place of " + path_ + ": " + errno_text();
        return false;
    }
    // Make the rename itself durable.
    std::string dir = std::filesystem::path(path_).parent_path().string();
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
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
