// Symbolic links in the high-score file's place. Root never follows one: the defaults show, the
// reason is given and nothing is written. Any other user follows one only when the link and its
// target are the user's own and the folder that holds the link is not writable by others.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "as_user.h"
#include "files.h"
#include "game/hiscore.h"
#include "store/file_store.h"

using game::Store;
using store::FileStore;
using testing_support::as_nobody;
using testing_support::kNobody;
using testing_support::kNogroup;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

namespace fs = std::filesystem;

namespace {

const std::string kTable = "R\r\n4\r\nS\r\n3\r\nT\r\n2\r\n";

void own(const fs::path& p) {
    ASSERT_EQ(::lchown(p.c_str(), kNobody, kNogroup), 0) << p;
}

bool is_link(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Temporary files left anywhere under `d` (the lock file stays by design).
std::string leftovers(const fs::path& d) {
    std::string found;
    for (const auto& e : fs::recursive_directory_iterator(d))
        if (e.path().filename().string().rfind(".mudlex.dat.", 0) == 0 &&
            e.path().filename() != ".mudlex.dat.lock")
            found += " " + e.path().string();
    return found;
}

struct LinkCase {
    const char* what;
    // Run as root in the case's folder `d` (nobody's own, 0755): makes the table's place.
    std::function<void(const fs::path& d)> make;
    const char* table;  // the table's name, from `d`
    const char* target; // the file the links lead to, from `d` (its bytes are watched)
    bool followed;
    const char* says; // part of the reason when not followed
};

std::vector<LinkCase> user_cases() {
    auto real = [](const fs::path& d, const char* name) {
        write_bytes(d / name, kTable);
        own(d / name);
    };
    auto sticky = [](const fs::path& d) {
        fs::create_directory(d / "tmp");
        ASSERT_EQ(::chmod((d / "tmp").c_str(), 01777), 0); // as /tmp is: root's, for all
    };
    return {
        {"the user's link to the user's file",
         [=](const fs::path& d) {
             real(d, "real.dat");
             fs::create_symlink("real.dat", d / "mudlex.dat");
             own(d / "mudlex.dat");
         },
         "mudlex.dat", "real.dat", true, ""},
        {"a chain of the user's links, relative and absolute",
         [=](const fs::path& d) {
             fs::create_directory(d / "sub");
             own(d / "sub");
             real(d, "sub/real.dat");
             fs::create_symlink("sub/real.dat", d / "middle");
             fs::create_symlink(d / "middle", d / "mudlex.dat");
             own(d / "middle");
             own(d / "mudlex.dat");
         },
         "mudlex.dat", "sub/real.dat", true, ""},
        {"the user's link to another user's file, writable by all",
         [=](const fs::path& d) {
             write_bytes(d / "theirs.dat", kTable);
             ASSERT_EQ(::chmod((d / "theirs.dat").c_str(), 0666), 0);
             fs::create_symlink(d / "theirs.dat", d / "mudlex.dat");
             own(d / "mudlex.dat");
         },
         "mudlex.dat", "theirs.dat", false, "a file of another user"},
        {"root's link to the user's file",
         [=](const fs::path& d) {
             real(d, "real.dat");
             fs::create_symlink(d / "real.dat", d / "mudlex.dat");
         },
         "mudlex.dat", "real.dat", false, "a symbolic link of another user"},
        {"the user's link in a world-writable sticky folder",
         [=](const fs::path& d) {
             sticky(d);
             real(d, "real.dat");
             fs::create_symlink(d / "real.dat", d / "tmp/mudlex.dat");
             own(d / "tmp/mudlex.dat");
         },
         "tmp/mudlex.dat", "real.dat", false, "others may write to"},
        {"root's link planted in a world-writable sticky folder",
         [=](const fs::path& d) {
             sticky(d);
             real(d, "real.dat");
             fs::create_symlink(d / "real.dat", d / "tmp/mudlex.dat");
         },
         "tmp/mudlex.dat", "real.dat", false, "a symbolic link of another user"},
        {"the user's link to nothing",
         [=](const fs::path& d) {
             fs::create_symlink(d / "gone.dat", d / "mudlex.dat");
             own(d / "mudlex.dat");
         },
         "mudlex.dat", "gone.dat", false, "does not exist"},
        {"the user's link to a device",
         [=](const fs::path& d) {
             fs::create_symlink("/dev/null", d / "mudlex.dat");
             own(d / "mudlex.dat");
         },
         "mudlex.dat", "/dev/null", false, "device"},
        {"the user's link to a folder",
         [=](const fs::path& d) {
             fs::create_directory(d / "sub");
             own(d / "sub");
             fs::create_symlink("sub", d / "mudlex.dat");
             own(d / "mudlex.dat");
         },
         "mudlex.dat", "sub", false, "directory"},
    };
}

// What the end of a game does with the table (load, then store a new high score), and what
// must come of it. Empty, or the problems.
std::string end_a_game(const fs::path& table, bool followed, const std::string& says) {
    std::string problems;
    FileStore st(table);
    game::LoadResult loaded = game::load_table(st);
    if (loaded.writable != followed) problems += " writable=" + std::to_string(loaded.writable);
    if (!followed) {
        if (loaded.error.find(says) == std::string::npos)
            problems += " load said \"" + loaded.error + "\"";
        if (loaded.table.hiscore[1] != 300) problems += " not the defaults";
        std::string err = st.replace(kTable).error;
        if (err.find(says) == std::string::npos) problems += " replace said \"" + err + "\"";
        return problems;
    }
    if (loaded.table.hiscore[1] != 4) problems += " the target was not read";
    game::StoreResult r = game::store_score(st, loaded.table, 999, "Zed\n");
    if (!r.error.empty()) problems += " store said \"" + r.error + "\"";
    return problems;
}

TEST(Links, AUserFollowsOnlyHisOwnLinkToHisOwnFileOutOfAFolderOthersCannotWrite) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make another user's links and files";
    for (const LinkCase& c : user_cases()) {
        SCOPED_TRACE(c.what);
        TempDir top;
        const fs::path d = top.path / "case";
        fs::create_directory(d);
        own(d);
        ASSERT_EQ(::chmod(top.path.c_str(), 0755), 0);
        c.make(d);
        const fs::path target = c.target[0] == '/' ? fs::path(c.target) : d / c.target;
        const bool existed = fs::exists(target), had = fs::is_regular_file(target);
        const std::string before = had ? read_bytes(target) : "";
        std::string problems =
            as_nobody([&] { return end_a_game(d / c.table, c.followed, c.says); });
        EXPECT_EQ(problems, "");
        EXPECT_TRUE(is_link(d / c.table)) << "the link itself was replaced";
        EXPECT_EQ(fs::exists(target), existed) << "a dangling link was followed";
        if (had && c.followed) {
            EXPECT_EQ(game::parse_table(read_bytes(target)).hiscore[1], 999);
        } else if (had) {
            EXPECT_EQ(read_bytes(target), before);
        }
        EXPECT_EQ(leftovers(top.path), "");
    }
}

TEST(Links, RootNeverFollowsOne) {
    if (::geteuid() != 0) GTEST_SKIP() << "runs as root only";
    struct Case {
        const char* what;
        std::function<void(const fs::path& target)> make;
    };
    const Case cases[] = {
        {"root's own table", [](const fs::path& t) { write_bytes(t, kTable); }},
        {"another user's table",
         [](const fs::path& t) {
             write_bytes(t, kTable);
             own(t);
         }},
        {"a copy of /etc/passwd", [](const fs::path& t) { fs::copy_file("/etc/passwd", t); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        const fs::path target = d.path / "target";
        c.make(target);
        const std::string before = read_bytes(target);
        fs::create_symlink(target, d.path / "mudlex.dat");
        EXPECT_EQ(end_a_game(d.path / "mudlex.dat", false, "never followed as root"), "");
        FileStore st(d.path / "mudlex.dat");
        EXPECT_NE(st.lock(), "") << "the lock went through the link";
        EXPECT_EQ(read_bytes(target), before);
        EXPECT_TRUE(is_link(d.path / "mudlex.dat"));
        EXPECT_EQ(leftovers(d.path), "");
    }
}

} // namespace
