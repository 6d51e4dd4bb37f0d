// Reading and replacing the high-score file. Everything goes through the folder that holds the
// table, opened once, and the table's name in it, opened with O_NOFOLLOW: nothing can be swapped
// in between. Opening never blocks (a FIFO in the file's place would hang a plain open), reads
// are bounded (a huge file costs nothing), and a replace is a new file made in the same folder
// with the old one's owner, mode, ACL and extended attributes, flushed, then renamed over it.
#include "store/file_store.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "store/place.h"

namespace store {

namespace {

// The lock file beside the table. It stays: removing it would let a game that opened it just
// before take a lock that excludes nobody.
constexpr const char* kLockFile = ".mudlex.dat.lock";

// Opens the lock file, making it if it is missing, never through a link and never blocking;
// for writing where this user may (a lock on a network file system needs that), else for
// reading (a local flock needs no more). A file of another user in a sticky folder is opened
// without O_CREAT, which the kernel refuses there (fs.protected_regular) even to root.
int open_lock_file(int dir) {
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::openat(dir, kLockFile, O_RDWR | flags);
        if (fd < 0 && errno == EACCES) fd = ::openat(dir, kLockFile, O_RDONLY | flags);
        if (fd >= 0 || errno != ENOENT) return fd;
        fd = ::openat(dir, kLockFile, O_RDWR | O_CREAT | O_EXCL | flags, 0644);
        // Readable by every player whatever this one's umask, so that everyone can lock it.
        if (fd >= 0) ::fchmod(fd, 0644);
        // Made meanwhile by another game (in a sticky folder the kernel says EACCES for a file
        // of another user): opened as it is, on the next round.
        if (fd >= 0 || (errno != EEXIST && errno != EACCES)) return fd;
    }
    return -1;
}

// Waits until `until` for the lock on `fd` that another program holds, in a thread of its own
// that blocks in flock: the lock is had the moment its holder lets it go, where tries between
// sleeps would sleep past it, and games that end together store one right after another. When
// the wait runs out the thread is left behind: it takes the lock whenever it comes and lets it
// go at once. 0 when the lock is held, EWOULDBLOCK when the wait ran out, else the error.
int wait_for_lock(int (*lock)(int, int), int fd, std::chrono::steady_clock::time_point until) {
    struct Wait {
        std::mutex mutex;
        std::condition_variable done_cv;
        bool done = false, given_up = false;
        int err = 0;
    };
    auto wait = std::make_shared<Wait>();
    // The thread's own descriptor of the same open file: a lock taken through it is the one
    // the caller holds, and closing it leaves the lock with the caller's.
    int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return errno;
    // No signal is ever delivered to the waiting thread: they are the game's to handle.
    sigset_t all, before;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &before);
    try {
        std::thread([wait, own, lock] {
            int err = 0;
            while (lock(own, LOCK_EX) != 0) {
                if (errno == EINTR) continue;
                err = errno;
                break;
            }
            std::lock_guard guard(wait->mutex);
            if (wait->given_up && err == 0) lock(own, LOCK_UN);
            ::close(own);
            wait->err = err;
            wait->done = true;
            wait->done_cv.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        ::close(own);
        return e.code().value();
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    std::unique_lock guard(wait->mutex);
    if (!wait->done_cv.wait_until(guard, until, [&] { return wait->done; })) {
        wait->given_up = true;
        return EWOULDBLOCK;
    }
    return wait->err;
}

} // namespace

struct FileStore::Locked {
    Place place;
    Fd lock_file; // the lock file, held locked
};

// ---- the store ------------------------------------------------------------------------------

FileOps system_file_ops() {
    return FileOps{&::write, &::fsync, 10000, &::fsetxattr, &::flock};
}

FileStore::FileStore(std::filesystem::path path, FileOps ops) : path_(std::move(path)), ops_(ops) {}

FileStore::~FileStore() = default;

game::Store::Load FileStore::load(std::size_t max_bytes) {
    Load r;
    Place fresh;
    if (!locked_) fresh = locate(path_);
    const Place& p = locked_ ? locked_->place : fresh;
    if (!p.error.empty()) {
        r.status = Status::Failed;
        r.error = p.error;
        return r;
    }
    Standing s = standing(p, true);
    if (!s.exists || !s.error.empty()) {
        r.status = s.error.empty() ? Status::Missing : Status::Failed;
        r.error = s.error;
        return r;
    }
    r.bytes.resize(max_bytes);
    std::size_t got = 0;
    while (got < max_bytes) {
        ssize_t n = ::read(s.fd.get(), r.bytes.data() + got, max_bytes - got);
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

// A table with more than one name (hard links) is replaced all the same, and the note says that
// the other names keep the old table. Writing it in place instead would reach every name, but a
// kill or a full disk half way would leave half a table under all of them, and a hard link made
// by someone else to a file of theirs would be a way into that file.
game::Store::Replaced FileStore::replace(std::string_view bytes) {
    Replaced r;
    Place fresh;
    if (!locked_) fresh = locate(path_);
    const Place& p = locked_ ? locked_->place : fresh;
    if (!p.error.empty()) {
        r.error = p.error;
        return r;
    }
    Standing old = standing(p, false);
    if (!old.error.empty()) {
        r.error = old.error;
        return r;
    }

    if (locked_) remove_stale_temporaries(p);
    std::string name;
    Fd fd(open_new(p, old.exists ? 0600 : 0666, name));
    if (fd.get() < 0) {
        r.error = folder_error(p, errno);
        return r;
    }
    const WriteOps ops{ops_.write, ops_.fsync, ops_.fsetxattr};
    if (!write_all(ops, fd.get(), bytes)) {
        int err = errno;
        if (!name.empty()) ::unlinkat(p.dir.get(), name.c_str(), 0);
        r.error =
            err == EACCES || err == EPERM || err == EROFS ? folder_error(p, err) : errno_text(err);
        return r;
    }
    r.error = put_in_place(ops, p, old, std::move(fd), name);
    if (!r.error.empty()) return r;
    if (old.exists && old.st.st_nlink > 1)
        r.note = path_.string() + " had " + std::to_string(old.st.st_nlink) +
                 " names (hard links): it was replaced, and its other names keep the old table";
    return r;
}

// Every game that stores into a folder takes two locks, always in this order: an flock on the
// lock file beside the table, then an flock on the folder that holds the table (through a link,
// the folder of the link's target). Each alone would leave someone out. The folder's own lock
// needs no file, but a player who may enter and write the folder without listing it (a shared
// score folder of mode 0733) can open it only as a path, which cannot be locked; the lock file
// can be had by everyone who can store, and is what a file system that cannot lock folders
// (NFS) needs. The folder's lock is still taken where it can be, so that a game of an earlier
// version, which took only that one, is excluded too. Where the lock file cannot be made (a
// folder this user may not write to, where no store can succeed anyway), the folder's lock
// alone is taken, so that the store fails with its own reason.
std::string FileStore::lock() {
    auto held = std::make_unique<Locked>();
    held->place = locate(path_);
    const Place& p = held->place;
    if (!p.error.empty()) return p.error;
    held->lock_file.reset(open_lock_file(p.dir.get()));
    std::string lock_file_error;
    if (held->lock_file.get() < 0) {
        lock_file_error = errno_text(errno);
    } else if (struct stat st{}; ::fstat(held->lock_file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        lock_file_error = "it is not a regular file";
        held->lock_file.reset(-1);
    }
    // A store takes milliseconds; a holder that keeps the lock for long is stopped or hung, and
    // the game goes on without storing rather than wait for it for good.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ops_.lock_wait_ms);
    // Takes one lock, waiting until the deadline: 0 when held, else the error (EWOULDBLOCK when
    // the wait ran out).
    auto take = [&](int fd) {
        for (;;) {
            if (ops_.flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
            int err = errno;
            if (err == EINTR) continue;
            if (err != EWOULDBLOCK) return err;
            return wait_for_lock(ops_.flock, fd, until);
        }
    };
    const std::string timed_out =
        "another program held its lock for " + std::to_string(ops_.lock_wait_ms) + " ms";
    bool have_file = false;
    if (held->lock_file.get() >= 0) {
        int err = take(held->lock_file.get());
        if (err == EWOULDBLOCK) return timed_out;
        have_file = err == 0;
        if (!have_file) lock_file_error = errno_text(err);
    }
    int err = take(p.dir.get());
    if (err == EWOULDBLOCK) return timed_out;
    // A folder opened as a path only (EBADF), or one on a file system that cannot lock
    // folders: the lock file is the lock.
    if (err != 0 && !have_file)
        return "could not lock the folder " + folder_name(p.folder) + " (" + errno_text(err) +
               ") nor use a lock file in it (" + lock_file_error + ")";
    locked_ = std::move(held);
    return {};
}

void FileStore::unlock() {
    locked_.reset(); // closing the folder and the lock file releases both locks
}

} // namespace store
