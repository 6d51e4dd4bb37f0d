// Tests of the code page 437 tables: glyphs, the reverse lookup, UTF-8 and ASCII stand-ins.
#include "dos/cp437.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using dos::cp437_to_ascii;
using dos::cp437_to_unicode;
using dos::cp437_to_utf8;
using dos::unicode_to_cp437;
using dos::utf8_encode;

// ---------------------------------------------------------------- byte to glyph and back

TEST(Cp437, EveryByteRoundTripsThroughUnicode) {
    // The loop starts at 1 because codes 0 and 32 both give U+0020, and the reverse lookup can
    // name only one of them: it answers 32, so 0 has no round trip. The counter is an int since a
    // std::uint8_t would wrap to 0 and never reach 256.
    for (int code = 1; code < 256; ++code) {
        const auto byte = static_cast<std::uint8_t>(code);
        // This also shows that codes 1 to 255 have distinct code points: if two shared one, the
        // lookup would return the same byte for both and one of them would fail here.
        EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(byte)), byte) << "code " << code;
    }
    // 0 is drawn as a blank; a typed blank is the ordinary space.
    EXPECT_EQ(cp437_to_unicode(0), U' ');
    EXPECT_EQ(unicode_to_cp437(U' '), 32);
}

TEST(Cp437, NoByteShowsAsAControlCharacter) {
    for (int code = 0; code < 256; ++code) {
        const char32_t cp = cp437_to_unicode(static_cast<std::uint8_t>(code));
        // The bound includes 0x20 itself, which codes 0 and 32 both give.
        EXPECT_GE(cp, 0x20u) << "code " << code;
        // DEL and the C1 controls are barred too. Code 127 passes as U+2302, and code 255 as
        // U+00A0, the first code point above the C1 range.
        EXPECT_FALSE(cp >= 0x7F && cp <= 0x9F) << "code " << code;
    }
}

TEST(Cp437, AsciiMapsToItselfBothWays) {
    // 127 is left out because the code page draws a glyph there, U+2302, instead of DEL.
    for (int code = 32; code <= 126; ++code) {
        const auto byte = static_cast<std::uint8_t>(code);
        EXPECT_EQ(cp437_to_unicode(byte), static_cast<char32_t>(code));
        EXPECT_EQ(unicode_to_cp437(static_cast<char32_t>(code)), byte);
        EXPECT_EQ(cp437_to_utf8(byte), std::string(1, static_cast<char>(code)));
    }
}

// One row of the table below. utf8 must be the encoding of cp, as the two are checked separately:
// 176 has cp 0x2591 and the bytes E2 96 91.
struct KnownGlyph {
    int code;
    char32_t cp;
    const char* utf8;
};

TEST(Cp437, WellKnownGlyphs) {
    const KnownGlyph cases[] = {
        {1, 0x263A, "☺"},   {2, 0x263B, "☻"},   {3, 0x2665, "♥"},   {4, 0x2666, "♦"},
        {7, 0x2022, "•"},   {13, 0x266A, "♪"},  {15, 0x263C, "☼"},  {16, 0x25BA, "►"},
        {24, 0x2191, "↑"},  {27, 0x2190, "←"},  {31, 0x25BC, "▼"},  {127, 0x2302, "⌂"},
        {128, 0x00C7, "Ç"}, {154, 0x00DC, "Ü"}, {158, 0x20A7, "₧"}, {176, 0x2591, "░"},
        {177, 0x2592, "▒"}, {178, 0x2593, "▓"}, {179, 0x2502, "│"}, {186, 0x2551, "║"},
        {196, 0x2500, "─"}, {205, 0x2550, "═"}, {201, 0x2554, "╔"}, {218, 0x250C, "┌"},
        {217, 0x2518, "┘"}, {219, 0x2588, "█"}, {220, 0x2584, "▄"}, {223, 0x2580, "▀"},
        {224, 0x03B1, "α"}, {225, 0x00DF, "ß"}, {227, 0x03C0, "π"}, {236, 0x221E, "∞"},
        {250, 0x00B7, "·"}, {251, 0x221A, "√"}, {254, 0x25A0, "■"}, {255, 0x00A0, "\u00A0"},
    };
    for (const auto& c : cases) {
        const auto byte = static_cast<std::uint8_t>(c.code);
        EXPECT_EQ(cp437_to_unicode(byte), c.cp) << "code " << c.code;
        EXPECT_EQ(cp437_to_utf8(byte), c.utf8) << "code " << c.code;
        EXPECT_EQ(unicode_to_cp437(c.cp), byte) << "code " << c.code;
    }
}

// The lookup goes by glyph, not by byte value. Byte 27 shows as U+2190, so U+001B finds nothing,
// and U+0000 finds nothing although byte 0 is drawn as a blank.
TEST(Cp437, CodepointsOutsideTheTableAreNotMapped) {
    const char32_t unmapped[] = {
        0x00,   0x08,   0x0A,   0x0D,    0x1B,     0x1F, // keyboard controls
        0x7F,   0x80,   0x9F,                            // DEL and the C1 controls
        0x00C0, 0x00E3, 0x20AC,                          // À, ã, € are not in the code page
        0x2503, 0x2301, 0xFFFD, 0x1F600, 0x110000,       // near misses and beyond
    };
    for (char32_t cp : unmapped) {
        // Streaming a char32_t to a narrow stream is deleted in C++20, so the code point is
        // converted to an integer, which std::hex then prints in hexadecimal.
        EXPECT_EQ(unicode_to_cp437(cp), std::nullopt) << "U+" << std::hex << std::uint32_t{cp};
    }
}

// ---------------------------------------------------------------- UTF-8

struct Utf8Case {
    char32_t cp;
    // A std::string keeps its length, so the encoding of U+0000, a single zero byte, is not
    // mistaken for an empty string.
    std::string bytes;
};

// The length changes between 0x7F and 0x80, 0x7FF and 0x800, and 0xFFFF and 0x10000, so both sides
// of each step are listed. In between, 0x2592 splits into the bits 0010, 010110 and 010010, giving
// E2 96 92.
TEST(Utf8Encode, EachLengthAndItsBoundaries) {
    const Utf8Case cases[] = {
        {0x00, std::string(1, '\0')},
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xA0, "\xC2\xA0"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x2592, "\xE2\x96\x92"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_encode(c.cp), c.bytes) << "U+" << std::hex << std::uint32_t{c.cp};
    }
}

// Both ends of the surrogate range and values above 0x10FFFF have no UTF-8 form; they give the
// three bytes of U+FFFD.
TEST(Utf8Encode, InvalidCodepointsBecomeReplacementCharacter) {
    const std::string replacement = "\xEF\xBF\xBD";
    for (char32_t cp :
         {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
        EXPECT_EQ(utf8_encode(cp), replacement) << "U+" << std::hex << std::uint32_t{cp};
    }
}

// ---------------------------------------------------------------- ASCII stand-ins

TEST(Cp437Ascii, EveryStandInIsPrintableAscii) {
    for (int code = 0; code < 256; ++code) {
        const char ch = cp437_to_ascii(static_cast<std::uint8_t>(code));
        // Where char is signed, a byte of 128 or more is negative and fails here; where it is
        // unsigned, it fails the upper bound instead.
        EXPECT_GE(ch, 32) << "code " << code;
        EXPECT_LE(ch, 126) << "code " << code;
    }
}

TEST(Cp437Ascii, AsciiStandsForItself) {
    for (int code = 32; code <= 126; ++code) {
        EXPECT_EQ(cp437_to_ascii(static_cast<std::uint8_t>(code)), static_cast<char>(code));
    }
}

TEST(Cp437Ascii, ChosenStandIns) {
    const std::pair<int, char> cases[] = {
        {0, ' '},   {1, '@'},   {2, '@'},   {3, 'v'},   {24, '^'},  {25, 'v'},  {26, '>'},
        {27, '<'},  {127, '^'}, {128, 'C'}, {130, 'e'}, {142, 'A'}, {148, 'o'}, {154, 'U'},
        {164, 'n'}, {165, 'N'}, {168, '?'}, {176, '.'}, {177, ':'}, {178, '#'}, {219, '#'},
        {220, '_'}, {223, '"'}, {225, 'B'}, {250, '.'}, {254, '#'}, {255, ' '},
    };
    for (const auto& [code, ch] : cases) {
        EXPECT_EQ(cp437_to_ascii(static_cast<std::uint8_t>(code)), ch) << "code " << code;
    }
}

// Box pieces by their shape: straight runs keep their direction, everything that joins is '+'.
TEST(Cp437Ascii, BoxDrawingKeepsItsShape) {
    const std::pair<int, char> cases[] = {
        {196, '-'}, {205, '='},                         // horizontals
        {179, '|'}, {186, '|'},                         // verticals
        {218, '+'}, {191, '+'}, {192, '+'}, {217, '+'}, // single corners
        {201, '+'}, {187, '+'}, {200, '+'}, {188, '+'}, // double corners
        {213, '+'}, {214, '+'}, {184, '+'}, {183, '+'}, // mixed corners
        {195, '+'}, {180, '+'}, {194, '+'}, {193, '+'}, // tees
        {204, '+'}, {185, '+'}, {203, '+'}, {202, '+'}, // double tees
        {197, '+'}, {206, '+'}, {215, '+'}, {216, '+'}, // crosses
    };
    for (const auto& [code, ch] : cases) {
        EXPECT_EQ(cp437_to_ascii(static_cast<std::uint8_t>(code)), ch) << "code " << code;
    }
    // Every box piece, 179..218, is one of the four shapes.
    for (int code = 179; code <= 218; ++code) {
        const char ch = cp437_to_ascii(static_cast<std::uint8_t>(code));
        // The table above names 28 of these 40 codes; the others, such as 181, are held only to
        // this looser check.
        EXPECT_NE(std::string("+-=|").find(ch), std::string::npos) << "code " << code;
    }
}

// A Latin-1 letter stands in as an ASCII letter of the same case (ß, which has no capital, is
// the exception: 'B' reads best).
TEST(Cp437Ascii, AccentedLettersKeepLetterAndCase) {
    int letters = 0;
    for (int code = 128; code < 256; ++code) {
        const char32_t cp = cp437_to_unicode(static_cast<std::uint8_t>(code));
        // Keeps the Latin-1 letters, U+00C0 to U+00FF, without the multiplication and division
        // signs and ß.
        if (cp < 0xC0 || cp > 0xFF || cp == 0xD7 || cp == 0xF7 || cp == 0xDF) continue;
        ++letters;
        const char ch = cp437_to_ascii(static_cast<std::uint8_t>(code));
        // With 0xDF already skipped, capitals lie below it and small letters above: 142 is U+00C4
        // and needs a capital, 130 is U+00E9 and needs a small letter.
        if (cp < 0xDF) {
            EXPECT_TRUE(ch >= 'A' && ch <= 'Z') << "code " << code << " gives '" << ch << "'";
        } else {
            EXPECT_TRUE(ch >= 'a' && ch <= 'z') << "code " << code << " gives '" << ch << "'";
        }
    }
    // Guards against a filter that skips too much and leaves the loop checking little or nothing.
    // The ranges hold 27 and 6 codes; 155 to 159 between them are currency signs and ƒ, which the
    // filter drops.
    EXPECT_EQ(letters, 33); // 128..154 and 160..165
}

} // namespace
