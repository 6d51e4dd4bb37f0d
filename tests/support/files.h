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

} // namespace testing_support
