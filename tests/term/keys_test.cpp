// Key decoding: terminal byte sequences in, PC key codes out.
#include "term/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Keys = std::vector<int>;

Keys drain(term::KeyDecoder& d) {
    Keys out;
    while (auto k = d.next()) out.push_back(*k);
    return out;
}

Keys decode(std::string_view bytes, bool utf8 = true) {
    term::KeyDecoder d(utf8);
    d.feed(bytes);
    return drain(d);
}

struct Case {
    const char* name;
    std::string bytes;
    Keys keys;
};

class Decodes : public testing::TestWithParam<Case> {};

TEST_P(Decodes, BytesGiveTheseKeys) {
    const Case& c = GetParam();
    term::KeyDecoder d;
    d.feed(c.bytes);
    EXPECT_FALSE(d.pending());
    EXPECT_EQ(drain(d), c.keys);
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, Decodes,
    testing::Values(
        // Cursor keys in both modes a terminal may be in.
        Case{"csi_arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {0, 72, 0, 80, 0, 77, 0, 75}},
        Case{"ss3_arrows", "\x1bOA\x1bOB\x1bOC\x1bOD", {0, 72, 0, 80, 0, 77, 0, 75}},
        // Modified cursor and function keys as the PC coded them; Shift leaves an arrow plain.
        Case{"ctrl_arrows",
             "\x1b[1;5A\x1b[1;5B\x1b[1;5C\x1b[1;5D",
             {0, 141, 0, 145, 0, 116, 0, 115}},
        Case{
            "alt_arrows", "\x1b[1;3A\x1b[1;3B\x1b[1;3C\x1b[1;3D", {0, 152, 0, 160, 0, 157, 0, 155}},
        Case{"shift_arrows_are_plain", "\x1b[1;2A\x1b[1;2D\x1b[a", {0, 72, 0, 75, 0, 72}},
        Case{"ctrl_alt_arrow_has_no_code", "\x1b[1;7Aq", {'q'}},
        Case{"rxvt_ctrl_and_alt_arrows", "\x1bOd\x1b\x1b[A", {0, 115, 0, 152}},
        Case{"modified_editing_keys", "\x1b[5;5~\x1b[1;5H\x1b[3;3~", {0, 132, 0, 119, 0, 163}},
        Case{"modified_function_keys",
             "\x1b[1;2P\x1b[15;5~\x1b[21;3~\x1b[24;5~",
             {0, 84, 0, 98, 0, 113, 0, 138}},
        Case{"home_end",
             "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
             {0, 71, 0, 79, 0, 71, 0, 79, 0, 71, 0, 79, 0, 71, 0, 79}},
        Case{"editing_keys", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {0, 82, 0, 83, 0, 73, 0, 81}},
        Case{"f1_to_f4_ss3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0, 59, 0, 60, 0, 61, 0, 62}},
        Case{"f5_to_f10",
             "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
             {0, 63, 0, 64, 0, 65, 0, 66, 0, 67, 0, 68}},
        Case{"f1_vt220", "\x1b[11~\x1b[12~", {0, 59, 0, 60}},
        Case{"linux_console_f1_f5", "\x1b[[A\x1b[[E", {0, 59, 0, 63}},
        Case{"shift_tab", "\x1b[Z", {0, 15}},
        Case{"late_cursor_reports_are_no_keys",
             "\x1b[2;100R\x1b[2;40Rq\x1b[1;3R\x1b[R",
             {'q', 0, 106, 0, 61}},
        // Controls as the PC gives them.
        Case{"enter_cr", "\r", {13}}, Case{"backspace_del", "\x7f", {8}},
        Case{"backspace_bs", "\b", {8}}, Case{"tab_and_ctrl_a", "\t\x01", {9, 1}},
        Case{"ctrl_at", std::string("\0", 1), {0, 3}},
        Case{"plain_text", "Hk 1", {'H', 'k', ' ', '1'}},
        // Keypad in application mode.
        Case{"keypad", "\x1bOM\x1bOp\x1bOy\x1bOk", {13, '0', '9', '+'}},
        // The keypad's 5 without NumLock: xterm's two modes and the Linux console's.
        Case{"keypad_5", "\x1b[E\x1bOE\x1b[G", {0, 76, 0, 76, 0, 76}},
        // Typed UTF-8 back to code page 437; what it lacks is dropped.
        Case{"utf8_mapped", "\xc3\xa9\xe2\x96\x92\xc2\xa3", {130, 177, 156}},
        Case{"utf8_unmapped_dropped",
             "a\xe2\x82\xac"
             "b\xf0\x9f\x98\x80"
             "c",
             {'a', 'b', 'c'}},
        Case{"invalid_bytes_dropped", "\xff\x80x\xc3(", {'x', '('}},
        Case{"overlong_dropped",
             "\xe0\x80\xaf"
             "z",
             {'z'}},
        // Sequences that are no keys are swallowed whole.
        Case{"focus_and_mouse",
             "\x1b[I\x1b[O\x1b[<0;3;4M"
             "q",
             {'q'}},
        Case{"bracketed_paste", "\x1b[200~hi\x1b[201~", {'h', 'i'}},
        Case{"unknown_tilde",
             "\x1b[99~"
             "q",
             {'q'}},
        // A terminal's Alt+key is Esc and the key: the PC's Alt code, never an Esc.
        Case{"alt_letters",
             "\x1b"
             "d"
             "\x1b"
             "D"
             "\x1bq\x1bm\x1bx",
             {0, 32, 0, 32, 0, 16, 0, 50, 0, 45}},
        Case{"alt_digits",
             "\x1b"
             "1"
             "\x1b"
             "9"
             "\x1b"
             "0",
             {0, 120, 0, 128, 0, 129}},
        Case{"alt_without_a_code_gives_nothing", "\x1b.\x1b\rq", {'q'}},
        Case{"esc_esc_is_two_escs", "\x1b\x1bq", {27, 0, 16}},
        Case{"esc_then_utf8", "\x1b\xc3\xa9", {27, 130}},
        Case{"control_inside_csi", "\x1b[1\r", {27, '[', '1', 13}}),
    [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

TEST(KeyDecoder, SequenceSplitAcrossReadsDecodesOnceComplete) {
    term::KeyDecoder d;
    for (std::string_view part : {"\x1b", "[", "1", "5", "~"}) {
        EXPECT_TRUE(drain(d).empty());
        d.feed(part);
    }
    EXPECT_FALSE(d.pending());
    EXPECT_EQ(drain(d), (Keys{0, 63}));

    d.feed("\xe2\x96");
    EXPECT_TRUE(d.pending());
    EXPECT_TRUE(drain(d).empty());
    d.feed("\x91");
    EXPECT_EQ(drain(d), (Keys{176}));
}

TEST(KeyDecoder, LoneEscWaitsUntilFlushed) {
    term::KeyDecoder d;
    d.feed("\x1b");
    EXPECT_TRUE(d.pending());
    EXPECT_TRUE(drain(d).empty());
    d.flush();
    EXPECT_FALSE(d.pending());
    EXPECT_EQ(drain(d), (Keys{27}));
}

TEST(KeyDecoder, FlushOfUnfinishedSequences) {
    struct Flush {
        std::string bytes;
        Keys keys;
    };
    for (const Flush& f :
         {Flush{"\x1b[", {}}, Flush{"\x1bO", {0, 24}}, Flush{"\x1b[1;", {27, '[', '1', ';'}},
          Flush{"\x1b[[", {27, '[', '['}}, Flush{"a\xe2\x96", {'a'}}, Flush{"\xf0\x9f", {}}}) {
        term::KeyDecoder d;
        d.feed(f.bytes);
        EXPECT_TRUE(d.pending()) << testing::PrintToString(f.bytes);
        d.flush();
        EXPECT_FALSE(d.pending());
        EXPECT_EQ(drain(d), f.keys) << testing::PrintToString(f.bytes);
    }
}

TEST(KeyDecoder, EndlessSequenceIsDroppedNotHeldForever) {
    term::KeyDecoder d;
    d.feed("\x1b[" + std::string(40, '1'));
    EXPECT_FALSE(d.pending());
    d.feed("k");
    EXPECT_EQ(drain(d), (Keys{'k'}));
}

// Strings a terminal sends (answers to queries, titles, whatever a program before this one asked
// for) are swallowed whole: none of their bytes becomes a key, and the keys around them stay.
struct StringCase {
    const char* name;
    std::string bytes;
    Keys keys;
};

const StringCase kStrings[] = {
    {"osc_bel",
     "\x1b]0;title\x07"
     "Bob",
     {'B', 'o', 'b'}},
    {"osc_st",
     "\x1b]11;rgb:0000/0000/0000\x1b\\"
     "Bob",
     {'B', 'o', 'b'}},
    {"osc_utf8_title",
     "\x1b]2;caf\xc3\xa9 \xc3\x9c\x07"
     "x",
     {'x'}},
    {"dcs",
     "\x1bP1+r636f6c6f7273=323536\x1b\\"
     "k",
     {'k'}},
    {"apc",
     "a\x1b_Gi=1;OK\x1b\\"
     "b",
     {'a', 'b'}},
    {"pm",
     "\x1b^private\x1b\\"
     "z",
     {'z'}},
    {"sos",
     "\x1bXstart of string\x1b\\"
     "z",
     {'z'}},
    {"c1_osc_as_utf8",
     "\xc2\x9d"
     "0;title\xc2\x9c"
     "Bob",
     {'B', 'o', 'b'}},
    {"c1_dcs_ended_by_esc_st",
     "\xc2\x90"
     "1$r0m\x1b\\"
     "q",
     {'q'}},
    {"cancelled_by_can",
     "\x1b]0;ti\x18"
     "ok",
     {'o', 'k'}},
    {"two_in_a_row",
     "\x1b]0;a\x07\x1bP0$r\x1b\\"
     "m",
     {'m'}},
    // A string that never ends is cut short by the next key with a sequence or a control.
    {"unended_then_arrow",
     "\x1b]0;title\x1b[A"
     "x",
     {0, 72, 'x'}},
    {"unended_then_enter",
     "\x1bPjunk\r"
     "x",
     {13, 'x'}},
    {"arrows_around_a_string", "\x1b[D\x1b]4;1;rgb:cd/00/00\x07\x1b[C", {0, 75, 0, 77}},
};

class TerminalStrings : public testing::TestWithParam<StringCase> {};

TEST_P(TerminalStrings, AreSwallowedWhole) {
    const StringCase& c = GetParam();
    EXPECT_EQ(decode(c.bytes), c.keys) << "in one read";
    // Cut at every byte: the same keys.
    term::KeyDecoder d;
    Keys keys;
    for (char b : c.bytes) {
        d.feed(std::string_view(&b, 1));
        for (Keys k = drain(d); int key : k) keys.push_back(key);
    }
    EXPECT_EQ(keys, c.keys) << "a byte a read";
}

INSTANTIATE_TEST_SUITE_P(Terminal, TerminalStrings, testing::ValuesIn(kStrings),
                         [](const testing::TestParamInfo<StringCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(KeyDecoder, AStringWaitsForNoTimeoutAndKeepsNoKeyPending) {
    term::KeyDecoder d;
    d.feed("\x1b]0;tit");
    EXPECT_FALSE(d.pending()) << "nothing to time out: the bytes are swallowed as they come";
    d.flush(); // a pause in the middle of the string
    d.feed("le\x07"
           "Bob");
    EXPECT_EQ(drain(d), (Keys{'B', 'o', 'b'}));
}

TEST(KeyDecoder, EscAndAStringsOpenerAloneAreAltKeys) {
    struct Alone {
        std::string bytes;
        Keys keys;
    };
    for (const Alone& a : {Alone{"\x1bP", {0, 25}}, Alone{"\x1bX", {0, 45}}, Alone{"\x1b]", {}},
                           Alone{"\x1b_", {}}}) {
        term::KeyDecoder d;
        d.feed(a.bytes);
        EXPECT_TRUE(d.pending());
        d.flush();
        d.feed("k");
        Keys want = a.keys;
        want.push_back('k');
        EXPECT_EQ(drain(d), want) << testing::PrintToString(a.bytes);
    }
}

TEST(KeyDecoder, AStringThatNeverEndsStopsEatingKeysAtItsBound) {
    term::KeyDecoder d;
    d.feed("\x1b]");
    d.feed(std::string(term::kMaxTerminalString - 1, 'x'));
    EXPECT_TRUE(drain(d).empty()) << "still inside the string";
    d.feed("xab");
    EXPECT_EQ(drain(d), (Keys{'a', 'b'}));
}

TEST(KeyDecoder, AnEscAtTheEndOfAnUnendedStringIsTheEscKey) {
    term::KeyDecoder d;
    d.feed("\x1b]0;title\x1b");
    EXPECT_TRUE(d.pending());
    d.flush();
    d.feed("q");
    EXPECT_EQ(drain(d), (Keys{27, 'q'}));
}

TEST(KeyDecoder, WithoutUtf8HighBytesAreDropped) {
    EXPECT_EQ(decode("\xc3\xa9x", false), (Keys{'x'}));
    EXPECT_EQ(decode("\xc3\xa9x", true), (Keys{130, 'x'}));
}

// An 8-bit character set: each high byte is the character it names there, mapped to code page
// 437; C1 controls (Latin-1's bytes 128 to 159) open and end strings as their 7-bit forms do.
struct CharsetCase {
    const char* codeset;
    std::string bytes;
    Keys keys;
};

class EightBit : public testing::TestWithParam<CharsetCase> {};

TEST_P(EightBit, HighBytesAreTheCharsetsCharacters) {
    const CharsetCase& c = GetParam();
    term::InputCharset set = term::input_charset(c.codeset);
    ASSERT_FALSE(set.utf8);
    term::KeyDecoder d(set);
    d.feed(c.bytes);
    EXPECT_EQ(drain(d), c.keys);
}

INSTANTIATE_TEST_SUITE_P(
    Charsets, EightBit,
    testing::Values(
        // é ü £ Ñ in Latin-1: code page 437's 130 129 156 165.
        CharsetCase{"ISO-8859-1", "Ren\xe9 \xfc\xa3\xd1", {'R', 'e', 'n', 130, ' ', 129, 156, 165}},
        CharsetCase{"iso88591", "\xe9", {130}},
        // Latin-9 has € at 0xA4, which code page 437 lacks, and é where Latin-1 has it.
        CharsetCase{"ISO-8859-15", "\xa4\xe9", {130}},
        // KOI8-R: 0xC1 is Cyrillic а (none in code page 437); 0x80 is ─, 196; 0x9D is ², 253,
        // there, not a C1 control.
        CharsetCase{"KOI8-R", "\xc1\x80\x9d", {196, 253}},
        CharsetCase{"CP437", "\x82\xb1", {130, 177}},
        CharsetCase{"ISO-8859-1",
                    "\x9d"
                    "0;title\x9c"
                    "Bob",
                    {'B', 'o', 'b'}},
        CharsetCase{"ISO-8859-1",
                    "\x90"
                    "1$r0m\x1b\\"
                    "q\x9b",
                    {'q'}}),
    [](const testing::TestParamInfo<CharsetCase>& param) {
        return "case" + std::to_string(param.index);
    });

// The C locale names no character above 127: a terminal's UTF-8 is read as UTF-8, and a byte
// that makes no UTF-8 character is a Latin-1 one, also at the end of what came.
TEST(InputCharset, TheCLocaleTakesUtf8ElseLatin1) {
    term::InputCharset set = term::input_charset("ANSI_X3.4-1968");
    struct Bytes {
        std::string bytes;
        Keys keys;
    };
    for (const Bytes& b :
         {Bytes{"\xc3\xa9\xe2\x96\x92", {130, 177}}, Bytes{"\xe9t\xfc\xa3", {130, 't', 129, 156}},
          Bytes{"\xe9", {130}}, Bytes{"caf\xc3", {'c', 'a', 'f'}},
          Bytes{"\x9d"
                "0;t\x07"
                "k",
                {'k'}}}) {
        term::KeyDecoder d(set);
        d.feed(b.bytes);
        d.flush();
        EXPECT_EQ(drain(d), b.keys) << testing::PrintToString(b.bytes);
    }
}

TEST(InputCharset, Utf8AndUnknownSets) {
    EXPECT_TRUE(term::input_charset("UTF-8").utf8);
    EXPECT_TRUE(term::input_charset("utf8").utf8);
    term::InputCharset unknown = term::input_charset("NO-SUCH-CHARSET");
    EXPECT_FALSE(unknown.utf8);
    for (char32_t c : unknown.high) EXPECT_EQ(c, 0u);
    // A multibyte set: no high byte stands for a character by itself.
    term::InputCharset euc = term::input_charset("EUC-JP");
    EXPECT_FALSE(euc.utf8);
    EXPECT_EQ(euc.high[0xE9 - 0x80], 0u);
}

// Which environments name a UTF-8 locale (taken without loading it) and which leave the choice
// to the loaded locale: the first set of LC_ALL, LC_CTYPE, LANG decides, an empty one unset.
TEST(LocaleNames, TheFirstSetVariableSaysWhetherItIsUtf8) {
    struct Env {
        const char* lc_all;
        const char* lc_ctype;
        const char* lang;
        bool utf8;
    };
    const Env cases[] = {
        {"C.UTF-8", nullptr, nullptr, true},
        {nullptr, nullptr, "en_GB.UTF-8", true},
        {nullptr, "C.utf8", nullptr, true},
        {nullptr, nullptr, "de_DE.UTF-8@euro", true},
        {nullptr, nullptr, "xx_YY.utf-8", true},  // no such locale: its name is enough
        {nullptr, nullptr, nullptr, false},       // the C locale
        {"C", nullptr, "en_GB.UTF-8", false},     // LC_ALL above LANG
        {nullptr, "POSIX", "en_GB.UTF-8", false}, // LC_CTYPE above LANG
        {"", "", "en_GB.UTF-8", true},            // empty ones are unset
        {nullptr, nullptr, "en_US", false},       // Latin-1 by default: ask the locale
        {nullptr, nullptr, "en_US.ISO-8859-1", false},
        {nullptr, nullptr, "ja_JP.eucJP", false},
        {nullptr, nullptr, "tr_TR.UTF-16", false},
        {nullptr, nullptr, "en_US@UTF-8", false}, // a modifier, not the codeset
        {nullptr, nullptr, "UTF-8", false},       // a language of that name
    };
    for (const Env& c : cases) {
        EXPECT_EQ(term::locale_names_utf8(c.lc_all, c.lc_ctype, c.lang), c.utf8)
            << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " "
            << (c.lang ? c.lang : "-");
    }
}

} // namespace
