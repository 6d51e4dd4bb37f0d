// The high-score table in a file on disk: only a regular file is read (never more than asked)
// or replaced (atomically, keeping its owner, mode, ACL and extended attributes), a symbolic
// link is followed only to the user's own file out of a folder no one else may write to and
// never as root (the rules of store/place.h), and one store at a time holds the lock.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/types.h>
#include <sys/xattr.h>

#include "game/store.h"

namespace store {

// The calls that put the new bytes on disk, replaceable so a test can make one of them fail,
// and how long a lock held by another program is waited for.
struct FileOps {
    ssize_t (*write)(int fd, const void* buf, std::size_t count);
    int (*fsync)(int fd);
    int lock_wait_ms = 10000;
    int (*fsetxattr)(int fd, const char* name, const void* value, std::size_t size,
                     int flags) = &::fsetxattr;
    int (*flock)(int fd, int operation) = &::flock;
};
FileOps system_file_ops();

class FileStore final : public game::Store {
  public:
    explicit FileStore(std::filesystem::path path, FileOps ops = system_file_ops());
    ~FileStore() override;
    FileStore(const FileStore&) = delete;
    FileStore& operator=(const FileStore&) = delete;

    Load load(std::size_t max_bytes) override;
    Replaced replace(std::string_view bytes) override;
    std::string name() const override { return path_.string(); }
    std::string lock() override;
    void unlock() override;

    // The table's place while its locks are held, and the lock file.
    struct Locked;

  private:
    std::filesystem::path path_;
    FileOps ops_;
    std::unique_ptr<Locked> locked_; // while the locks are held
};

} // namespace store
