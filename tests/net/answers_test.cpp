// The hall's answers as the game reads them: entries believed only when they are entries, and
// every text from the server printable before it reaches the terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/hall_run.h"
#include "net/hall_client.h"

namespace {

// The two entries differ in what they carry: the second leaves out seconds, version and date, so
// parsing must succeed without them.
TEST(HallAnswers, EntriesAreReadWithTheirFields) {
    std::vector<net::HallEntry> out;
    std::string error;
    ASSERT_TRUE(net::parse_entries(
        R"({"entries": [{"id": 3, "place": 1, "name": "Ann\u00e9 \ud83d\ude00", "score": 120,)"
        R"( "moves": 301, "seconds": 57.25, "version": "1.3.0", "date": "2027-01-03T14:00:00Z"},)"
        R"( {"id": 9, "place": 2, "name": "b", "score": 7, "moves": 2}]})",
        out, error))
        << error;
    // ASSERT stops the test here on a wrong count, since the lines below index out[0] and out[1].
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].id, 3);
    EXPECT_EQ(out[0].place, 1);
    EXPECT_EQ(out[0].score, 120);
    EXPECT_EQ(out[0].moves, 301);
    EXPECT_EQ(out[0].name, "Ann\xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_DOUBLE_EQ(out[0].seconds, 57.25);
    EXPECT_EQ(out[0].date, "2027-01-03T14:00:00Z");
    EXPECT_EQ(out[1].name, "b");
    // out still holds the two entries from above, so an empty list must clear it, not add to it.
    // Blanks around the document are allowed.
    ASSERT_TRUE(net::parse_entries(R"( {"entries": []} )", out, error));
    EXPECT_TRUE(out.empty());
}

TEST(HallAnswers, WhatIsNotAnAnswerIsRefused) {
    // The brackets balance, so this text cannot be refused for being cut short.
    const std::string deep = std::string(100, '[') + std::string(100, ']');
    // Many cases are a good answer with one thing wrong, such as a place of 0 or a score of 5.5.
    // The \x01 sits in an ordinary literal because a raw string would keep it as four characters.
    const char* cases[] = {
        "",
        "<html>not the hall</html>",
        R"({"entries": [{"id": 1, "place": 1, "name": "a", "score": 5, "moves": 2}])", // cut
        R"({"entries": [{"id": 1, "place": 1, "name": "a", "score": 5, "moves": 2}]} x)",
        R"({"entries": {}})",
        R"({"error": "busy"})",
        R"({"entries": [{"id": 1, "place": 1, "name": 5, "score": 5, "moves": 2}]})",
        R"({"entries": [{"id": 1, "place": 1, "name": "a", "score": "5", "moves": 2}]})",
        R"({"entries": [{"id": 1, "place": 1, "name": "a", "score": 5.5, "moves": 2}]})",
        R"({"entries": [{"id": 1, "place": 0, "name": "a", "score": 5, "moves": 2}]})",
        R"({"entries": [{"id": 1, "place": 1, "name": "a", "score": 1e300, "moves": 2}]})",
        R"({"entries": [{"id": 1, "place": 1, "name": "a", "moves": 2}]})",
        R"({"entries": [{"id": 1, "place": 1, "name": "\ud800", "score": 5, "moves": 2}]})",
        R"({"entries": [{"id": 1, "place": 1, "name": "a)"
        "\x01"
        R"(", "score": 5, "moves": 2}]})",
        R"({"entries": [{"id": 01, "place": 1, "name": "a", "score": 5, "moves": 2}]})",
        R"({"entries": [1, 2]})",
    };
    for (const char* text : cases) {
        // Fresh for each case, so an error left by an earlier one cannot satisfy the checks.
        std::vector<net::HallEntry> out;
        std::string error;
        EXPECT_FALSE(net::parse_entries(text, out, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        // Nothing is handed over in part: the cut case has a whole entry before its text ends.
        EXPECT_TRUE(out.empty()) << text;
    }
    std::vector<net::HallEntry> out;
    std::string error;
    EXPECT_FALSE(net::parse_entries(R"({"entries": )" + deep + "}", out, error));
}

// Names as the game shows them: the PC's glyph for each byte, or its ASCII stand-in; never a
// control character, so no name can move the cursor or retitle the terminal.
TEST(HallAnswers, NamesAreShownAsThePcShowsThem) {
    struct Case {
        const char* utf8;
        bool unicode;
        const char* shown;
    } cases[] = {
        {"Tester", true, "Tester      "},
        {"\xE2\x98\xBA\xE2\x99\xA5", true, "\xE2\x98\xBA\xE2\x99\xA5          "}, // ☺♥, bytes 1, 3
        {"\xE2\x98\xBA\xE2\x99\xA5", false, ""},                                  // ASCII stand-ins
        {"\x1B[2J\x07", true, "?[2J?       "},
        {"\xC3\xA9t\xC3\xA9", true, "\xC3\xA9t\xC3\xA9         "},
        {"\xE4\xB8\xAD", true, "?           "}, // no byte of the PC shows it
        {"abcdefghijklmnop", true, "abcdefghijkl"},
    };
    for (const Case& c : cases) {
        // The width of 12 counts glyphs, not bytes: the smiley and heart take 6 bytes and get 10
        // blanks, 16 bytes in all.
        std::string shown = app::shown_name(c.utf8, c.unicode, 12);
        if (c.unicode) {
            EXPECT_EQ(shown, c.shown) << c.utf8;
        } else {
            ASSERT_EQ(shown.size(), 12u);
            for (char ch : shown) EXPECT_TRUE(ch >= 32 && ch < 127) << c.utf8;
        }
        // Where char is signed, UTF-8 bytes from 0x80 up are negative; ch >= 0 keeps them from
        // counting as control characters.
        for (char ch : shown) EXPECT_FALSE(ch >= 0 && ch < 32) << c.utf8;
    }
    // Unlike shown_name, this gives é a single question mark for its two bytes, and adds no
    // padding.
    EXPECT_EQ(net::printable("line 3: \x1B]0;x\x07 \xC3\xA9"), "line 3: ?]0;x? ?");
}

TEST(HallAnswers, OnlyWebAddressesAreHalls) {
    EXPECT_EQ(net::hall_base("http://127.0.0.1:8437"), "http://127.0.0.1:8437");
    EXPECT_EQ(net::hall_base("https://example.org/mudlex/"), "https://example.org/mudlex");
    // An empty result means refusal: here for a missing or different scheme, an empty host, a
    // blank, or a query.
    for (const char* bad : {"", "127.0.0.1:8437", "ftp://example.org", "file:///etc/passwd",
                            "http://", "http:///x", "http://a b", "http://h/?x=1"})
        EXPECT_EQ(net::hall_base(bad), "") << bad;
}

} // namespace
