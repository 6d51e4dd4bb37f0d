// Hostile high-score files, one table of fixtures: whatever stands at mudlex.dat, loading gives a
// defined table without a crash, a hang or a large read, and a store afterwards either writes a
// clean seven-line file that reads back the same, or refuses and leaves the place as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files.h"
#include "game/hiscore.h"
#include "store/file_store.h"

using game::Store;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

namespace {

using namespace std::string_literals;

constexpr uid_t kNobody = 65534;
// Taken once, before the rows are built, because the effective user decides what a link row
// expects: root refuses a link that its owner could follow.
const bool kRoot = ::geteuid() == 0;

using Names = std::array<std::optional<std::string>, 3>; // nothing: any name
using Scores = std::array<int, 3>;

// Written needs a load that allowed writing and a replace that gave no error. Refused covers two
// ways to fail: the load failed, so no replace is tried, or the load succeeded and replace itself
// refused, as with the 0444 file.
enum class Then { Written, Refused };

// One row of the table. `make` runs before the FileStore is built and sets up the place. The test
// asks of `status` only whether it is Failed, so Loaded and Missing rows differ in the names and
// scores they expect.
struct Fixture {
    const char* what;
    std::function<void(const std::filesystem::path& dat, const std::filesystem::path& dir)> make;
    Store::Status status;
    // Index 0 here is place 1 of the loaded table. A nullopt skips the score of that place as well
    // as its name.
    Names names;   // the names shown, as read (newline included where the line had one)
    Scores scores; // the scores shown
    Then then;     // what a store of a new high score does afterwards
};

void file(const std::filesystem::path& p, const std::string& bytes) {
    write_bytes(p, bytes);
}

// The defaults carry the newline too, so they compare like names read from a file with proper line
// ends.
const Names kDefaultNames = {"Donald duck\n", "Micky mouse\n", "Goofy\n"};
const Scores kDefaultScores = {300, 200, 100};
const Names kEmpty = {"", "", ""};
// For contents whose split into lines isn't spelled out. Such a row is still held to the length
// limits and to the checks after the store.
const Names kAny = {std::nullopt, std::nullopt, std::nullopt};

// A name takes at most 14 characters and a score 7, and what is left of a long line becomes the
// next field. "ABCDEFGHIJKLMNOPQRSTU" gives the name up to N, then "OPQRSTU" as a score of 0, then
// the bare line end as the second name, so 9 and 8 move to places 2 and 3. Likewise "123456789" is
// read as 1234567, and "89" becomes the next name.
std::vector<Fixture> fixtures() {
    using S = Store::Status;
    // The inner lambda holds its own copy of the bytes, since it is called long after this one has
    // returned.
    auto bytes = [](std::string b) { return [b](const auto& dat, const auto&) { file(dat, b); }; };
    std::string junk;
    // 7919 is odd, so any 256 steps in a row give each byte value once. The 600 bytes thus hold
    // NUL, CR, LF and Ctrl-Z at least twice each, and the same junk comes on every run.
    for (int i = 0; i < 600; ++i) junk.push_back(static_cast<char>((i * 7919 + 13) % 256));
    // Scores wrap to signed 16 bits: 70000 - 65536 = 4464, 99999 - 2 * 65536 = -31073, -32769 +
    // 65536 = 32767, and the cut score 1234567 - 19 * 65536 = -10617. Digits count up to the first
    // other character, so "3.5" is 3 and "x1" is 0. A CR is dropped only before an LF; alone it
    // stays in the name. After a Ctrl-Z nothing more is read, so that row's last fields are empty
    // and 0.
    return {
        {"empty", bytes(""), S::Loaded, kEmpty, {0, 0, 0}, Then::Written},
        {"one line", bytes("Solo\r\n"), S::Loaded, {"Solo\n", "", ""}, {0, 0, 0}, Then::Written},
        {"fewer than six lines",
         bytes("A\r\n5\r\nB\r\n"),
         S::Loaded,
         {"A\n", "B\n", ""},
         {5, 0, 0},
         Then::Written},
        {"the seventh line and more",
         bytes("A\r\n3\r\nB\r\n2\r\nC\r\n1\r\nC\r\nextra\r\n"),
         S::Loaded,
         {"A\n", "B\n", "C\n"},
         {3, 2, 1},
         Then::Written},
        {"LF only",
         bytes("A\n3\nB\n2\nC\n1\n"),
         S::Loaded,
         {"A\n", "B\n", "C\n"},
         {3, 2, 1},
         Then::Written},
        {"CR only: one long line",
         bytes("A\r3\rB\r2\rC\r1\r"),
         S::Loaded,
         {"A\r3\rB\r2\rC\r1\r", "", ""},
         {0, 0, 0},
         Then::Written},
        {"no line ends", bytes("abc"), S::Loaded, {"abc", "", ""}, {0, 0, 0}, Then::Written},
        {"a long name splits",
         bytes("ABCDEFGHIJKLMNOPQRSTU\r\n9\r\nB\r\n8\r\nC\r\n7\r\n"),
         S::Loaded,
         {"ABCDEFGHIJKLMN", "\n", "B\n"},
         {0, 9, 8},
         Then::Written},
        {"a long score splits",
         bytes("A\r\n123456789\r\nB\r\n2\r\nC\r\n1\r\n"),
         S::Loaded,
         {"A\n", "89\n", "2\n"},
         {-10617, 0, 0},
         Then::Written},
        {"a line of 100 kB",
         bytes(std::string(100000, 'x') + "\r\n"),
         S::Loaded,
         {"xxxxxxxxxxxxxx", "xxxxxxxxxxxxxx", "xxxxxxxxxxxxxx"},
         {0, 0, 0},
         Then::Written},
        {"scores with signs",
         bytes("A\r\n+5\r\nB\r\n-5\r\nC\r\n--5\r\n"),
         S::Loaded,
         {"A\n", "B\n", "C\n"},
         {5, -5, 0},
         Then::Written},
        {"blanks around scores",
         bytes("A\r\n  7\r\nB\r\n\t8 \r\nC\r\n 9x\r\n"),
         S::Loaded,
         {"A\n", "B\n", "C\n"},
         {7, 8, 9},
         Then::Written},
        {"junk after digits",
         bytes("A\r\n12abc\r\nB\r\n3.5\r\nC\r\nx1\r\n"),
         S::Loaded,
         {"A\n", "B\n", "C\n"},
         {12, 3, 0},
         Then::Written},
        {"past 16 bits",
         bytes("A\r\n70000\r\nB\r\n99999\r\nC\r\n-32769\r\n"),
         S::Loaded,
         {"A\n", "B\n", "C\n"},
         {4464, -31073, 32767},
         Then::Written},
        {"the 16-bit ends",
         bytes("A\r\n32767\r\nB\r\n-32768\r\nC\r\n0\r\n"),
         S::Loaded,
         {"A\n", "B\n", "C\n"},
         {32767, -32768, 0},
         Then::Written},
        {"NUL bytes",
         bytes("A\0B\r\n5\r\n\0\r\n4\r\nC\r\n3\r\n"s),
         S::Loaded,
         {"A\0B\n"s, "\0\n"s, "C\n"},
         {5, 4, 3},
         Then::Written},
        {"a Ctrl-Z ends the text",
         bytes("A\r\n3\r\nB\x1a\r\n2\r\n"),
         S::Loaded,
         {"A\n", "B", ""},
         {3, 0, 0},
         Then::Written},
        {"binary junk", bytes(junk), S::Loaded, kAny, {0, 0, 0}, Then::Written},
        {"a sparse file of 8 GB",
         [](const auto& dat, const auto&) {
             file(dat, "Big\r\n1\r\n");
             // Truncating upwards adds a hole, so the file takes almost no disk space. The LL
             // keeps the shift out of int, which 8 << 30 would overflow.
             ASSERT_EQ(::truncate(dat.c_str(), 8LL << 30), 0);
         },
         // The file's hole reads as NUL bytes, as far as the six lines go.
         S::Loaded,
         {"Big\n", std::string(14, '\0'), std::string(14, '\0')},
         {1, 0, 0},
         Then::Written},
        {"a directory",
         [](const auto& dat, const auto&) { std::filesystem::create_directory(dat); }, S::Failed,
         kDefaultNames, kDefaultScores, Then::Refused},
        {"a FIFO", [](const auto& dat, const auto&) { ASSERT_EQ(::mkfifo(dat.c_str(), 0644), 0); },
         S::Failed, kDefaultNames, kDefaultScores, Then::Refused},
        {"a socket",
         [](const auto& dat, const auto&) {
             int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             // `addr` starts zeroed and the copy stops one byte short of the array, so the path
             // always ends in a NUL.
             dat.string().copy(addr.sun_path, sizeof addr.sun_path - 1);
             // The bind creates the socket's file, and closing the descriptor afterwards does not
             // remove it.
             ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
             ::close(fd);
         },
         S::Failed, kDefaultNames, kDefaultScores, Then::Refused},
        {"a link to /dev/zero",
         [](const auto& dat, const auto&) { std::filesystem::create_symlink("/dev/zero", dat); },
         S::Failed, kDefaultNames, kDefaultScores, Then::Refused},
        {"a link to /dev/null",
         [](const auto& dat, const auto&) { std::filesystem::create_symlink("/dev/null", dat); },
         S::Failed, kDefaultNames, kDefaultScores, Then::Refused},
        {"a dangling link",
         [](const auto& dat, const auto& dir) {
             // The target is never made. The load has to report Failed and not Missing, because a
             // missing table may be written and the store would then act on the link.
             std::filesystem::create_symlink(dir / "gone.dat", dat);
         },
         S::Failed, kDefaultNames, kDefaultScores, Then::Refused},
        {"a link to a link to the user's file",
         [](const auto& dat, const auto& dir) {
             file(dir / "real.dat", "R\r\n4\r\nS\r\n3\r\nT\r\n2\r\n");
             std::filesystem::create_symlink(dir / "real.dat", dir / "middle.dat");
             // The chain is mudlex.dat, middle.dat, real.dat. For a user who may follow it, the
             // later read_bytes(dat) goes through both links, so it shows what the store left in
             // real.dat.
             std::filesystem::create_symlink(dir / "middle.dat", dat);
         },
         // Root never follows a link: the defaults stand in and nothing is written.
         kRoot ? S::Failed : S::Loaded, kRoot ? kDefaultNames : Names{"R\n", "S\n", "T\n"},
         kRoot ? kDefaultScores : Scores{4, 3, 2}, kRoot ? Then::Refused : Then::Written},
        {"a link to another user's file",
         [](const auto& dat, const auto& dir) {
             file(dir / "theirs.dat", "X\r\n4\r\nY\r\n3\r\nZ\r\n2\r\n");
             // Only root can give a file away. Any other user needs a file that is already someone
             // else's, so the link then leads to /etc/passwd and theirs.dat stays unused.
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown((dir / "theirs.dat").c_str(), kNobody, kNobody), 0);
             }
             std::filesystem::create_symlink(::geteuid() == 0 ? dir / "theirs.dat" : "/etc/passwd",
                                             dat);
         },
         S::Failed, kDefaultNames, kDefaultScores, Then::Refused},
        {"a read-only file",
         [](const auto& dat, const auto&) {
             file(dat, "A\r\n3\r\nB\r\n2\r\nC\r\n1\r\n");
             // The load succeeds and leaves the table writable, so the refusal has to come from
             // replace, and for root as well, whom the mode bits alone would not stop.
             ASSERT_EQ(::chmod(dat.c_str(), 0444), 0);
         },
         S::Loaded,
         {"A\n", "B\n", "C\n"},
         {3, 2, 1},
         Then::Refused},
        {"a file with no rights at all",
         [](const auto& dat, const auto&) {
             file(dat, "A\r\n3\r\nB\r\n2\r\nC\r\n1\r\n");
             ASSERT_EQ(::chmod(dat.c_str(), 0), 0);
         },
         // Root reads it all the same, but by its mode bits it is not to be written.
         ::geteuid() == 0 ? S::Loaded : S::Failed,
         ::geteuid() == 0 ? Names{"A\n", "B\n", "C\n"} : kDefaultNames,
         ::geteuid() == 0 ? Scores{3, 2, 1} : kDefaultScores, Then::Refused},
        {"a missing file", [](const auto&, const auto&) {}, S::Missing, kDefaultNames,
         kDefaultScores, Then::Written},
    };
}

class Hostile : public testing::TestWithParam<Fixture> {};

// Each row goes through the same steps: make the place, load, check the table, note what stands
// there, insert a score, store, then check either the new file or the untouched old one. The state
// before the store must be noted first, or the Refused branch has nothing to compare with.
TEST_P(Hostile, LoadsToADefinedTableAndStoresCleanlyOrNotAtAll) {
    const Fixture& f = GetParam();
    TempDir dir;
    const auto dat = dir.path / "mudlex.dat";
    f.make(dat, dir.path);
    store::FileStore st(dat);
    // What the end of a game does: load (creating a missing table), show, enter a score.
    game::LoadResult loaded = game::load_table(st);
    // A missing file counts as writable, since the store may create it; only a failed load bars
    // writing.
    EXPECT_EQ(loaded.writable, f.status != Store::Status::Failed);
    EXPECT_EQ(loaded.error.empty(), f.status != Store::Status::Failed) << loaded.error;
    for (std::size_t place = 1; place <= 3; ++place) {
        if (!f.names[place - 1]) continue; // any name will do; only where it came from counts
        EXPECT_EQ(loaded.table.field[place].hiname, *f.names[place - 1]) << place;
        EXPECT_EQ(loaded.table.hiscore[place], f.scores[place - 1]) << place;
    }
    // A loop of its own, because the one above skips places without an expected name. For the
    // binary junk this is the only check on the loaded fields.
    for (std::size_t place = 1; place <= 3; ++place) {
        EXPECT_LE(loaded.table.field[place].hiname.size(), game::kNameLimit);
        EXPECT_LE(loaded.table.field[place].hiscore.size(), game::kScoreLimit);
    }
    const bool fifo = std::filesystem::is_fifo(dat);
    std::error_code ec;
    // Both calls follow links, so a link to /dev/zero is not regular and is never read here, which
    // would not end. The size bound keeps the sparse file out of memory. A Refused row with a
    // regular file must stay below 65536 bytes, or `before` is empty and the comparison fails.
    const bool small =
        std::filesystem::is_regular_file(dat) && std::filesystem::file_size(dat, ec) < 65536;
    const std::string before = small ? read_bytes(dat) : "";

    game::Table table = loaded.table;
    // The highest 16-bit score, so no loaded score can beat it. Two rows already hold 32767; the
    // checks compare with the resulting table and so don't depend on how a tie is placed.
    game::insert_score(table, 32767, "Winner\n");
    std::string stored = game::store_bytes(table);
    // As in the game, a table that could not be read is not written, so replace isn't called at
    // all for Failed rows.
    std::string err = loaded.writable ? st.replace(stored).error : "not read";
    if (f.then == Then::Written) {
        ASSERT_EQ(err, "");
        std::string now = read_bytes(dat);
        EXPECT_EQ(now, stored);
        // Three names, three scores and one line more. The count must hold even when a loaded name
        // had no newline, such as "abc".
        EXPECT_EQ(std::count(now.begin(), now.end(), '\n'), 7);
        // Bars two blank lines in a row; a single one, as an empty name would leave, is allowed.
        EXPECT_EQ(now.find("\r\n\r\n\r"), std::string::npos);
        EXPECT_EQ(now.substr(now.size() - 2), "\r\n");
        game::Table again = game::parse_table(now);
        for (std::size_t place = 1; place <= 3; ++place)
            EXPECT_EQ(again.hiscore[place], table.hiscore[place]) << place;
    } else {
        EXPECT_FALSE(err.empty());
        EXPECT_EQ(std::filesystem::is_fifo(dat), fifo);
        // A FIFO is compared by type only, because opening it to read would wait for a writer.
        if (std::filesystem::is_regular_file(dat)) { EXPECT_EQ(read_bytes(dat), before); }
    }
    // Nothing else appears beside the file but the lock file: no temporary file is left behind.
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) {
        if (e.path().filename() == ".mudlex.dat.lock") continue;
        // rfind with position 0 matches only at the start, so this catches names that begin with
        // ".mudlex" and lets mudlex.dat pass.
        EXPECT_EQ(e.path().filename().string().rfind(".mudlex", 0), std::string::npos) << e.path();
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Hostile, testing::ValuesIn(fixtures()),
                         [](const testing::TestParamInfo<Fixture>& param) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // wants each name once. "LF only" becomes "LF_only", so two rows must
                             // differ in more than punctuation.
                             std::string name;
                             for (char c : std::string(param.param.what))
                                 name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c
                                                                                            : '_');
                             return name;
                         });

// A file this user may not read at all (run as another user when the tests run as root): the
// defaults stand in, the reason is given, and the file is never written.
TEST(HostileAsAnotherUser, AnUnreadableFileIsNeverWritten) {
    TempDir dir;
    const auto dat = dir.path / "mudlex.dat";
    file(dat, "A\r\n3\r\nB\r\n2\r\nC\r\n1\r\n");
    ASSERT_EQ(::chmod(dat.c_str(), 0600), 0);
    if (::geteuid() == 0) {
        // The folder is open to all, so the other user could rename a new file over this one. What
        // must hold him back is the failed load, not the folder's rights.
        ASSERT_EQ(::chmod(dir.path.c_str(), 0777), 0);
    } else {
        ASSERT_EQ(::chmod(dat.c_str(), 0), 0);
    }
    // Giving up root cannot be undone in this process, so a child does it and the parent keeps the
    // rights to check the file. The child reports by exit code, as a failed EXPECT there would not
    // reach the parent: 10 no change of user, 11 table writable, 12 wrong reason, 13 not the
    // defaults. _exit skips the destructors and exit handlers that belong to the parent.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && ::setuid(kNobody) != 0) ::_exit(10);
        store::FileStore st(dat);
        game::LoadResult r = game::load_table(st);
        if (r.writable) ::_exit(11);
        if (r.error.find("Permission denied") == std::string::npos) ::_exit(12);
        if (r.table.hiscore[1] != 300) ::_exit(13);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // False when a signal ended the child, so a crash in the load is not mistaken for an exit
    // code.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::chmod(dat.c_str(), 0600);
    EXPECT_EQ(read_bytes(dat), "A\r\n3\r\nB\r\n2\r\nC\r\n1\r\n");
}

} // namespace
