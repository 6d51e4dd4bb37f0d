// The high-score file on disk: what is read (regular files only, never more than asked), what is
// replaced (whole, never a read-only one), and what a failed write or flush leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files.h"
#include "store/file_store.h"

using game::Store;
using store::FileStore;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

namespace {

constexpr uid_t kNobody = 65534;
const std::string kOld = "Donald duck\r\n300\r\nMicky mouse\r\n200\r\nGoofy\r\n100\r\n";

std::vector<std::string> entries(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void make_socket(const std::filesystem::path& p) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string s = p.string();
    ASSERT_LT(s.size(), sizeof addr.sun_path);
    s.copy(addr.sun_path, s.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
}

// ---- reading ---------------------------------------------------------------------------------

TEST(FileStoreLoad, ARegularFileIsReadUpToTheLimit) {
    TempDir dir;
    auto path = dir.path / "mudlex.dat";
    FileStore st(path);
    EXPECT_EQ(st.load(4096).status, Store::Status::Missing);
    write_bytes(path, kOld);
    Store::Load all = st.load(4096);
    EXPECT_EQ(all.status, Store::Status::Loaded);
    EXPECT_EQ(all.bytes, kOld);
    EXPECT_EQ(st.load(5).bytes, "Donal");
    // A sparse file of 5 GB: only the asked-for bytes are read (and allocated).
    auto huge = dir.path / "huge.dat";
    write_bytes(huge, "Big\r\n1\r\n");
    ASSERT_EQ(::truncate(huge.c_str(), 5LL << 30), 0);
    Store::Load big = FileStore(huge).load(4096);
    EXPECT_EQ(big.status, Store::Status::Loaded);
    EXPECT_EQ(big.bytes.size(), 4096u);
    EXPECT_EQ(big.bytes.substr(0, 8), "Big\r\n1\r\n");
}

TEST(FileStoreLoad, AnythingButARegularFileIsUnreadable) {
    TempDir dir;
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
        const char* says;
    };
    const Case cases[] = {
        {"FIFO", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, "FIFO"},
        {"directory", [](const auto& p) { std::filesystem::create_directory(p); }, "directory"},
        {"socket", make_socket, "socket"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto path = dir.path / ("case" + std::to_string(n++) + ".dat");
        c.make(path);
        // A plain open of a FIFO would wait for a writer for good; this must come back at once.
        Store::Load r = FileStore(path).load(4096);
        EXPECT_EQ(r.status, Store::Status::Failed);
        EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
        EXPECT_TRUE(r.bytes.empty());
    }
}

// ---- replacing -------------------------------------------------------------------------------

TEST(FileStoreReplace, KeepsTheModeAndLeavesNoTemporaryFile) {
    TempDir dir;
    auto path = dir.path / "mudlex.dat";
    FileStore st(path);
    mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.replace(kOld).error, "");
    struct stat created {};
    ASSERT_EQ(::stat(path.c_str(), &created), 0);
    EXPECT_EQ(created.st_mode & 0777, 0666 & ~mask);
    ::chmod(path.c_str(), 0640);
    EXPECT_EQ(st.replace("new\r\n").error, "");
    EXPECT_EQ(read_bytes(path), "new\r\n");
    struct stat kept {};
    ASSERT_EQ(::stat(path.c_str(), &kept), 0);
    EXPECT_EQ(kept.st_mode & 0777, 0640u);
    EXPECT_EQ(entries(dir.path), std::vector<std::string>{"mudlex.dat"});
}

TEST(FileStoreReplace, AReadOnlyFileStaysAsItIsForEveryUserRootToo) {
    TempDir dir;
    auto path = dir.path / "mudlex.dat";
    write_bytes(path, kOld);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    EXPECT_NE(FileStore(path).replace("x\r\n").error.find("read-only"), std::string::npos);
    EXPECT_EQ(read_bytes(path), kOld);
    // Someone else's file that only its owner may write.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
        ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
        EXPECT_NE(FileStore(path).replace("x\r\n").error.find("read-only"), std::string::npos);
        EXPECT_EQ(read_bytes(path), kOld);
    }
}

TEST(FileStoreReplace, NonRegularFilesAreNeverReplaced) {
    TempDir dir;
    auto fifo = dir.path / "fifo.dat";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    EXPECT_NE(FileStore(fifo).replace("x").error.find("FIFO"), std::string::npos);
    auto sub = dir.path / "dir.dat";
    std::filesystem::create_directory(sub);
    EXPECT_NE(FileStore(sub).replace("x").error.find("directory"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_TRUE(std::filesystem::is_directory(sub));
    EXPECT_FALSE(FileStore(dir.path / "nowhere" / "mudlex.dat").replace("x").error.empty());
}

// A game killed between naming its new file and the rename leaves that file. Only the holder
// of the lock makes such files, so the next store removes them under the lock whatever their
// PID, and a store without the lock removes none: the PID of a live game in another PID
// namespace is not visible here, so it tells nothing.
TEST(FileStoreReplace, RemovesTemporaryFilesOnlyUnderTheLock) {
    TempDir dir;
    pid_t dead = ::fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
    const std::vector<std::string> temps = {
        ".mudlex.dat." + std::to_string(dead) + ".0",        // a PID that ended
        ".mudlex.dat." + std::to_string(::getppid()) + ".0", // a PID that runs
        ".mudlex.dat.999999999.3",                           // a PID not visible here
    };
    const std::vector<std::string> others = {".mudlex.dat.other", "keep.txt"};
    for (const auto& f : temps) write_bytes(dir.path / f, "x");
    for (const auto& f : others) write_bytes(dir.path / f, "x");
    FileStore st(dir.path / "mudlex.dat");
    ASSERT_EQ(st.replace(kOld).error, "");
    std::vector<std::string> all = temps;
    all.insert(all.end(), others.begin(), others.end());
    all.push_back("mudlex.dat");
    std::sort(all.begin(), all.end());
    EXPECT_EQ(entries(dir.path), all) << "removed without the lock";
    ASSERT_EQ(st.lock(), "");
    ASSERT_EQ(st.replace(kOld).error, "");
    st.unlock();
    EXPECT_EQ(entries(dir.path), (std::vector<std::string>{".mudlex.dat.lock", ".mudlex.dat.other",
                                                           "keep.txt", "mudlex.dat"}));
}

// A write or a flush that fails part way leaves the old file whole and no temporary file.
ssize_t short_then_full(int fd, const void* buf, std::size_t count) {
    if (count > 4) return ::write(fd, buf, 4);
    errno = ENOSPC;
    return -1;
}
int failing_fsync(int) {
    errno = EIO;
    return -1;
}

TEST(FileStoreReplace, AFailedWriteOrFlushLeavesTheOldFile) {
    struct Case {
        const char* what;
        store::FileOps ops;
        const char* says;
    };
    const Case cases[] = {
        {"write fails", {&short_then_full, &::fsync}, "No space"},
        {"flush fails", {&::write, &failing_fsync}, "Input/output"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        auto path = dir.path / "mudlex.dat";
        write_bytes(path, kOld);
        std::string err = FileStore(path, c.ops).replace(std::string(200, 'x')).error;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(read_bytes(path), kOld);
        EXPECT_EQ(entries(dir.path), std::vector<std::string>{"mudlex.dat"});
    }
}

TEST(FileStoreReplace, AFileSizeLimitHitPartWayLeavesTheOldFile) {
    TempDir dir;
    auto path = dir.path / "mudlex.dat";
    write_bytes(path, kOld);
    // A file size limit makes the real write fail part way, as a full disk would.
    std::string err;
    {
        testing_support::FileSizeLimit small(10);
        ASSERT_TRUE(small.ok());
        err = FileStore(path).replace(std::string(200, 'x')).error;
    }
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(read_bytes(path), kOld);
    EXPECT_EQ(entries(dir.path), std::vector<std::string>{"mudlex.dat"});
}

} // namespace
