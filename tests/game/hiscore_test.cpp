// The high-score table: reading lines with their limits, ranking, the bytes written, and
// replacing the file on disk without ever leaving half a table.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "game/hiscore.h"
#include "player.h"

using namespace game;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

namespace {

TEST(HiScoreFile, DefaultContentsAreTheDosFile) {
    std::string bytes = default_file_bytes();
    EXPECT_EQ(bytes.size(), 48u);
    Table t = parse_table(bytes);
    EXPECT_EQ(t.field[1].hiname, "Donald duck\n");
    EXPECT_EQ(t.field[3].hiscore, "100\n");
    EXPECT_EQ(t.hiscore[1], 300);
    EXPECT_EQ(t.hiscore[2], 200);
    EXPECT_EQ(t.hiscore[3], 100);
}

struct ParseCase {
    const char* what;
    std::string bytes;
    std::array<const char*, 3> names;
    std::array<const char*, 3> score_texts;
    std::array<int, 3> scores;
};

class Parse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parse, LinesAreReadWithTheirLimits) {
    const auto& c = GetParam();
    Table t = parse_table(c.bytes);
    for (int p = 1; p <= 3; ++p) {
        auto i = static_cast<std::size_t>(p - 1);
        EXPECT_EQ(t.field[static_cast<std::size_t>(p)].hiname, c.names[i]) << c.what << " " << p;
        EXPECT_EQ(t.field[static_cast<std::size_t>(p)].hiscore, c.score_texts[i]) << c.what;
        EXPECT_EQ(t.hiscore[static_cast<std::size_t>(p)], c.scores[i]) << c.what;
        EXPECT_EQ(t.hiname[static_cast<std::size_t>(p)], c.names[i]) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, Parse,
    ::testing::Values(ParseCase{"LF lines",
                                "A\n1\nB\n2\nC\n3\n",
                                {"A\n", "B\n", "C\n"},
                                {"1\n", "2\n", "3\n"},
                                {1, 2, 3}},
                      ParseCase{"seventh line ignored",
                                "A\r\n1\r\nB\r\n2\r\nC\r\n3\r\nC\r\n",
                                {"A\n", "B\n", "C\n"},
                                {"1\n", "2\n", "3\n"},
                                {1, 2, 3}},
                      ParseCase{"fewer than six lines",
                                "A\r\n1\r\nB\r\n",
                                {"A\n", "B\n", ""},
                                {"1\n", "", ""},
                                {1, 0, 0}},
                      ParseCase{"empty file", "", {"", "", ""}, {"", "", ""}, {0, 0, 0}},
                      ParseCase{"no final newline",
                                "A\n1\nB\n2\nC\n3",
                                {"A\n", "B\n", "C\n"},
                                {"1\n", "2\n", "3"},
                                {1, 2, 3}},
                      ParseCase{"Ctrl-Z ends the text",
                                "A\r\n1\r\n\x1a"
                                "B\r\n2\r\n",
                                {"A\n", "", ""},
                                {"1\n", "", ""},
                                {1, 0, 0}},
                      ParseCase{"a 13-character name reads whole",
                                "ABCDEFGHIJKLM\n5\nB\n2\nC\n3\n",
                                {"ABCDEFGHIJKLM\n", "B\n", "C\n"},
                                {"5\n", "2\n", "3\n"},
                                {5, 2, 3}},
                      ParseCase{"a long name line is split",
                                "ABCDEFGHIJKLMNOPQ\n5\nB\n2\nC\n3\n",
                                {"ABCDEFGHIJKLMN", "5\n", "2\n"},
                                {"OPQ\n", "B\n", "C\n"},
                                {0, 0, 0}},
                      ParseCase{"a long score line is split",
                                "A\n123456789\nB\n2\nC\n3\n",
                                {"A\n", "89\n", "2\n"},
                                {"1234567", "B\n", "C\n"},
                                {-10617, 0, 0}},
                      ParseCase{"scores of every width",
                                "A\n-32768\nB\n32767\nC\n-1\n",
                                {"A\n", "B\n", "C\n"},
                                {"-32768\n", "32767\n", "-1\n"},
                                {-32768, 32767, -1}},
                      ParseCase{"a lone CR is data",
                                "A\rB\n1\nB\n2\nC\n3\n",
                                {"A\rB\n", "B\n", "C\n"},
                                {"1\n", "2\n", "3\n"},
                                {1, 2, 3}}));

TEST(HiScoreFile, ScoreTextsReadAsAtolWithSixteenBits) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {{"300\n", 300}, {"  -12x", -12},   {"abc", 0}, {"", 0},    {"+5", 5},
                 {"65537", 1},   {"32768", -32768}, {"\t7", 7}, {"- 3", 0}, {"99999", -31073}};
    for (const auto& c : cases) EXPECT_EQ(score_value(c.text), c.value) << c.text;
}

TEST(HiScoreFile, NewScoresEnterBelowEqualOnes) {
    struct Case {
        int score;
        int place;
        std::array<int, 3> scores;
        std::array<const char*, 3> names;
    } cases[] = {
        {301, 1, {301, 300, 200}, {"N\n", "A\n", "B\n"}},
        {300, 2, {300, 300, 200}, {"A\n", "N\n", "B\n"}},
        {250, 2, {300, 250, 200}, {"A\n", "N\n", "B\n"}},
        {200, 3, {300, 200, 200}, {"A\n", "B\n", "N\n"}},
        {150, 3, {300, 200, 150}, {"A\n", "B\n", "N\n"}},
        {100, 0, {300, 200, 100}, {"A\n", "B\n", "C\n"}},
        {-5, 0, {300, 200, 100}, {"A\n", "B\n", "C\n"}},
    };
    for (const auto& c : cases) {
        Table t = parse_table("A\n300\nB\n200\nC\n100\n");
        EXPECT_EQ(insert_score(t, static_cast<std::int16_t>(c.score), "N\n"), c.place) << c.score;
        for (int p = 1; p <= 3; ++p) {
            EXPECT_EQ(t.hiscore[static_cast<std::size_t>(p)],
                      c.scores[static_cast<std::size_t>(p - 1)])
                << c.score;
            EXPECT_EQ(t.hiname[static_cast<std::size_t>(p)],
                      c.names[static_cast<std::size_t>(p - 1)])
                << c.score;
        }
    }
}

TEST(HiScoreFile, StoredBytesHaveSevenCrLfLinesAndReadBackTheSameTable) {
    for (int score : {-32768, -1000, -1, 0, 9999, 10000, 32767}) {
        Table t = parse_table(default_file_bytes());
        insert_score(t, static_cast<std::int16_t>(score), "ABCDEFGHIJKL\n");
        insert_score(t, static_cast<std::int16_t>(score), "X\n"); // may not enter; fine
        t.hiscore[2] = static_cast<std::int16_t>(score);
        std::string bytes = store_bytes(t);
        Table back = parse_table(bytes);
        for (int p = 1; p <= 3; ++p) {
            auto i = static_cast<std::size_t>(p);
            EXPECT_EQ(back.hiscore[i], t.hiscore[i]) << score;
            EXPECT_EQ(back.hiname[i], t.hiname[i]) << score;
            EXPECT_EQ(back.field[i].hiscore, t.field[i].hiscore) << score;
        }
        // Seven lines, each ended by CR LF, the seventh repeating the fifth.
        std::vector<std::string> lines;
        std::size_t pos = 0;
        while (pos < bytes.size()) {
            std::size_t end = bytes.find("\r\n", pos);
            ASSERT_NE(end, std::string::npos);
            lines.push_back(bytes.substr(pos, end - pos));
            pos = end + 2;
        }
        ASSERT_EQ(lines.size(), 7u);
        EXPECT_EQ(lines[6], lines[4]);
        EXPECT_EQ(bytes.find('\n'), bytes.find("\r\n") + 1);
    }
}

TEST(HiScoreFile, ANameReadWithoutItsNewlineGetsOneWhenStored) {
    Table t = parse_table("ABCDEFGHIJKLMNOPQ\n5\nB\n2\nC\n3\n");
    std::string bytes = store_bytes(t);
    EXPECT_EQ(bytes, "ABCDEFGHIJKLMN\r\n0\r\n5\r\n0\r\n2\r\n0\r\n2\r\n");
}

// ---- on disk -----------------------------------------------------------------------------

TEST(HiScoreDisk, AMissingFileIsCreatedWithTheDefaults) {
    TempDir dir;
    auto path = dir.path / "mudlex.dat";
    LoadResult r = load_table(path);
    EXPECT_TRUE(r.readable);
    EXPECT_TRUE(r.error.empty());
    EXPECT_EQ(read_bytes(path), default_file_bytes());
    EXPECT_EQ(r.table.hiscore[3], 100);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST(HiScoreDisk, ReplacingKeepsTheModeAndLeavesNoTemporaryFile) {
    TempDir dir;
    auto path = dir.path / "mudlex.dat";
    write_bytes(path, default_file_bytes());
    ::chmod(path.c_str(), 0640);
    EXPECT_EQ(replace_file(path, "new\r\n"), "");
    EXPECT_EQ(read_bytes(path), "new\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path))
        entries += !e.path().empty();
    EXPECT_EQ(entries, 1);
}

TEST(HiScoreDisk, ASymlinkedFileIsReplacedWhereItLives) {
    TempDir dir;
    auto real = dir.path / "real.dat";
    auto link = dir.path / "mudlex.dat";
    write_bytes(real, default_file_bytes());
    std::filesystem::create_symlink(real, link);
    EXPECT_EQ(replace_file(link, "x\r\n"), "");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(read_bytes(real), "x\r\n");
}

TEST(HiScoreDisk, AFullDiskLeavesTheOldTableWhole) {
    TempDir dir;
    auto path = dir.path / "mudlex.dat";
    write_bytes(path, default_file_bytes());
    // A file size limit makes the write fail part way, as a full disk would.
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 10;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string err = replace_file(path, std::string(200, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(read_bytes(path), default_file_bytes());
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path))
        entries += !e.path().empty();
    EXPECT_EQ(entries, 1) << "a temporary file was left behind";
}

TEST(HiScoreDisk, FailuresAreReportedAndNeverWriteOverTheFile) {
    TempDir dir;
    // A missing directory: nothing can be created.
    LoadResult missing = load_table(dir.path / "nowhere" / "mudlex.dat");
    EXPECT_FALSE(missing.readable);
    EXPECT_NE(missing.error.find("could not create"), std::string::npos);
    EXPECT_EQ(missing.table.hiscore[1], 300); // the defaults stand in
    // A directory in the file's place.
    auto dirfile = dir.path / "mudlex.dat";
    std::filesystem::create_directory(dirfile);
    LoadResult d = load_table(dirfile);
    EXPECT_FALSE(d.readable);
    EXPECT_FALSE(d.error.empty());
    EXPECT_FALSE(replace_file(dirfile, "x").empty());
    EXPECT_TRUE(std::filesystem::is_directory(dirfile));
    // A read-only file (root may write anything, so only for other users).
    if (::geteuid() != 0) {
        auto ro = dir.path / "ro.dat";
        write_bytes(ro, default_file_bytes());
        ::chmod(ro.c_str(), 0444);
        EXPECT_FALSE(replace_file(ro, "x").empty());
        EXPECT_EQ(read_bytes(ro), default_file_bytes());
    }
}

} // namespace
