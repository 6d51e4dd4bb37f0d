// Reading and replacing the high-score file. Everything goes through the folder that holds the
// table, opened once, and the table's name in it, opened with O_NOFOLLOW: nothing can be swapped
// in between. Opening never blocks (a FIFO in the file's place would hang a plain open), reads
// are bounded (a huge file costs nothing), and a replace is a new file made in the same folder
// with the old one's owner, mode, ACL and extended attributes, flushed, then renamed over it.
#include "store/file_store.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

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
std::string what_it_is(bool via_link, mode_t mode) {
    std::string text = via_link ? "it links to something that " : "it ";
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
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset(other.fd_);
            other.fd_ = -1;
        }
        return *this;
    }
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
// write bit, whichever class the user is in. Root is held to these bits, so a file made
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

// Temporary files are named ".mudlex.dat.PID.N", beside the table.
constexpr std::string_view kTempPrefix = ".mudlex.dat.";

std::string temp_name(int attempt) {
    return std::string(kTempPrefix) + std::to_string(::getpid()) + "." + std::to_string(attempt);
}

std::string join(const std::string& folder, const std::string& name) {
    if (folder == ".") return name;
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

} // namespace

// ---- where the table is ---------------------------------------------------------------------

struct FileStore::Place {
    Fd dir;                // the folder that holds the table
    std::string folder;    // its name, for messages
    std::string base;      // the table's name in it
    bool via_link = false; // reached through a symbolic link
    std::string error;     // why the table cannot be reached, when set
    Fd lock_file;          // the lock file, where the folder itself cannot be locked
};

namespace {

// A folder's name as a message gives it: the current folder by its full name.
std::string folder_name(const std::string& folder) {
    if (folder != ".") return folder;
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    return ec ? folder : cwd.string();
}

void split(const std::string& path, std::string& folder, std::string& base) {
    std::filesystem::path p(path);
    folder = p.parent_path().string();
    // assign(1, '.') rather than = ".": GCC 12 warns falsely (-Wrestrict) on the literal at -O2.
    if (folder.empty()) folder.assign(1, '.');
    base = p.filename().string();
    if (base.empty()) base.assign(1, '.'); // a name ending in a slash names a folder
}

// Opens a folder to work in. One that this user may enter but not list is opened as a path
// only: everything works through it but the lock (then taken on a lock file) and the removal
// of temporary files left by killed stores.
int open_folder(int at, const std::string& folder) {
    int fd = ::openat(at, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES)
        fd = ::openat(at, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd;
}

// Follows the links in the table's place, one at a time, by the rules: never as root; only a
// link of the user's own, in a folder that others may not write to. The kernel's own guard
// (fs.protected_symlinks) is off on many machines, so these rules hold whatever it says.
FileStore::Place locate(const std::filesystem::path& path) {
    FileStore::Place p;
    split(path.string(), p.folder, p.base);
    p.dir.reset(open_folder(AT_FDCWD, p.folder));
    if (p.dir.get() < 0) {
        p.error = "the folder " + folder_name(p.folder) + " cannot be opened: " + errno_text(errno);
        return p;
    }
    const uid_t me = ::geteuid();
    for (int hops = 0; hops < 8; ++hops) {
        struct stat st {};
        if (::fstatat(p.dir.get(), p.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                p.error = errno_text(errno);
            else if (p.via_link)
                p.error = "it is a link to a file that does not exist";
            return p;
        }
        if (!S_ISLNK(st.st_mode)) return p;
        if (me == 0) {
            p.error = "it is a symbolic link, which is never followed as root";
            return p;
        }
        if (st.st_uid != me) {
            p.error = "it is a symbolic link of another user";
            return p;
        }
        struct stat dir {};
        if (::fstat(p.dir.get(), &dir) != 0 || (dir.st_mode & S_IWOTH) != 0) {
            p.error = "it is a symbolic link in a folder that others may write to (" +
                      folder_name(p.folder) + ")";
            return p;
        }
        char target[PATH_MAX];
        ssize_t n = ::readlinkat(p.dir.get(), p.base.c_str(), target, sizeof target - 1);
        if (n < 0) {
            p.error = errno_text(errno);
            return p;
        }
        target[n] = '\0';
        std::string folder, base;
        split(target, folder, base);
        Fd next(open_folder(p.dir.get(), folder));
        std::string name = target[0] == '/' ? folder : join(p.folder, folder);
        if (next.get() < 0) {
            p.error = errno == ENOENT ? "it is a link to a file that does not exist"
                                      : "the folder " + folder_name(name) +
                                            " cannot be opened: " + errno_text(errno);
            return p;
        }
        p.dir = std::move(next);
        p.folder = std::filesystem::path(name).lexically_normal().string();
        p.base = base;
        p.via_link = true;
    }
    p.error = "it is a chain of too many links";
    return p;
}

// Opens the table for reading, never through a link and never blocking; -1 with errno set.
int open_table(const FileStore::Place& p) {
    return ::openat(p.dir.get(), p.base.c_str(),
                    O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
}

// Why the table that stands in the place could not be opened, or what it is.
std::string open_error(const FileStore::Place& p, int err) {
    if (err == ELOOP) return "it is a symbolic link";
    struct stat st {};
    if (::fstatat(p.dir.get(), p.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(st.st_mode))
        return what_it_is(p.via_link, st.st_mode); // a socket, which cannot be opened at all
    return errno_text(err);
}

// What a regular file reached through a link must be: the user's own.
std::string check_table(const FileStore::Place& p, const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return what_it_is(p.via_link, st.st_mode);
    if (p.via_link && st.st_uid != ::geteuid()) return "it links to a file of another user";
    return {};
}

// Why the folder would not take the new file, naming the folder: it is the obstacle.
std::string folder_error(const FileStore::Place& p, int err) {
    std::string folder = "the folder " + folder_name(p.folder);
    if (err == EROFS) return folder + " is on a read-only file system";
    if (err == EACCES || err == EPERM) return folder + " is not writable by this user";
    if (err == ENOSPC || err == EDQUOT) return folder + ": " + errno_text(err);
    return "could not make a new file in " + folder + ": " + errno_text(err);
}

// Removes the temporary files that programs killed in the middle of a store left behind. Only
// the holder of the lock makes such files, so under the lock every one of them is stale,
// whatever its PID (a program in another PID namespace would not see a live maker's PID).
void remove_stale_temporaries(const FileStore::Place& p) {
    int listing = ::dup(p.dir.get());
    DIR* d = listing < 0 ? nullptr : ::fdopendir(listing);
    if (d == nullptr) { // a folder opened as a path only cannot be listed
        if (listing >= 0) ::close(listing);
        return;
    }
    ::rewinddir(d);
    std::vector<std::string> stale;
    while (dirent* e = ::readdir(d)) {
        std::string_view file = e->d_name;
        if (file.substr(0, kTempPrefix.size()) != kTempPrefix) continue;
        std::string_view rest = file.substr(kTempPrefix.size());
        std::size_t dot = rest.find('.');
        if (dot == 0 || dot == std::string_view::npos || dot + 1 == rest.size()) continue;
        if (rest.find_first_not_of("0123456789.") != std::string_view::npos) continue;
        stale.emplace_back(file);
    }
    ::closedir(d);
    for (const std::string& file : stale) {
        struct stat st {};
        if (::fstatat(p.dir.get(), file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            ::unlinkat(p.dir.get(), file.c_str(), 0);
    }
}

// A new file in the folder that has no name yet (Linux O_TMPFILE): killed before it is
// complete, it leaves nothing behind. Where the file system cannot do it, a named file, made
// exclusively; `name` is then set.
int open_new(const FileStore::Place& p, mode_t mode, std::string& name) {
#ifdef O_TMPFILE
    int fd = ::openat(p.dir.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
#endif
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = temp_name(attempt);
        int named = ::openat(p.dir.get(), name.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (named >= 0 || errno != EEXIST) return named;
    }
    return -1;
}

// Gives the nameless file a fresh name beside the table, for the rename.
bool name_file(const FileStore::Place& p, int fd, std::string& name) {
    std::string proc = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = temp_name(attempt);
        if (::linkat(AT_FDCWD, proc.c_str(), p.dir.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

// The names of a file's extended attributes (the ACL among them, as system.posix_acl_access).
bool xattr_names(int fd, std::vector<std::string>& names) {
    names.clear();
    for (;;) {
        ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) return errno == ENOTSUP; // a file system without them: none
        std::string list(static_cast<std::size_t>(size), '\0');
        size = ::flistxattr(fd, list.data(), list.size());
        if (size < 0 && errno == ERANGE) continue; // grew meanwhile
        if (size < 0) return false;
        list.resize(static_cast<std::size_t>(size));
        for (std::size_t at = 0; at < list.size();) {
            std::size_t end = list.find('\0', at);
            if (end == std::string::npos) end = list.size();
            if (end > at) names.push_back(list.substr(at, end - at));
            at = end + 1;
        }
        return true;
    }
}

bool xattr_value(int fd, const std::string& name, std::string& value) {
    for (;;) {
        ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0) return false;
        value.assign(static_cast<std::size_t>(size), '\0');
        size = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
        if (size < 0 && errno == ERANGE) continue;
        if (size < 0) return false;
        value.resize(static_cast<std::size_t>(size));
        return true;
    }
}

// Gives the new file the old one's owner, group, mode, ACL and extended attributes, so that a
// store changes nobody's rights. Empty, or what could not be copied.
std::string copy_metadata(const FileOps& ops, int from, const struct stat& old, int to) {
    struct stat now {};
    if (::fstat(to, &now) != 0) return errno_text(errno);
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
        ::fchown(to, old.st_uid, old.st_gid) != 0)
        return "could not give the new file the owner and group of the old one: " +
               errno_text(errno);
    std::vector<std::string> names, fresh;
    if (!xattr_names(from, names) || !xattr_names(to, fresh))
        return "could not list the extended attributes: " + errno_text(errno);
    // What the folder gave the new file (a default ACL, say) that the old one did not have.
    for (const std::string& name : fresh) {
        bool had = false;
        for (const std::string& n : names) had = had || n == name;
        if (!had && ::fremovexattr(to, name.c_str()) != 0 && errno != ENODATA)
            return "could not remove the extended attribute " + name +
                   " from the new file: " + errno_text(errno);
    }
    for (const std::string& name : names) {
        std::string value, there;
        if (!xattr_value(from, name, value)) {
            if (errno == ENODATA) continue; // removed meanwhile
            return "could not read the extended attribute " + name + ": " + errno_text(errno);
        }
        // One the new file has already (a security label given to every new file) stays.
        if (xattr_value(to, name, there) && there == value) continue;
        if (ops.fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0)
            return "could not copy the extended attribute " + name +
                   " to the new file: " + errno_text(errno);
    }
    // Last: a change of owner clears the set-user-ID and set-group-ID bits, and the mode sets
    // the ACL's mask as the old one had it.
    if (::fchmod(to, old.st_mode & 07777) != 0)
        return "could not give the new file the mode of the old one: " + errno_text(errno);
    return {};
}

} // namespace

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
    const Place& p = locked_ ? *locked_ : fresh;
    if (!p.error.empty()) {
        r.status = Status::Failed;
        r.error = p.error;
        return r;
    }
    Fd fd(open_table(p));
    if (fd.get() < 0) {
        int err = errno;
        r.status = err == ENOENT ? Status::Missing : Status::Failed;
        if (err != ENOENT) r.error = open_error(p, err);
        return r;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        r.status = Status::Failed;
        r.error = errno_text(errno);
        return r;
    }
    if (std::string bad = check_table(p, st); !bad.empty()) {
        r.status = Status::Failed;
        r.error = bad;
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

// A table with more than one name (hard links) is replaced all the same, and the note says that
// the other names keep the old table. Writing it in place instead would reach every name, but a
// kill or a full disk half way would leave half a table under all of them, and a hard link made
// by someone else to a file of theirs would be a way into that file.
game::Store::Replaced FileStore::replace(std::string_view bytes) {
    Replaced r;
    Place fresh;
    if (!locked_) fresh = locate(path_);
    const Place& p = locked_ ? *locked_ : fresh;
    if (!p.error.empty()) {
        r.error = p.error;
        return r;
    }

    Fd old(open_table(p));
    struct stat st {};
    const bool exists = old.get() >= 0;
    if (!exists && errno != ENOENT) {
        r.error = open_error(p, errno);
        return r;
    }
    if (exists) {
        if (::fstat(old.get(), &st) != 0) {
            r.error = errno_text(errno);
            return r;
        }
        if (std::string bad = check_table(p, st); !bad.empty()) {
            r.error = bad;
            return r;
        }
        // Root is held to the mode bits; any other user is asked of the kernel, which knows
        // the ACL too.
        bool writable =
            ::geteuid() == 0
                ? mode_allows_write(st)
                : ::faccessat(p.dir.get(), p.base.c_str(), W_OK, AT_EACCESS) == 0 || errno == EROFS;
        if (!writable) {
            r.error = "the file is read-only";
            return r;
        }
        // In a sticky folder only the file's owner (or the folder's) may rename over it.
        struct stat dir {};
        if (::fstat(p.dir.get(), &dir) == 0 && (dir.st_mode & S_ISVTX) != 0 && ::geteuid() != 0 &&
            st.st_uid != ::geteuid() && dir.st_uid != ::geteuid()) {
            r.error = "the folder " + folder_name(p.folder) +
                      " is sticky and the file belongs to another user";
            return r;
        }
    }

    if (locked_) remove_stale_temporaries(p);
    std::string name;
    Fd fd(open_new(p, exists ? 0600 : 0666, name));
    if (fd.get() < 0) {
        r.error = folder_error(p, errno);
        return r;
    }
    bool named = !name.empty();
    int err = 0;
    bool ok = true;
    if (exists) {
        if (std::string bad = copy_metadata(ops_, old.get(), st, fd.get()); !bad.empty()) {
            r.error = bad;
            ok = false;
        }
    }
    if (ok && !(write_all(ops_, fd.get(), bytes) && ops_.fsync(fd.get()) == 0)) {
        ok = false;
        err = errno;
    }
    if (ok && !named) {
        ok = named = name_file(p, fd.get(), name);
        if (!ok) err = errno;
    }
    if (!fd.close() && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::renameat(p.dir.get(), name.c_str(), p.dir.get(), p.base.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        if (named) ::unlinkat(p.dir.get(), name.c_str(), 0);
        if (r.error.empty()) {
            r.error = err == EACCES || err == EPERM || err == EROFS ? folder_error(p, err)
                                                                    : errno_text(err);
        }
        return r;
    }
    // Make the rename itself durable.
    ::fsync(p.dir.get());
    if (exists && st.st_nlink > 1)
        r.note = path_.string() + " had " + std::to_string(st.st_nlink) +
                 " names (hard links): it was replaced, and its other names keep the old table";
    return r;
}

// The lock is an flock on the folder that holds the table (through a link, the folder of the
// link's target): it can be had when the table is missing, needs no file of its own and no
// right to write in the folder, and a replace (a new file renamed in place) does not change
// what is locked. A file system that cannot lock a folder (NFS locks only files open for
// writing) gets a lock file beside the table instead, ".mudlex.dat.lock", which stays; every
// game on that file system takes the same way.
std::string FileStore::lock() {
    auto p = std::make_unique<Place>(locate(path_));
    if (!p->error.empty()) return p->error;
    int target = p->dir.get();
    // A store takes milliseconds; a holder that keeps the lock for long is stopped or hung, and
    // the game goes on without storing rather than wait for it for good.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ops_.lock_wait_ms);
    auto pause = std::chrono::microseconds(500);
    for (;;) {
        if (ops_.flock(target, LOCK_EX | LOCK_NB) == 0) break;
        int err = errno;
        if (err == EINTR) continue;
        if (err != EWOULDBLOCK && target == p->dir.get() &&
            (err == EBADF || err == ENOLCK || err == EOPNOTSUPP || err == EINVAL)) {
            p->lock_file.reset(
                ::openat(p->dir.get(), ".mudlex.dat.lock",
                         O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
            struct stat st {};
            if (p->lock_file.get() < 0 || ::fstat(p->lock_file.get(), &st) != 0 ||
                !S_ISREG(st.st_mode))
                return "could not lock the folder " + folder_name(p->folder) + " (" +
                       errno_text(err) + ") nor use a lock file in it (" +
                       (p->lock_file.get() < 0 ? errno_text(errno)
                                               : std::string("it is not a regular file")) +
                       ")";
            target = p->lock_file.get();
            continue;
        }
        if (err != EWOULDBLOCK)
            return "could not lock the folder " + folder_name(p->folder) + ": " + errno_text(err);
        if (std::chrono::steady_clock::now() >= until)
            return "another program held its lock for " + std::to_string(ops_.lock_wait_ms) + " ms";
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
    locked_ = std::move(p);
    return {};
}

void FileStore::unlock() {
    locked_.reset(); // closing the folder (or the lock file) releases the lock
}

} // namespace store
