// The glyph choice for a terminal's font: a character the font lacks is drawn as its ASCII
// stand-in, every other one as itself; held with the map of a real console font that lacks
// the creature (U+263B) and the heart (U+2665).
#include "term/glyph_set.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "caps_fixtures.h"
#include "dos/cp437.h"
#include "term/console_font.h"
#include "term/frame_writer.h"

namespace {

constexpr std::uint8_t kSmiley = 2, kHeart = 3, kShade = 177;

// A font's characters from a fixture: hexadecimal code points or ranges, one a line.
std::vector<char32_t> font_fixture(const std::string& name) {
    std::ifstream in(std::string(MUDLEX_TERM_FIXTURES) + "/" + name);
    std::vector<char32_t> chars;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::size_t dash = line.find('-');
        auto first = static_cast<char32_t>(std::stoul(line.substr(0, dash), nullptr, 16));
        auto last = dash == std::string::npos
                        ? first
                        : static_cast<char32_t>(std::stoul(line.substr(dash + 1), nullptr, 16));
        for (char32_t c = first; c <= last; ++c) chars.push_back(c);
    }
    return chars;
}

TEST(GlyphSet, AConsoleFontWithoutTheCreatureAndTheHeartGetsTheirStandIns) {
    std::vector<char32_t> font = font_fixture("lat15-fixed16.unimap");
    ASSERT_GT(font.size(), 500u) << "fixture not read";
    term::GlyphSet glyphs = term::GlyphSet::for_font(font);
    EXPECT_EQ(glyphs[kSmiley], U'@');
    EXPECT_EQ(glyphs[kHeart], U'v');
    EXPECT_NE(glyphs[kSmiley], glyphs[kHeart]) << "creature and heart must stay apart";
    EXPECT_EQ(glyphs[kShade], U'\u2592') << "the font has ▒";
    EXPECT_EQ(glyphs[130], U'\u00E9') << "and é";
    EXPECT_EQ(glyphs['A'], U'A');
    EXPECT_FALSE(glyphs.ascii());

    // Every character: itself where the font has it, else its stand-in.
    std::set<char32_t> has(font.begin(), font.end());
    int stand_ins = 0;
    for (int ch = 0; ch < 256; ++ch) {
        auto code = static_cast<std::uint8_t>(ch);
        char32_t unicode = dos::cp437_to_unicode(code);
        bool kept = has.count(unicode) != 0;
        EXPECT_EQ(glyphs[code], kept ? unicode : static_cast<char32_t>(dos::cp437_to_ascii(code)))
            << "code " << ch;
        stand_ins += !kept;
    }
    EXPECT_EQ(stand_ins, 42) << "the characters of code page 437 that Lat15-Fixed16 lacks";
}

TEST(GlyphSet, AFontWithEverythingOrNothing) {
    std::vector<char32_t> all;
    for (int ch = 255; ch >= 0; --ch)
        all.push_back(dos::cp437_to_unicode(static_cast<std::uint8_t>(ch)));
    all.push_back(all.front()); // repeated entries, as a map with two positions for one character
    term::GlyphSet full = term::GlyphSet::for_font(all);
    term::GlyphSet none = term::GlyphSet::for_font({});
    term::GlyphSet unicode(false), ascii(true);
    for (int ch = 0; ch < 256; ++ch) {
        auto code = static_cast<std::uint8_t>(ch);
        EXPECT_EQ(full[code], unicode[code]) << ch;
        EXPECT_EQ(none[code], ascii[code]) << ch;
    }
    EXPECT_TRUE(none.ascii());
    EXPECT_TRUE(ascii.ascii());
    EXPECT_FALSE(unicode.ascii());
}

// The frame writer draws with the set: stand-ins where the font lacks a glyph, UTF-8 elsewhere.
TEST(GlyphSet, TheFrameWriterDrawsWithIt) {
    term::FrameWriter writer(term_test::xterm_256color(),
                             term::GlyphSet::for_font(font_fixture("lat15-fixed16.unimap")));
    writer.resize(80, 25);
    dos::Screen s;
    s.mode = dos::Mode::C80;
    s.cursor_start = 0x20;
    for (auto& cell : s.cells) cell = dos::Cell{' ', 0x07};
    writer.frame(s);
    s.at(10, 5).ch = kSmiley;
    s.at(11, 5).ch = kHeart;
    s.at(12, 5).ch = kShade;
    EXPECT_EQ(writer.frame(s), "\x1b[5;10H@v\xe2\x96\x92");
    EXPECT_EQ(term::screen_text(s, term::GlyphSet::for_font(font_fixture("lat15-fixed16.unimap"))),
              "\n\n\n\n         @v\xe2\x96\x92\n");
}

// Only a Linux virtual console can be asked; anything else gets the Unicode glyphs.
TEST(ConsoleFont, OnlyAVirtualConsoleAnswers) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_FALSE(term::console_font_chars(fds[1]));
    close(fds[0]);
    close(fds[1]);
    int null = open("/dev/null", O_WRONLY);
    ASSERT_GE(null, 0);
    EXPECT_FALSE(term::console_font_chars(null));
    close(null);
    EXPECT_FALSE(term::console_font_chars(-1));
}

} // namespace
