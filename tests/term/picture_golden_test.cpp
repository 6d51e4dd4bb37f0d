// The terminal's pictures of whole screens, held by golden fixtures (tests/golden/term/): golden
// PC screens drawn by the frame writer on an 80x25 terminal, as pairs of columns and on
// double-width lines, decoded by a terminal emulator and kept as text, each row marked with its
// width. A change to how any glyph or line is drawn shows in their diff.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "caps_fixtures.h"
#include "dos/cp437.h"
#include "emulator.h"
#include "golden.h"
#include "term/frame_writer.h"

namespace {

// The terminal's rows: "1|" or "2|" for a single or double-width line, then its glyphs (the
// line's own columns), then "|".
std::string picture_text(const dos::Screen& screen, bool wide_lines) {
    term::FrameWriter writer(term_test::xterm_256color(), false);
    writer.resize(dos::kMaxCols, dos::kRows);
    writer.set_wide_lines(wide_lines);
    term_test::Emulator term(dos::kMaxCols, dos::kRows);
    term.feed(writer.frame(screen));
    std::string out;
    for (int row = 0; row < dos::kRows; ++row) {
        bool doubled = term.line_double(row);
        out += doubled ? "2|" : "1|";
        for (int col = 0; col < (doubled ? 40 : dos::kMaxCols); ++col)
            out += dos::utf8_encode(term.cell(row, col).glyph);
        out += "|\n";
    }
    return out;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return in ? text.str() : std::string();
}

TEST(TerminalPictures, GoldenScreensAsTheTerminalShowsThem) {
    const char* screens[] = {"02-options-answered-1-and-3", "03-playfield-seed55",
                             "05-you-lost-seed55", "06-high-scores-seed55", "07-farewell"};
    for (const char* name : screens) {
        std::string error;
        auto fixture = golden::load(std::string(name) + ".txt", error);
        ASSERT_TRUE(fixture) << error;
        for (bool wide : {false, true}) {
            std::string file = std::string(name) + (wide ? "-wide-lines.txt" : "-pairs.txt");
            std::string text = "# The screen " + std::string(name) + ".txt on an 80x25 terminal, " +
                               (wide ? "its 40-column screens on double-width lines"
                                     : "its 40-column cells as pairs of columns") +
                               ";\n# each row: 1 or 2 (its width), then its glyphs.\n" +
                               picture_text(fixture->screen, wide);
            std::filesystem::path path = golden::directory() / "term" / file;
            if (golden::regenerating()) {
                std::filesystem::create_directories(path.parent_path());
                std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
                continue;
            }
            EXPECT_EQ(read_file(path), text) << file;
        }
    }
}

} // namespace
