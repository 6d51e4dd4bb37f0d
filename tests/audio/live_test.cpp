// The live loader, with a stand-in module beside this test program whose device opens only when
// the test lets it: the game's messages on standard error are never lost while the module opens
// its device on the loader's thread.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "audio/live.h"
#include "files.h"

namespace {

// Standard error into a file for the test's length; given back at the end. Made and undone
// while the test's thread is the only one.
class StderrToFile {
  public:
    explicit StderrToFile(const std::string& path) : saved_(::dup(STDERR_FILENO)) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ok_ = saved_ >= 0 && fd >= 0 && ::dup2(fd, STDERR_FILENO) == STDERR_FILENO;
        if (fd >= 0) ::close(fd);
    }
    ~StderrToFile() {
        if (saved_ < 0) return;
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    StderrToFile(const StderrToFile&) = delete;
    StderrToFile& operator=(const StderrToFile&) = delete;
    bool ok() const { return ok_; }

  private:
    int saved_;
    bool ok_ = false;
};

struct Pipe {
    Pipe() {
        if (::pipe2(fd, O_CLOEXEC) != 0) fd[0] = fd[1] = -1;
    }
    ~Pipe() {
        for (int f : fd)
            if (f >= 0) ::close(f);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int fd[2];
};

// Lets the stand-in's device open, however the test ends, before the loader is joined.
struct Release {
    int fd;
    ~Release() {
        const char byte = 'r';
        [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
    }
};

// What the main thread writes to standard error while the loader's thread is inside the
// module, opening its device, is all there afterwards: written straight to the descriptor and
// through stdio.
TEST(LiveAudio, MessagesWrittenWhileTheModuleOpensItsDeviceReachStandardError) {
    testing_support::TempDir dir;
    const std::string err_path = (dir.path / "stderr.txt").string();
    Pipe entered, release;
    ASSERT_GE(entered.fd[0], 0);
    ASSERT_GE(release.fd[0], 0);
    const std::string gate = std::to_string(entered.fd[1]) + " " + std::to_string(release.fd[0]);
    ::setenv("MUDLEX_TEST_MODULE_GATE", gate.c_str(), 1);
    const std::string direct = "mudlex: written to the descriptor while the device opens\n";
    const std::string through_stdio = "mudlex: written through stdio while the device opens\n";
    bool inside = false;
    {
        StderrToFile to_file(err_path);
        ASSERT_TRUE(to_file.ok());
        audio::LiveAudio live;
        Release let_go{release.fd[1]};
        live.start();
        pollfd wait{entered.fd[0], POLLIN, 0};
        inside = ::poll(&wait, 1, 10000) == 1;
        if (inside) {
            [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, direct.data(), direct.size());
            std::fputs(through_stdio.c_str(), stderr);
            std::fflush(stderr);
        }
    }
    ::unsetenv("MUDLEX_TEST_MODULE_GATE");
    ASSERT_TRUE(inside) << "the stand-in module was not opened (is it beside the test?)";
    const std::string said = testing_support::read_bytes(err_path);
    EXPECT_NE(said.find(direct), std::string::npos) << "stderr: " << said;
    EXPECT_NE(said.find(through_stdio), std::string::npos) << "stderr: " << said;
}

} // namespace
