// One writer at a time: programs that store into one high-score file at the same moment each
// take the lock, load the table again under it and enter their score into the table as it
// stands then, so no score is lost; a store that cannot get the lock writes and removes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "as_user.h"
#include "files.h"
#include "game/hiscore.h"
#include "store/file_store.h"

using game::Store;
using store::FileStore;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

namespace {

const std::string kLow = "a\r\n-3\r\nb\r\n-4\r\nc\r\n-5\r\n";

// Waits for one byte on `fd` (a start signal, or a child's "ready").
bool wait_byte(int fd) {
    char c = 0;
    return ::read(fd, &c, 1) == 1;
}

// `programs` processes end a game at once against the same file: each reads the table, then
// all store their score together. The scores go 10, 20...; the best three must be the table.
std::vector<std::string> store_together(const std::filesystem::path& dat, int programs,
                                        const store::FileOps& ops) {
    int go[2];
    if (::pipe(go) != 0) return {"no pipe"};
    std::vector<pid_t> kids;
    for (int i = 1; i <= programs; ++i) {
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(go[1]);
            FileStore st(dat, ops);
            game::LoadResult seen = game::load_table(st);
            if (wait_byte(go[0])) ::_exit(3); // released by the end of the pipe, not a byte
            game::StoreResult r = game::store_score(
                st, seen.table, static_cast<std::int16_t>(10 * i), "P" + std::to_string(i) + "\n");
            ::_exit(r.error.empty() ? 0 : 4);
        }
        kids.push_back(pid);
    }
    ::close(go[0]);
    // Every child is released at the same moment: closing the pipe wakes all readers.
    ::close(go[1]);
    std::vector<std::string> problems;
    for (pid_t pid : kids) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            problems.push_back("a store failed: status " + std::to_string(status));
    }
    return problems;
}

// A file system that cannot lock a folder, as NFS cannot (it locks only files open for
// writing): the lock is taken on a lock file beside the table instead.
int no_folder_locks(int fd, int operation) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EBADF;
        return -1;
    }
    return ::flock(fd, operation);
}

TEST(FileStoreLock, ProgramsStoringAtOnceKeepEveryScore) {
    store::FileOps lock_files = store::system_file_ops();
    lock_files.flock = &no_folder_locks;
    for (const store::FileOps& ops : {store::system_file_ops(), lock_files})
        for (int programs : {2, 5}) {
            SCOPED_TRACE(ops.flock == &no_folder_locks ? "a lock file" : "the folder locked");
            int lost = 0;
            const int rounds = 40;
            for (int round = 0; round < rounds; ++round) {
                TempDir dir;
                auto dat = dir.path / "mudlex.dat";
                write_bytes(dat, kLow);
                auto problems = store_together(dat, programs, ops);
                EXPECT_TRUE(problems.empty()) << problems.front();
                game::Table t = game::parse_table(read_bytes(dat));
                // The best three of 10, 20... and the old -3, -4, -5.
                std::vector<int> want;
                for (int i = programs; i >= 1 && want.size() < 3; --i) want.push_back(10 * i);
                for (int old : {-3, -4, -5})
                    if (want.size() < 3) want.push_back(old);
                std::vector<int> got = {t.hiscore[1], t.hiscore[2], t.hiscore[3]};
                if (got != want) ++lost;
                if (got == want) { EXPECT_EQ(t.hiname[1], "P" + std::to_string(programs) + "\n"); }
                if (ops.flock == &no_folder_locks) {
                    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path / ".mudlex.dat.lock"));
                }
            }
            EXPECT_EQ(lost, 0) << programs << " programs: " << lost << " of " << rounds
                               << " rounds lost a score";
        }
}

// A program that takes the lock on `dat` and keeps it until it is killed, having first made
// `temp` (a store's temporary file) when one is named. Its PID, once it holds the lock.
pid_t hold_lock(const std::filesystem::path& dat, const std::filesystem::path& temp = {}) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    pid_t holder = ::fork();
    if (holder == 0) {
        ::close(ready[0]);
        FileStore st(dat);
        if (!st.lock().empty()) ::_exit(3);
        if (!temp.empty()) write_bytes(temp, "half a ta");
        if (::write(ready[1], "r", 1) != 1) ::_exit(4);
        for (;;) ::pause(); // until killed
    }
    ::close(ready[1]);
    bool held = holder > 0 && wait_byte(ready[0]);
    ::close(ready[0]);
    return held ? holder : -1;
}

// A program in the middle of its store holds the lock and has its temporary file beside the
// table, named with a PID that may not be visible here (another PID namespace). A store that
// cannot get the lock in time says so and touches nothing; once the holder is gone (killed),
// the next store removes the file it left.
TEST(FileStoreLock, AStoreWithoutTheLockTouchesNothing) {
    TempDir dir;
    auto dat = dir.path / "mudlex.dat";
    write_bytes(dat, kLow);
    const auto temp = dir.path / ".mudlex.dat.999999999.0";
    pid_t holder = hold_lock(dat, temp); // killed before it ends
    ASSERT_GT(holder, 0);

    store::FileOps impatient = store::system_file_ops();
    impatient.lock_wait_ms = 50;
    FileStore st(dat, impatient);
    game::LoadResult seen = game::load_table(st);
    ASSERT_TRUE(seen.writable);
    game::StoreResult r = game::store_score(st, seen.table, 10, "Ann\n");
    EXPECT_NE(r.error.find("another program held its lock"), std::string::npos) << r.error;
    EXPECT_TRUE(std::filesystem::exists(temp)) << "a live store's temporary file was removed";
    EXPECT_EQ(read_bytes(dat), kLow);

    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    r = game::store_score(st, seen.table, 10, "Ann\n");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.place, 1);
    EXPECT_FALSE(std::filesystem::exists(temp)) << "a killed store's temporary file was kept";
    EXPECT_EQ(read_bytes(dat), "Ann\r\n10\r\na\r\n-3\r\nb\r\n-4\r\nb\r\n");
}

// A lock held by a program that never lets it go (stopped, hung) is waited for 10 s by
// default, then the store gives up and says so: not at once, and not for good.
TEST(FileStoreLock, AHeldLockIsWaitedForTenSecondsThenGivenUp) {
    TempDir dir;
    auto dat = dir.path / "mudlex.dat";
    write_bytes(dat, kLow);
    pid_t holder = hold_lock(dat);
    ASSERT_GT(holder, 0);
    FileStore st(dat);
    game::LoadResult seen = game::load_table(st);
    auto start = std::chrono::steady_clock::now();
    game::StoreResult r = game::store_score(st, seen.table, 10, "Ann\n");
    auto waited = std::chrono::steady_clock::now() - start;
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_NE(r.error.find("another program held its lock for 10000 ms"), std::string::npos)
        << r.error;
    EXPECT_EQ(read_bytes(dat), kLow);
    // At least the whole wait; at most the wait and a generous allowance for a loaded machine.
    EXPECT_GE(waited, std::chrono::milliseconds(10000));
    EXPECT_LT(waited, std::chrono::milliseconds(20000));
}

// A folder that this user may enter and write but not list: the table is read and stored all
// the same, the lock taken on a lock file.
TEST(FileStoreLock, AFolderThatCannotBeListedStillStores) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the folder to another user";
    TempDir top;
    ASSERT_EQ(::chmod(top.path.c_str(), 0755), 0);
    const auto dir = top.path / "games", dat = dir / "mudlex.dat";
    std::filesystem::create_directory(dir);
    write_bytes(dat, kLow);
    ASSERT_EQ(::chown(dir.c_str(), testing_support::kNobody, testing_support::kNogroup), 0);
    ASSERT_EQ(::chown(dat.c_str(), testing_support::kNobody, testing_support::kNogroup), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0300), 0);
    std::string problems = testing_support::as_nobody([&]() -> std::string {
        FileStore st(dat);
        game::LoadResult seen = game::load_table(st);
        if (!seen.writable) return "not read: " + seen.error;
        game::StoreResult r = game::store_score(st, seen.table, 10, "Ann\n");
        return r.error;
    });
    EXPECT_EQ(problems, "");
    EXPECT_EQ(read_bytes(dat), "Ann\r\n10\r\na\r\n-3\r\nb\r\n-4\r\nb\r\n");
}

// Root and unprivileged players storing into one shared folder at the same moment: a folder
// that the players may enter and write but not list (0733), where they cannot lock the folder
// itself, and a sticky folder every player may write to (0777 with the sticky bit). Half the
// games run as nobody, the best scores alternate between the two; no name may be lost.
TEST(FileStoreLock, RootAndUsersStoringAtOnceInASharedFolderKeepEveryScore) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to play as root and as nobody at once";
    struct Case {
        const char* what;
        mode_t mode;
    };
    const Case cases[] = {{"a folder players may not list", 0733},
                          {"a sticky folder everyone may write to", 01777}};
    constexpr int kGames = 20;
    constexpr int kTrials = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int lost = 0;
        for (int trial = 0; trial < kTrials; ++trial) {
            TempDir top;
            ASSERT_EQ(::chmod(top.path.c_str(), 0755), 0);
            const auto dir = top.path / "games", dat = dir / "mudlex.dat";
            std::filesystem::create_directory(dir);
            ASSERT_EQ(::chmod(dir.c_str(), c.mode), 0);
            write_bytes(dat, kLow);
            // The table is the players': everyone may write it, root too by its mode bits.
            ASSERT_EQ(::chown(dat.c_str(), testing_support::kNobody, testing_support::kNogroup), 0);
            ASSERT_EQ(::chmod(dat.c_str(), 0666), 0);
            int go[2];
            ASSERT_EQ(::pipe(go), 0);
            std::vector<pid_t> kids;
            for (int i = 1; i <= kGames; ++i) {
                pid_t pid = ::fork();
                ASSERT_GE(pid, 0);
                if (pid == 0) {
                    ::close(go[1]);
                    if (i % 2 == 1 &&
                        (::setgroups(0, nullptr) != 0 || ::setgid(testing_support::kNogroup) != 0 ||
                         ::setuid(testing_support::kNobody) != 0))
                        ::_exit(5);
                    FileStore st(dat);
                    game::LoadResult seen = game::load_table(st);
                    if (!seen.writable) ::_exit(6);
                    if (wait_byte(go[0])) ::_exit(3);
                    game::StoreResult r =
                        game::store_score(st, seen.table, static_cast<std::int16_t>(10 * i),
                                          "P" + std::to_string(i) + "\n");
                    ::_exit(r.error.empty() ? 0 : 4);
                }
                kids.push_back(pid);
            }
            ::close(go[0]);
            ::close(go[1]);
            for (pid_t pid : kids) {
                int status = 0;
                ::waitpid(pid, &status, 0);
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                    << "a game's store failed: status " << status;
            }
            game::Table t = game::parse_table(read_bytes(dat));
            std::vector<std::string> got = {t.hiname[1], t.hiname[2], t.hiname[3]};
            if (got != std::vector<std::string>{"P20\n", "P19\n", "P18\n"}) ++lost;
        }
        EXPECT_EQ(lost, 0) << lost << " of " << kTrials << " trials lost a name";
    }
}

} // namespace
