// The high-score table in a file on disk: only a regular file is read (never more than asked)
// or replaced (atomically, through a link only to the user's own file, never a read-only one).
#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>

#include "game/store.h"

namespace store {

// The calls that put the new bytes on disk, replaceable so a test can make one of them fail,
// and how long a lock held by another program is waited for.
struct FileOps {
    ssize_t (*write)(int fd, const void* buf, std::size_t count);
    int (*fsync)(int fd);
    int lock_wait_ms = 10000;
};
FileOps system_file_ops();

class FileStore final : public game::Store {
  public:
    explicit FileStore(std::filesystem::path path, FileOps ops = system_file_ops())
        : path_(std::move(path)), ops_(ops) {}

    ~FileStore() override { unlock(); }
    FileStore(const FileStore&) = delete;
    FileStore& operator=(const FileStore&) = delete;

    Load load(std::size_t max_bytes) override;
    Replaced replace(std::string_view bytes) override;
    std::string name() const override { return path_.string(); }
    std::string lock() override;
    void unlock() override;

  private:
    std::string replace_file(std::string_view bytes);

    std::filesystem::path path_;
    FileOps ops_;
    int lock_fd_ = -1; // the locked folder, while the lock is held
};

} // namespace store
