// Scratch directories and whole-file reads and writes for tests.
#include "files.h"

#include <csignal>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "mudlex-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have left a directory without write or search rights for itself.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path, ec);
}

std::string read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_bytes(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

FileSizeLimit::FileSizeLimit(unsigned long bytes) {
    struct rlimit now {};
    ::getrlimit(RLIMIT_FSIZE, &now);
    before_cur_ = now.rlim_cur;
    before_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    now.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &now) == 0;
}

FileSizeLimit::~FileSizeLimit() {
    struct rlimit now {};
    ::getrlimit(RLIMIT_FSIZE, &now);
    now.rlim_cur = before_cur_;
    ::setrlimit(RLIMIT_FSIZE, &now);
    std::signal(SIGXFSZ, before_handler_);
}

} // namespace testing_support
