// Scratch files for tests: a directory of a test's own, removed with everything in it, and
// whole-file reads and writes.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// A fresh directory under the system's temporary directory; gone again at the end of the test.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::filesystem::path path;
};

std::string read_bytes(const std::filesystem::path& p);
void write_bytes(const std::filesystem::path& p, const std::string& bytes);

// A file size limit of `bytes` for this process while it lives, SIGXFSZ ignored, as the game
// ignores it: a write past the limit fails part way, as on a full disk.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(unsigned long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool ok() const { return ok_; }

  private:
    unsigned long before_cur_ = 0;
    void (*before_handler_)(int) = nullptr;
    bool ok_ = false;
};

} // namespace testing_support
