// Where a file the program writes goes, and how it is put there: one set of rules for the
// high-score table, the recording, the WAV file and the exported GIF.
#include "store/place.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace store {

void Fd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

bool Fd::close() {
    int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
}

WriteOps system_write_ops() {
    return WriteOps{&::write, &::fsync, &::fsetxattr};
}

bool write_all(const WriteOps& ops, int fd, std::string_view bytes) {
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

std::string errno_text(int err) {
    return std::strerror(err);
}

namespace {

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

// Temporary files are named ".BASE.PID.N", beside the file they will replace.
std::string temp_prefix(const Place& p) {
    std::string prefix = ".";
    prefix.append(p.base).append(".");
    return prefix;
}

std::string temp_name(const Place& p, int attempt) {
    return temp_prefix(p) + std::to_string(::getpid()) + "." + std::to_string(attempt);
}

std::string join(const std::string& folder, const std::string& name) {
    if (folder == ".") return name;
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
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
// only: everything works through it but a lock on the folder itself and the removal of
// temporary files left by killed stores.
int open_folder(int at, const std::string& folder) {
    int fd = ::openat(at, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES)
        fd = ::openat(at, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd;
}

// Why the file that stands in the place could not be opened, or what it is.
std::string open_error(const Place& p, int err) {
    if (err == ELOOP) return "it is a symbolic link";
    struct stat st {};
    if (::fstatat(p.dir.get(), p.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(st.st_mode))
        return what_it_is(p.via_link, st.st_mode); // a socket, which cannot be opened at all
    return errno_text(err);
}

// Gives the nameless file a fresh name beside the place, for the rename.
bool name_file(const Place& p, int fd, std::string& name) {
    std::string proc = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = temp_name(p, attempt);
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
// replace changes nobody's rights. Empty, or what could not be copied.
std::string copy_metadata(const WriteOps& ops, int from, const struct stat& old, int to) {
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

// Renames `name` onto the place's name without replacing anything that stands there: the
// kernel's no-replace rename, or where the file system lacks it, a second name then the first
// removed. False with errno set (EEXIST when something came in the place).
bool rename_into_empty(const Place& p, const std::string& name) {
    if (::renameat2(p.dir.get(), name.c_str(), p.dir.get(), p.base.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::linkat(p.dir.get(), name.c_str(), p.dir.get(), p.base.c_str(), 0) != 0) return false;
    ::unlinkat(p.dir.get(), name.c_str(), 0);
    return true;
}

} // namespace

std::string folder_name(const std::string& folder) {
    if (folder != ".") return folder;
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    return ec ? folder : cwd.string();
}

// Follows the links in the place, one at a time, by the rules: never as root; only a link of
// the user's own, in a folder that others may not write to. The kernel's own guard
// (fs.protected_symlinks) is off on many machines, so these rules hold whatever it says.
Place locate(const std::filesystem::path& path) {
    Place p;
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

Standing standing(const Place& p, bool for_reading) {
    Standing s;
    // Never through a link, and never blocking (a FIFO in the file's place would hang a
    // plain open).
    s.fd.reset(::openat(p.dir.get(), p.base.c_str(),
                        O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW));
    if (s.fd.get() < 0) {
        if (errno != ENOENT) s.error = open_error(p, errno);
        return s;
    }
    s.exists = true;
    if (::fstat(s.fd.get(), &s.st) != 0) {
        s.error = errno_text(errno);
        return s;
    }
    if (!S_ISREG(s.st.st_mode)) {
        s.error = what_it_is(p.via_link, s.st.st_mode);
        return s;
    }
    if (p.via_link && s.st.st_uid != ::geteuid()) {
        s.error = "it links to a file of another user";
        return s;
    }
    if (for_reading) return s;
    // Root is held to the mode bits; any other user is asked of the kernel, which knows the
    // ACL too.
    bool writable =
        ::geteuid() == 0
            ? mode_allows_write(s.st)
            : ::faccessat(p.dir.get(), p.base.c_str(), W_OK, AT_EACCESS) == 0 || errno == EROFS;
    if (!writable) {
        s.error = "the file is read-only";
        return s;
    }
    // In a sticky folder only the file's owner (or the folder's) may rename over it.
    struct stat dir {};
    if (::fstat(p.dir.get(), &dir) == 0 && (dir.st_mode & S_ISVTX) != 0 && ::geteuid() != 0 &&
        s.st.st_uid != ::geteuid() && dir.st_uid != ::geteuid()) {
        s.error = "the folder " + folder_name(p.folder) +
                  " is sticky and the file belongs to another user";
        return s;
    }
    return s;
}

std::string folder_error(const Place& p, int err) {
    std::string folder = "the folder " + folder_name(p.folder);
    if (err == EROFS) return folder + " is on a read-only file system";
    if (err == EACCES || err == EPERM) return folder + " is not writable by this user";
    if (err == ENOSPC || err == EDQUOT) return folder + ": " + errno_text(err);
    return "could not make a new file in " + folder + ": " + errno_text(err);
}

void remove_stale_temporaries(const Place& p) {
    int listing = ::dup(p.dir.get());
    DIR* d = listing < 0 ? nullptr : ::fdopendir(listing);
    if (d == nullptr) { // a folder opened as a path only cannot be listed
        if (listing >= 0) ::close(listing);
        return;
    }
    ::rewinddir(d);
    const std::string prefix = temp_prefix(p);
    std::vector<std::string> stale;
    while (dirent* e = ::readdir(d)) {
        std::string_view file = e->d_name;
        if (file.substr(0, prefix.size()) != prefix) continue;
        std::string_view rest = file.substr(prefix.size());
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

int open_new(const Place& p, mode_t mode, std::string& name) {
    name.clear();
#ifdef O_TMPFILE
    int fd = ::openat(p.dir.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
#endif
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = temp_name(p, attempt);
        int named = ::openat(p.dir.get(), name.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (named >= 0 || errno != EEXIST) return named;
    }
    name.clear();
    return -1;
}

std::string put_in_place(const WriteOps& ops, const Place& p, const Standing& old, Fd fd,
                         std::string& name, bool keep) {
    std::string error;
    int err = 0;
    bool ok = true;
    bool named = !name.empty();
    if (old.exists) {
        error = copy_metadata(ops, old.fd.get(), old.st, fd.get());
        ok = error.empty();
    }
    if (ok && ops.fsync(fd.get()) != 0) {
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
    if (ok) {
        bool renamed = old.exists
                           ? ::renameat(p.dir.get(), name.c_str(), p.dir.get(), p.base.c_str()) == 0
                           : rename_into_empty(p, name);
        if (!renamed) {
            ok = false;
            err = errno;
            if (!old.exists && err == EEXIST) error = "something else came in its place meanwhile";
        }
    }
    if (!ok) {
        if (named && !keep) ::unlinkat(p.dir.get(), name.c_str(), 0);
        if (error.empty())
            error = err == EACCES || err == EPERM || err == EROFS ? folder_error(p, err)
                                                                  : errno_text(err);
        return error;
    }
    // Make the rename itself durable.
    ::fsync(p.dir.get());
    return {};
}

} // namespace store
