// Reading and replacing the high-score file. Opening never blocks (a FIFO in the file's place
// would hang a plain open), reads are bounded (a link to /dev/zero or a huge file costs nothing),
// and a replace is a new file made in the same directory, flushed, then renamed over the old.
#include "store/file_store.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store {

namespace {

std::string errno_text(int err) {
    return std::strerror(err);
}

// What kind of thing stands where a regular file was expected, for a message.
const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "is a directory";
    if (S_ISFIFO(mode)) return "is a FIFO";
    if (S_ISSOCK(mode)) return "is a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device";
    return "is not a regular file";
}

// Built by appending: GCC 12 warns falsely (-Wrestrict) on a literal plus a string at -O3.
std::string what_it_is(const char* lead, mode_t mode) {
    std::string text = lead;
    text.append(kind_of(mode));
    return text;
}

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    // Closes now, so that a failing close can be told.
    bool close() {
        int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

  private:
    int fd_;
};

bool write_all(const FileOps& ops, int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t put = ops.write(fd, bytes.data(), bytes.size());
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

// Whether the mode bits let this user write the file: the owner's, the group's or the others'
// write bit, whichever class the user is in. Root is held to the same bits, so a file made
// read-only stays read-only whoever runs the game.
bool mode_allows_write(const struct stat& st) {
    uid_t uid = ::geteuid();
    if (uid == st.st_uid) return (st.st_mode & S_IWUSR) != 0;
    if (::getegid() == st.st_gid) return (st.st_mode & S_IWGRP) != 0;
    gid_t groups[NGROUPS_MAX];
    int n = ::getgroups(NGROUPS_MAX, groups);
    for (int i = 0; i < n; ++i)
        if (groups[i] == st.st_gid) return (st.st_mode & S_IWGRP) != 0;
    return (st.st_mode & S_IWOTH) != 0;
}

// A new file in `dir` that has no name yet (Linux O_TMPFILE): killed before it is complete,
// it leaves nothing behind. -1 where the file system cannot do it.
int open_nameless(const std::string& dir) {
#ifdef O_TMPFILE
    return ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
#else
    (void)dir;
    errno = EOPNOTSUPP;
    return -1;
#endif
}

// Temporary files are named ".mudlex.dat.PID.N", so that the program that made one can be told.
constexpr std::string_view kTempPrefix = ".mudlex.dat.";

std::string temp_name(const std::string& dir, int attempt) {
    return dir + "/" + std::string(kTempPrefix) + std::to_string(::getpid()) + "." +
           std::to_string(attempt);
}

// Gives the nameless file a fresh name beside the target, for the rename.
bool name_file(int fd, const std::string& dir, std::string& name) {
    std::string proc = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = temp_name(dir, attempt);
        if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

// Where no nameless file can be made: a named one, made exclusively.
int open_named(const std::string& dir, std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = temp_name(dir, attempt);
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Removes the temporary files that programs killed in the middle of a store left behind. Only
// the holder of the lock makes such files, so under the lock every one of them is stale,
// whatever its PID (a program in another PID namespace would not see a live maker's PID).
void remove_stale_temporaries(const std::string& dir) {
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(dir, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::string file = it->path().filename().string();
        if (file.rfind(kTempPrefix, 0) != 0) continue;
        std::string rest = file.substr(kTempPrefix.size());
        std::size_t dot = rest.find('.');
        if (dot == 0 || dot == std::string::npos) continue;
        if (rest.find_first_not_of("0123456789.") != std::string::npos) continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid())
            ::unlink(it->path().c_str());
    }
}

// The folder that holds the file (through a link, the link's target's), where the lock is held.
std::string folder_of(const std::filesystem::path& path) {
    std::string target = path.string();
    char resolved[PATH_MAX];
    if (struct stat link{}; ::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
                            ::realpath(target.c_str(), resolved) != nullptr)
        target = resolved;
    std::filesystem::path parent = std::filesystem::path(target).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

} // namespace

FileOps system_file_ops() {
    return FileOps{&::write, &::fsync, 10000};
}

game::Store::Load FileStore::load(std::size_t max_bytes) {
    Load r;
    Fd fd(::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        int err = errno;
        struct stat link {};
        if (err == ENOENT && ::lstat(path_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            // A link to nothing: creating the file would create it wherever the link points.
            r.status = Status::Failed;
            r.error = "it is a link to a file that does not exist";
        } else if (err == ENOENT) {
            r.status = Status::Missing;
        } else if (struct stat st{}; ::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            r.status = Status::Failed; // a socket, which cannot be opened at all
            r.error = what_it_is("it ", st.st_mode);
        } else {
            r.status = Status::Failed;
            r.error = errno_text(err);
        }
        return r;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        r.status = Status::Failed;
        r.error = errno_text(errno);
        return r;
    }
    if (!S_ISREG(st.st_mode)) {
        r.status = Status::Failed;
        r.error = what_it_is("it ", st.st_mode);
        return r;
    }
    r.bytes.resize(max_bytes);
    std::size_t got = 0;
    while (got < max_bytes) {
        ssize_t n = ::read(fd.get(), r.bytes.data() + got, max_bytes - got);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            r.status = Status::Failed;
            r.error = errno_text(errno);
            r.bytes.clear();
            return r;
        }
        got += static_cast<std::size_t>(n);
    }
    r.bytes.resize(got);
    r.status = Status::Loaded;
    return r;
}

// The lock is an flock on the folder that holds the table: it can be had when the table is
// missing, needs no file of its own, and a replace (a new file renamed in place) does not
// change what is locked.
std::string FileStore::lock() {
    std::string dir = folder_of(path_);
    lock_fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock_fd_ < 0) return errno_text(errno);
    // A store takes milliseconds; a holder that keeps it for long is stopped or hung, and the
    // game goes on without storing rather than wait for it for good.
    constexpr int kStepMs = 2;
    const int kWaitMs = ops_.lock_wait_ms;
    for (int waited = 0;; waited += kStepMs) {
        if (::flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) return {};
        int err = errno;
        if (err == EINTR) continue;
        if (err != EWOULDBLOCK || waited >= kWaitMs) {
            ::close(lock_fd_);
            lock_fd_ = -1;
            return err == EWOULDBLOCK
                       ? "another program held its lock for " + std::to_string(kWaitMs) + " ms"
                       : errno_text(err);
        }
        ::usleep(kStepMs * 1000);
    }
}

void FileStore::unlock() {
    if (lock_fd_ >= 0) ::close(lock_fd_);
    lock_fd_ = -1;
}

game::Store::Replaced FileStore::replace(std::string_view bytes) {
    Replaced r;
    r.error = replace_file(bytes);
    return r;
}

std::string FileStore::replace_file(std::string_view bytes) {
    std::string target = path_.string();
    struct stat link {};
    bool exists = ::lstat(target.c_str(), &link) == 0;
    if (!exists && errno != ENOENT) return errno_text(errno);
    struct stat st = link;
    if (exists && S_ISLNK(link.st_mode)) {
        // Through a link only to a regular file of the user's own: a link to some other file
        // (one under /etc, say, when run as root) is not ours to replace.
        if (::stat(target.c_str(), &st) != 0)
            return errno == ENOENT ? "it is a link to a file that does not exist"
                                   : errno_text(errno);
        if (!S_ISREG(st.st_mode)) return what_it_is("it links to something that ", st.st_mode);
        if (st.st_uid != ::geteuid()) return "it links to a file of another user";
        char resolved[PATH_MAX];
        if (::realpath(target.c_str(), resolved) == nullptr) return errno_text(errno);
        target = resolved;
    }
    if (exists && !S_ISREG(st.st_mode)) return what_it_is("it ", st.st_mode);
    if (exists &&
        (!mode_allows_write(st) || (::geteuid() != 0 && ::access(target.c_str(), W_OK) != 0)))
        return "the file is read-only";

    std::filesystem::path parent = std::filesystem::path(target).parent_path();
    const std::string dir = parent.empty() ? std::string(".") : parent.string();
    mode_t mode = 0;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }

    if (lock_fd_ >= 0) remove_stale_temporaries(dir);
    std::string name;
    Fd fd(open_nameless(dir));
    bool named = false;
    if (fd.get() < 0) {
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno_text(errno);
        // No nameless files here: a named temporary file, removed again on any failure.
        fd.reset(open_named(dir, name));
        if (fd.get() < 0) return errno_text(errno);
        named = true;
    }
    bool ok = ::fchmod(fd.get(), mode) == 0 && write_all(ops_, fd.get(), bytes) &&
              ops_.fsync(fd.get()) == 0;
    if (ok && !named) ok = named = name_file(fd.get(), dir, name);
    int err = errno;
    if (!fd.close() && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(name.c_str(), target.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        if (named) ::unlink(name.c_str());
        return errno_text(err);
    }
    // Make the rename itself durable.
    Fd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dfd.get() >= 0) ::fsync(dfd.get());
    return {};
}

} // namespace store
