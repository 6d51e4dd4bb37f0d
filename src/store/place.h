// The rules for every file the program writes: the high-score table, a recording, a WAV file,
// an exported GIF. A path is resolved to a place (its folder, opened once, and a name in it);
// a symbolic link is followed only to the user's own file out of a folder that no one else may
// write to, and never as root; only a regular file is ever replaced, and it is replaced whole,
// by a new file made in the same folder, flushed and renamed over it, with the old file's owner,
// mode, ACL and extended attributes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace store {

// A file descriptor that closes itself.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(-1); }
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
    void reset(int fd);
    // Closes now, so that a failing close can be told.
    bool close();

  private:
    int fd_;
};

// The calls that put new bytes on disk, replaceable so a test can make one of them fail.
struct WriteOps {
    ssize_t (*write)(int fd, const void* buf, std::size_t count);
    int (*fsync)(int fd);
    int (*fsetxattr)(int fd, const char* name, const void* value, std::size_t size, int flags);
};
WriteOps system_write_ops();

// Every byte of `bytes` written, retried after a signal; false with errno set.
bool write_all(const WriteOps& ops, int fd, std::string_view bytes);

std::string errno_text(int err);

// Where a path leads once its links are followed by the rules.
struct Place {
    Fd dir;                // the folder that holds the file
    std::string folder;    // its name, for messages
    std::string base;      // the file's name in it
    bool via_link = false; // reached through a symbolic link
    std::string error;     // why the file cannot be reached, when set
};

// Resolves `path`; `error` is set when the place must not be used.
Place locate(const std::filesystem::path& path);

// A folder's name as a message gives it: the current folder by its full name.
std::string folder_name(const std::string& folder);

// What stands in a place: nothing, or a regular file this user may replace; else why not.
struct Standing {
    bool exists = false;
    struct stat st {};
    Fd fd;             // the file, opened for reading, when it exists
    std::string error; // why it may not be replaced (or read)
};
// `for_reading` asks only that the file be a regular file (of the user's own, through a link);
// otherwise it must also be writable by this user and, in a sticky folder, replaceable.
Standing standing(const Place& p, bool for_reading);

// A new file in the place's folder that has no name yet (Linux O_TMPFILE), so that a program
// killed before it is complete leaves nothing behind. Where the file system cannot do that, a
// file named ".BASE.PID.N", made exclusively; `name` is then set. -1 with errno set.
int open_new(const Place& p, mode_t mode, std::string& name);

// Puts the new file `fd` (from open_new; `name` set when it has one) in the place of the file
// there, whole or not at all: the old file's metadata copied (when `old` exists), flushed,
// named, renamed over the place, the folder flushed. A place that was empty when looked at is
// never renamed over: what came there meanwhile stays. Closes `fd`. Empty, or why not; the
// named file is then removed, unless `keep` asks that it stay (a visible part).
std::string put_in_place(const WriteOps& ops, const Place& p, const Standing& old, Fd fd,
                         std::string& name, bool keep = false);

// Why the folder would not take a new file, naming the folder: it is the obstacle.
std::string folder_error(const Place& p, int err);

// Removes the temporary files ".BASE.PID.N" that programs killed in the middle of a store left
// behind, of this user's own. Only for a caller that holds a lock every maker of such files takes.
void remove_stale_temporaries(const Place& p);

} // namespace store
