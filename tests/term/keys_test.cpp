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
        // Controls as the PC gives them.
        Case{"enter_cr", "\r", {13}}, Case{"backspace_del", "\x7f", {8}},
        Case{"backspace_bs", "\b", {8}}, Case{"tab_and_ctrl_a", "\t\x01", {9, 1}},
        Case{"ctrl_at", std::string("\0", 1), {0, 3}},
        Case{"plain_text", "Hk 1", {'H', 'k', ' ', '1'}},
        // Keypad in application mode.
        Case{"keypad", "\x1bOM\x1bOp\x1bOy\x1bOk", {13, '0', '9', '+'}},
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

TEST(KeyDecoder, WithoutUtf8HighBytesAreDropped) {
    EXPECT_EQ(decode("\xc3\xa9x", false), (Keys{'x'}));
    EXPECT_EQ(decode("\xc3\xa9x", true), (Keys{130, 'x'}));
}

} // namespace
