// What a replace keeps of the file it replaces: owner, group, mode, ACL and extended attributes
// (a copy that fails is said and the old file kept), what it says of a file with other names,
// and messages that name the folder when the folder, not the file, is in the way.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "as_user.h"
#include "files.h"
#include "store/file_store.h"

using store::FileStore;
using testing_support::as_nobody;
using testing_support::kNobody;
using testing_support::kNogroup;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

namespace fs = std::filesystem;

namespace {

const std::string kOld = "a\r\n-3\r\nb\r\n-4\r\nc\r\n-5\r\n";
const std::string kNew = "K\r\n0\r\na\r\n-3\r\nb\r\n-4\r\nb\r\n";

// The standard output of a shell command, and whether it succeeded.
bool run(const std::string& cmd, std::string* out = nullptr) {
    FILE* p = ::popen((cmd + " 2>/dev/null").c_str(), "r");
    if (!p) return false;
    std::string got;
    std::array<char, 4096> buf{};
    for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;)
        got.append(buf.data(), n);
    bool ok = ::pclose(p) == 0;
    if (out) *out = got;
    return ok;
}

bool have_acl_tools() {
    return run("command -v setfacl && command -v getfacl && command -v setfattr && "
               "command -v getfattr");
}

// Everything the replace must keep, as one text: owner, group, mode, ACL, extended attributes.
std::string metadata(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return "gone";
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    std::string acl, attrs;
    run("getfacl -cpn '" + p.string() + "'", &acl);
    run("getfattr -d -m - --absolute-names '" + p.string() + "' | tail -n +2", &attrs);
    return std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " + mode + "\n" + acl +
           attrs;
}

struct KeepCase {
    const char* what;
    bool as_nobody; // who stores
    uid_t owner;    // the file's owner and group
    gid_t group;
    const char* mode; // for chmod, then the ACL and attribute commands
    const char* acl;
    const char* attr;
};

TEST(Metadata, AReplacedTableKeepsOwnerGroupModeAclAndAttributes) {
    if (!have_acl_tools()) GTEST_SKIP() << "setfacl, getfacl, setfattr or getfattr is missing";
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the files their owners";
    const KeepCase cases[] = {
        // Root is held to the mode bits of the others' class on another user's file.
        {"root stores another user's table with an ACL", false, kNobody, kNogroup, "0646",
         "u:daemon:rw-", "user.origin=kept"},
        {"root stores its own table, group-readable only", false, 0, kNogroup, "0640",
         "g:daemon:r--", "user.other=2"},
        {"a user stores his own table with an ACL for another user", true, kNobody, kNogroup,
         "0600", "u:daemon:rw-,g:daemon:r--", "user.origin=mine"},
        {"set-group-ID bit and no ACL", false, kNobody, kNogroup, "2646", "", "user.x=y"},
    };
    for (const KeepCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        ASSERT_EQ(::chmod(d.path.c_str(), 0755), 0);
        ASSERT_EQ(::chown(d.path.c_str(), kNobody, kNogroup), 0);
        const fs::path dat = d.path / "mudlex.dat";
        write_bytes(dat, kOld);
        ASSERT_EQ(::chown(dat.c_str(), c.owner, c.group), 0);
        ASSERT_TRUE(run(std::string("chmod ") + c.mode + " '" + dat.string() + "'"));
        if (*c.acl) {
            ASSERT_TRUE(run(std::string("setfacl -m ") + c.acl + " '" + dat.string() + "'"));
        }
        std::string attr = c.attr, name = attr.substr(0, attr.find('='));
        ASSERT_TRUE(run("setfattr -n " + name + " -v " + attr.substr(attr.find('=') + 1) + " '" +
                        dat.string() + "'"))
            << "no user attributes on this file system";
        const std::string before = metadata(dat);
        auto store = [&] {
            FileStore st(dat);
            std::string err = st.lock();
            if (err.empty()) err = st.replace(kNew).error;
            st.unlock();
            return err;
        };
        EXPECT_EQ(c.as_nobody ? as_nobody(store) : store(), "");
        EXPECT_EQ(read_bytes(dat), kNew);
        EXPECT_EQ(metadata(dat), before);
    }
}

int failing_fsetxattr(int, const char*, const void*, std::size_t, int) {
    errno = EPERM;
    return -1;
}

TEST(Metadata, ACopyThatFailsIsSaidAndTheOldFileKept) {
    TempDir d;
    const fs::path dat = d.path / "mudlex.dat";
    write_bytes(dat, kOld);
    if (::setxattr(dat.c_str(), "user.origin", "kept", 4, 0) != 0)
        GTEST_SKIP() << "no user attributes on this file system";
    store::FileOps ops = store::system_file_ops();
    ops.fsetxattr = &failing_fsetxattr;
    std::string err = FileStore(dat, ops).replace(kNew).error;
    EXPECT_NE(err.find("could not copy the extended attribute user.origin"), std::string::npos)
        << err;
    EXPECT_EQ(read_bytes(dat), kOld);
    for (const auto& e : fs::directory_iterator(d.path))
        EXPECT_EQ(e.path().filename(), "mudlex.dat") << "left behind";
}

TEST(Metadata, ATableWithOtherNamesIsReplacedAndTheNoteSaysTheyKeepTheOld) {
    TempDir d;
    const fs::path dat = d.path / "mudlex.dat", other = d.path / "copy.dat";
    write_bytes(dat, kOld);
    fs::create_hard_link(dat, other);
    store::FileStore st(dat);
    game::Store::Replaced r = st.replace(kNew);
    EXPECT_EQ(r.error, "");
    EXPECT_NE(r.note.find("had 2 names"), std::string::npos) << r.note;
    EXPECT_NE(r.note.find("other names keep the old table"), std::string::npos) << r.note;
    EXPECT_EQ(read_bytes(dat), kNew);
    EXPECT_EQ(read_bytes(other), kOld);
    r = st.replace(kOld);
    EXPECT_EQ(r.note, "") << "a file of one name has nothing to tell";
}

// When the folder is what stands in the way, the message names the folder, not the file: a
// file that this user may write (by its mode or by an ACL) is not "read-only".
TEST(Metadata, WhenTheFolderIsInTheWayTheMessageNamesIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make the folders and files of others";
    struct Case {
        const char* what;
        std::function<void(const fs::path& d, const fs::path& dat)> make;
        bool needs_acl;
        const char* says;
    };
    auto mine = [](const fs::path& p) { ASSERT_EQ(::chown(p.c_str(), kNobody, kNogroup), 0); };
    const Case cases[] = {
        {"a read-only folder",
         [&](const fs::path& d, const fs::path& dat) {
             mine(d);
             mine(dat);
             ASSERT_EQ(::chmod(d.c_str(), 0555), 0);
         },
         false, "is not writable by this user"},
        {"a sticky folder and another user's file that all may write",
         [&](const fs::path& d, const fs::path& dat) {
             ASSERT_EQ(::chmod(d.c_str(), 01777), 0);
             ASSERT_EQ(::chmod(dat.c_str(), 0666), 0);
         },
         false, "is sticky and the file belongs to another user"},
        {"an ACL that grants write, in a folder the user may not write",
         [&](const fs::path& d, const fs::path& dat) {
             ASSERT_EQ(::chmod(d.c_str(), 0755), 0);
             ASSERT_TRUE(run("setfacl -m u:nobody:rw- '" + dat.string() + "'"));
         },
         true, "is not writable by this user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_acl && !have_acl_tools()) continue;
        TempDir top;
        ASSERT_EQ(::chmod(top.path.c_str(), 0755), 0);
        const fs::path d = top.path / "games", dat = d / "mudlex.dat";
        fs::create_directory(d);
        write_bytes(dat, kOld);
        c.make(d, dat);
        std::string err = as_nobody([&] { return FileStore(dat).replace(kNew).error; });
        EXPECT_NE(err.find("the folder " + d.string() + " "), std::string::npos) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(err.find("read-only"), std::string::npos) << err;
        EXPECT_EQ(read_bytes(dat), kOld);
    }
}

} // namespace
