// The page's check of a loaded table: what the game writes and what a hand may edit reads;
// random bytes, pictures and broken tables do not, each with its reason.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "game/hiscore.h"
#include "web/table_check.h"

namespace {

using web::table_problem;

TEST(TableCheck, TablesThatRead) {
    game::Table stored = game::parse_table(game::default_file_bytes());
    game::insert_score(stored, -32768, "Twelve chars\n");
    const std::string cases[] = {
        game::default_file_bytes(),
        game::store_bytes(stored),     // seven lines, a negative score, a full-length name
        "A\n1\nB\n2\nC\n3\n",          // LF alone
        "A\r\n1\r\nB\r\n2\r\nC\r\n3",  // no newline after the last score
        "\r\n0\r\n\r\n0\r\n\r\n0\r\n", // empty names
        "Ren\x82\r\n+900\r\nB\r\n 80 \r\nC\r\n32767\r\n",    // a code page byte, a sign, blanks
        "A\r\n1\r\nB\r\n2\r\nC\r\n3\r\n\x1a\x00\x01garbage", // a Ctrl-Z ends the text
        "A\n1\nB\n2\nC\n3\nmore lines\nof a hand's\nediting\n",
    };
    for (const std::string& bytes : cases) EXPECT_EQ(table_problem(bytes), "") << bytes;
}

TEST(TableCheck, BrokenTablesSayWhatIsWrong) {
    const struct {
        std::string bytes;
        std::string why;
    } cases[] = {
        {"", "it is empty"},
        {"\x1a"
         "A\n1\nB\n2\nC\n3\n",
         "it is empty"},
        {"A\n1\nB\n2\nC\n", "it has no line 6"},
        {"A\n1\nB", "it has no line 4"},
        {"A\nabc\nB\n2\nC\n3\n", "line 2 is not a score"},
        {"A\n1\nB\n\nC\n3\n", "line 4 is not a score"},
        {"A\n1\nB\n2\nC\n32768\n", "line 6 is not a score"},
        {"A\n1\nB\n2\nC\n-32769\n", "line 6 is not a score"},
        {"A\n1\nB\n2\nC\n3x\n", "line 6 is not a score"},
        {"A\n1\nB\n2\nC\n3\r", "line 6 is not a score"},
        {"A name far too long\n1\nB\n2\nC\n3\n", "line 1 is longer than a name (13 characters)"},
        {"A\n1234567\nB\n2\nC\n3\n", "line 2 is longer than a score"},
        {std::string("A\0B\n1\nB\n2\nC\n3\n", 14), "line 1 holds a NUL byte"},
        {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR", "it has no line 2"}, // a PNG: its Ctrl-Z ends the text
    };
    for (const auto& c : cases) EXPECT_EQ(table_problem(c.bytes), c.why) << c.bytes;
}

TEST(TableCheck, RandomBytesDoNotRead) {
    // A thousand files of random bytes of many sizes, from a fixed generator.
    std::uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<char>(state >> 24);
    };
    for (int file = 0; file < 1000; ++file) {
        std::string bytes;
        const int size = 1 + file * 37 % 4096;
        for (int i = 0; i < size; ++i) bytes.push_back(next());
        EXPECT_NE(table_problem(bytes), "") << "file " << file;
    }
}

} // namespace
