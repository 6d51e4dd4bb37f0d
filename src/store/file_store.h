// The high-score table in a file on disk: only a regular file is read (never more than asked)
// or replaced (atomically, through a link only to the user's own file, never a read-only one).
#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>

#include "game/store.h"

namespace store {

// The calls that put the new bytes on disk, replaceable so a test can make one of them fail.
struct FileOps {
    ssize_t (*write)(int fd, const void* buf, std::size_t count);
    int (*fsync)(int fd);
};
FileOps system_file_ops();

class FileStore final : public game::Store {
  public:
    explicit FileStore(std::filesystem::path path, FileOps ops = system_file_ops())
        : path_(std::move(path)), ops_(ops) {}

    Load load(std::size_t max_bytes) override;
    std::string replace(std::string_view bytes) override;
    std::string name() const override { return path_.string(); }

  private:
    std::filesystem::path path_;
    FileOps ops_;
};

} // namespace store
