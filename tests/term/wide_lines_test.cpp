// The double-width line probe: its question asked of a terminal emulator that honours such lines
// and of one that does not, and its answer picked out of the keys typed around it.
#include "term/wide_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <vterm.h>

namespace {

// libvterm as the terminal on the other end: the bytes it answers with. With `honours` false it
// never sees the line attributes, as a terminal that ignores them.
std::string ask(const std::string& question, int width, int height, bool honours,
                bool* left_clean = nullptr) {
    // libvterm takes the rows before the columns. Each call gets a new terminal, so a line
    // attribute from one question can't reach the next.
    VTerm* vt = vterm_new(height, width);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    std::string answer;
    // The callback has to be in place before the question is written, because libvterm sends its
    // replies during that write. It may hand them over in pieces, hence the append.
    vterm_output_set_callback(
        vt,
        [](const char* s, std::size_t len, void* user) {
            static_cast<std::string*>(user)->append(s, len);
        },
        &answer);
    std::string bytes = question;
    if (!honours) {
        // Every copy of both attributes goes, and the rest of the question stays as it was. At
        // 100x30 that leaves the move to row 2, the move 99 forward and the request for a report,
        // so the cursor reaches column 100 instead of stopping at 50.
        for (std::string_view attr : {term::kDoubleWidthLine, term::kSingleWidthLine})
            for (std::size_t at; (at = bytes.find(attr)) != std::string::npos;)
                bytes.erase(at, attr.size());
    }
    vterm_input_write(vt, bytes.data(), bytes.size());
    // Looked at after the whole question, so a line still double-width or a glyph left in any cell
    // makes it false. An untouched cell holds 0 in libvterm, which counts as blank just as a space
    // does.
    if (left_clean != nullptr) {
        *left_clean = true;
        VTermState* state = vterm_obtain_state(vt);
        for (int row = 0; row < height; ++row) {
            if (vterm_state_get_lineinfo(state, row)->doublewidth) *left_clean = false;
            for (int col = 0; col < width; ++col) {
                VTermScreenCell cell{};
                vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
                if (cell.chars[0] != 0 && cell.chars[0] != ' ') *left_clean = false;
            }
        }
    }
    vterm_free(vt);
    return answer;
}

TEST(WideLineProbe, AnEmulatorThatHonoursTheLinesIsFoundOut) {
    struct Case {
        int width, height;
        bool honours;
    };
    // 101 has no exact half, and a terminal of one row can only report row 1, so the probe must
    // not insist on row 2 there.
    const Case cases[] = {{80, 25, true},   {80, 25, false}, {100, 30, true}, {101, 40, true},
                          {101, 40, false}, {132, 50, true}, {80, 1, true},   {80, 1, false}};
    for (const Case& c : cases) {
        term::WideLineProbe probe(c.width, c.height);
        bool clean = false;
        std::string answer = ask(probe.question(), c.width, c.height, c.honours, &clean);
        EXPECT_TRUE(probe.feed(answer)) << c.width << "x" << c.height << ": " << answer;
        EXPECT_EQ(probe.honoured(), c.honours) << c.width << "x" << c.height << ": " << answer;
        EXPECT_EQ(probe.take_keys(), "");
        EXPECT_TRUE(clean) << "the question left something on the terminal";
    }
}

TEST(WideLineProbe, TheAnswerIsPickedOutOfTheKeysAroundIt) {
    struct Case {
        const char* what;
        std::vector<std::string> pieces; // as the reads bring them
        bool answered, honoured;
        std::string keys;
    };
    // The probe is for 80 columns, so a report of column 40 means honoured and 41 already means
    // not. Whatever turns out not to be the answer must come back from take_keys() unchanged and
    // in order.
    const Case cases[] = {
        {"the answer alone", {"\x1b[2;40R"}, true, true, ""},
        {"the cursor went past the middle", {"\x1b[2;80R"}, true, false, ""},
        {"the middle column itself", {"\x1b[2;41R"}, true, false, ""},
        {"keys before and after", {"ab\x1b[A\x1b[2;40R\x1b[Bc"}, true, true, "ab\x1b[A\x1b[Bc"},
        {"split in every piece", {"x\x1b", "[", "2;", "4", "0", "R", "y"}, true, true, "xy"},
        {"an arrow cut where the answer could start",
         {"\x1b[", "D", "\x1b[2;80R"},
         true,
         false,
         "\x1b[D"},
        {"a report for row 1 is Shift+F3", {"\x1b[1;2R", "\x1b[2;40R"}, true, true, "\x1b[1;2R"},
        {"no answer, keys only", {"1", "\r"}, false, false, "1\r"},
        {"an unfinished answer is handed on", {"q\x1b[2;4"}, false, false, "q\x1b[2;4"},
        {"a lone Esc", {"\x1b"}, false, false, "\x1b"},
        {"no column", {"\x1b[2;R", "\x1b[2;40R"}, true, true, "\x1b[2;R"},
    };
    for (const Case& c : cases) {
        term::WideLineProbe probe(80, 25);
        bool done = false;
        // Only the last result is kept: in the split case "y" comes after the final "R", so feed()
        // must go on returning true once answered.
        for (const std::string& piece : c.pieces) done = probe.feed(piece);
        EXPECT_EQ(done, c.answered) << c.what;
        EXPECT_EQ(probe.answered(), c.answered) << c.what;
        EXPECT_EQ(probe.honoured(), c.honoured) << c.what;
        EXPECT_EQ(probe.take_keys(), c.keys) << c.what;
    }
}

TEST(WideLineProbe, TheQuestionMovesForwardAlongRowTwo) {
    // From column 1, 99 steps forward end at column 100, the last one of a single-width line. A
    // size of 0x0 is asked as 80 columns on row 1.
    EXPECT_EQ(term::WideLineProbe(100, 30).question(), "\x1b[2;1H\x1b#6\x1b[99C\x1b[6n\x1b#5");
    EXPECT_EQ(term::WideLineProbe(0, 0).question(), "\x1b[1;1H\x1b#6\x1b[79C\x1b[6n\x1b#5");
}

} // namespace
