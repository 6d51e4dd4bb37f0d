// The high-score table: reading lines with their limits, ranking, the bytes written, and
// what loading does with each answer of the store.
#include <gtest/gtest.h>

#include <optional>

#include "game/hiscore.h"
#include "store/memory_store.h"

using namespace game;

namespace {

// The default bytes are checked by parsing them, so the test covers both what a new table holds
// and that the reader accepts it. A field entry keeps its line as text, with the CR LF turned into
// one newline, while hiscore holds the number read from that text. Places count from 1, so slot 0
// is not looked at.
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

// One input for parse_table and what each of the three places must hold afterwards. The arrays
// count from 0, so entry 0 belongs to place 1.
struct ParseCase {
    const char* what;
    // The raw file text, line ends included; names and scores take turns, the name first.
    std::string bytes;
    std::array<const char*, 3> names;
    // The score lines as text, kept apart from the numbers because a text may lack its newline or
    // hold no number at all, as "OPQ\n" does.
    std::array<const char*, 3> score_texts;
    std::array<int, 3> scores;
};

// The body is empty because the class only ties the parameter type to the test and to the list of
// cases below.
class Parse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parse, LinesAreReadWithTheirLimits) {
    const auto& c = GetParam();
    Table t = parse_table(c.bytes);
    // The loop counts places from 1 as the table does, and i shifts each to its entry in the
    // case's arrays.
    for (int p = 1; p <= 3; ++p) {
        auto i = static_cast<std::size_t>(p - 1);
        EXPECT_EQ(t.field[static_cast<std::size_t>(p)].hiname, c.names[i]) << c.what << " " << p;
        EXPECT_EQ(t.field[static_cast<std::size_t>(p)].hiscore, c.score_texts[i]) << c.what;
        EXPECT_EQ(t.hiscore[static_cast<std::size_t>(p)], c.scores[i]) << c.what;
        // The name is held twice, in field and in hiname, and right after parsing the two must
        // agree.
        EXPECT_EQ(t.hiname[static_cast<std::size_t>(p)], c.names[i]) << c.what;
    }
}

// A name read takes at most 14 characters and a score read at most 7, newline included; what is
// left of a long line becomes the next line and shifts everything after it. So "123456789" gives
// the score text "1234567", and "89\n" becomes the second name. 1234567 kept to 16 bits is 1234567
// - 19 * 65536 = -10617. Lines that are absent give empty texts and the score 0. The Ctrl-Z
// literal is split in two because a B directly after \x1a would be read as one more hex digit.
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

// Leading blanks and tabs are skipped, one sign may stand directly before the digits, and reading
// stops at the first other character; without digits the value is 0, as for "- 3". Larger numbers
// wrap: 65537 - 65536 = 1, and 99999 - 2 * 65536 = -31073.
TEST(HiScoreFile, ScoreTextsReadAsAtolWithSixteenBits) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {{"300\n", 300}, {"  -12x", -12},   {"abc", 0}, {"", 0},    {"+5", 5},
                 {"65537", 1},   {"32768", -32768}, {"\t7", 7}, {"- 3", 0}, {"99999", -31073}};
    for (const auto& c : cases) EXPECT_EQ(score_value(c.text), c.value) << c.text;
}

// insert_score returns the place taken, or 0 when the score does not enter. A score has to beat a
// place to push it down: 300 against 300, 200, 100 lands second, and 100 only equals the last
// place, so the table stays as it was.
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
        // Parsed afresh for each case, since insert_score changes the table it is given.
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
    // The list holds both ends of the 16-bit range; "-32768" with its newline is 7 characters, the
    // most a score read takes.
    for (int score : {-32768, -1000, -1, 0, 9999, 10000, 32767}) {
        Table t = parse_table(default_file_bytes());
        insert_score(t, static_cast<std::int16_t>(score), "ABCDEFGHIJKL\n");
        insert_score(t, static_cast<std::int16_t>(score), "X\n"); // may not enter; fine
        // Set directly so that every score is written out, even one too low to enter. The places
        // may now be out of order, as with 300, -32768, 100, and must still read back where they
        // stood.
        t.hiscore[2] = static_cast<std::int16_t>(score);
        std::string bytes = store_bytes(t);
        Table back = parse_table(bytes);
        for (int p = 1; p <= 3; ++p) {
            auto i = static_cast<std::size_t>(p);
            EXPECT_EQ(back.hiscore[i], t.hiscore[i]) << score;
            EXPECT_EQ(back.hiname[i], t.hiname[i]) << score;
            // Only the number of place 2 was changed above, so this holds only if store_bytes also
            // brings the score texts in t up to date; it has to run before the comparison.
            EXPECT_EQ(back.field[i].hiscore, t.field[i].hiscore) << score;
        }
        // Seven lines, each ended by CR LF, the seventh repeating the fifth.
        std::vector<std::string> lines;
        std::size_t pos = 0;
        // Each pass takes one line and steps over its two end bytes. A remainder without CR LF
        // stops the test at the assertion.
        while (pos < bytes.size()) {
            std::size_t end = bytes.find("\r\n", pos);
            ASSERT_NE(end, std::string::npos);
            lines.push_back(bytes.substr(pos, end - pos));
            pos = end + 2;
        }
        ASSERT_EQ(lines.size(), 7u);
        EXPECT_EQ(lines[6], lines[4]);
        // The first LF must be the second half of the first CR LF, so no bare LF comes before it.
        EXPECT_EQ(bytes.find('\n'), bytes.find("\r\n") + 1);
    }
}

// The long name is split on reading, so the places hold "ABCDEFGHIJKLMN", "5\n" and "2\n", with
// score texts that hold no number and count as 0. Storing writes those zeros and repeats the third
// name, "2", as the seventh line.
TEST(HiScoreFile, ANameReadWithoutItsNewlineGetsOneWhenStored) {
    Table t = parse_table("ABCDEFGHIJKLMNOPQ\n5\nB\n2\nC\n3\n");
    std::string bytes = store_bytes(t);
    // Fourteen characters and a newline would not fit the reader's limit: the name is cut to
    // thirteen so that the stored table reads back with every line in its place.
    EXPECT_EQ(bytes, "ABCDEFGHIJKLM\r\n0\r\n5\r\n0\r\n2\r\n0\r\n2\r\n");
    Table again = parse_table(bytes);
    // The first name is left out of the comparison with t because storing shortened it.
    for (std::size_t place = 1; place <= 3; ++place) {
        EXPECT_EQ(again.hiscore[place], t.hiscore[place]) << place;
        EXPECT_EQ(again.field[place].hiscore, t.field[place].hiscore) << place;
    }
    EXPECT_EQ(again.hiname[2], "5\n");
    EXPECT_EQ(again.hiname[3], "2\n");
}

// ---- loading through a store --------------------------------------------------------------

TEST(HiScoreLoad, OnlyAMissingTableIsCreated) {
    struct Case {
        const char* what;
        std::optional<std::string> stored; // nothing: missing
        // An error text left empty means that the operation succeeds.
        std::string load_error;
        std::string replace_error;
        bool writable;
        std::int16_t third;               // the third place's score shown
        std::optional<std::string> after; // what is stored afterwards
        const char* message;              // part of the error, or "" for none
    };
    // Its third score is 3 and the default one is 100, so the score shown tells which table was
    // loaded.
    const std::string mine = "a\r\n5\r\nb\r\n4\r\nc\r\n3\r\n";
    const Case cases[] = {
        {"stored table read", mine, "", "", true, 3, mine, ""},
        {"missing table created", std::nullopt, "", "", true, 100, default_file_bytes(), ""},
        {"creation fails", std::nullopt, "", "disk full", false, 100, std::nullopt,
         "could not create mudlex.dat: disk full"},
        {"unreadable left alone", mine, "it is a FIFO", "", false, 100, mine,
         "could not read mudlex.dat: it is a FIFO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store::MemoryStore st;
        st.bytes = c.stored;
        st.load_error = c.load_error;
        st.replace_error = c.replace_error;
        LoadResult r = load_table(st);
        EXPECT_EQ(r.writable, c.writable);
        EXPECT_EQ(r.table.hiscore[3], c.third);
        EXPECT_EQ(st.bytes, c.after);
        // An empty message is found in any string, so this line proves nothing for the cases
        // without an error; the next check covers them by requiring the error to be empty exactly
        // when no message is expected.
        EXPECT_NE(r.error.find(c.message), std::string::npos) << r.error;
        EXPECT_EQ(r.error.empty(), std::string(c.message).empty());
        // A failed creation counts as well: the "disk full" case expects one replace although
        // nothing ends up stored.
        EXPECT_EQ(st.replaces, c.stored ? 0 : 1) << "only a missing table is written at load";
    }
}

// The defaults are created only if the table is still missing under the lock: a table that
// another game stored meanwhile is read, not written over.
TEST(HiScoreLoad, CreatesTheDefaultsOnlyIfStillMissingUnderTheLock) {
    const std::string theirs = "Zed\r\n9\r\nY\r\n8\r\nX\r\n7\r\nX\r\n";
    store::MemoryStore st;
    // The store starts out missing, and the hook puts the other game's table in place at the
    // moment the lock is taken, between the first look and the creation.
    st.on_lock = [&](store::MemoryStore& s) { s.bytes = theirs; };
    LoadResult r = load_table(st);
    EXPECT_TRUE(r.writable);
    EXPECT_EQ(r.table.hiscore[1], 9);
    EXPECT_EQ(st.bytes, theirs);
    EXPECT_EQ(st.replaces, 0);
    // The lock has to be given back even though nothing was written.
    EXPECT_FALSE(st.locked);

    // Without the lock nothing may be created, so no replace is tried and the table is reported as
    // not writable.
    store::MemoryStore locked_out;
    locked_out.lock_error = "no lock";
    r = load_table(locked_out);
    EXPECT_FALSE(r.writable);
    EXPECT_EQ(r.error, "could not create mudlex.dat: no lock");
    EXPECT_EQ(locked_out.replaces, 0);
}

TEST(HiScoreLoad, AsksForABoundedReadThatHoldsSixLines) {
    // Six lines of the widest kinds, every newline a CR LF, fit many times over.
    EXPECT_GE(kReadLimit, 6 * 2 * (kNameLimit + 1));
    EXPECT_LE(kReadLimit, 16u * 1024);
    // One line of 1 MiB without a newline, far above the limit: it must still load as a writable
    // table, its first name cut at kNameLimit characters.
    store::MemoryStore st{std::string(1 << 20, 'x')};
    LoadResult r = load_table(st);
    EXPECT_TRUE(r.writable);
    EXPECT_EQ(r.table.field[1].hiname, std::string(kNameLimit, 'x'));
}

} // namespace
