// The terminal's pictures of whole screens, held by golden fixtures (tests/golden/term/): golden
// PC screens drawn by the frame writer on an 80x25 terminal, and on an 80x24 one that gives up a
// row, as pairs of columns and on double-width lines, decoded by a terminal emulator and kept as
// text, each row marked with its width. A change to how any glyph or line is drawn, or to the
// row a screen gives up, shows in their diff.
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
// On fewer than 25 rows, a last line says where the cursor stands ("cursor 12,31", row and
// column from 1) or that it is hidden.
std::string picture_text(const dos::Screen& screen, bool wide_lines, int rows = dos::kRows) {
    term::FrameWriter writer(term_test::xterm_256color(), false);
    writer.resize(dos::kMaxCols, rows);
    writer.set_wide_lines(wide_lines);
    term_test::Emulator term(dos::kMaxCols, rows);
    term.feed(writer.frame(screen));
    std::string out;
    for (int row = 0; row < rows; ++row) {
        bool doubled = term.line_double(row);
        out += doubled ? "2|" : "1|";
        for (int col = 0; col < (doubled ? 40 : dos::kMaxCols); ++col)
            out += dos::utf8_encode(term.cell(row, col).glyph);
        out += "|\n";
    }
    if (rows < dos::kRows) {
        if (term.cursor_visible())
            out += "cursor " + std::to_string(term.cursor_row() + 1) + "," +
                   std::to_string(term.cursor_col() + 1) + "\n";
        else
            out += "cursor hidden\n";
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

// Every screen of the game on 24 rows: the row each gives up, the rest in place, the cursor of
// the options and of the name entry where the model has it.
TEST(TerminalPictures, GoldenScreensOn24Rows) {
    const char* screens[] = {"01-title-seed55",       "02-options-answered-1-and-3",
                             "03-playfield-seed55",   "04-after-a-heart-seed55",
                             "05-you-lost-seed55",    "06-high-scores-seed55",
                             "07-farewell",           "08-congratulations-1-u-fallen-seed55",
                             "14-name-prompt-seed55", "15-high-scores-new-entry-seed55"};
    for (const char* name : screens) {
        std::string error;
        auto fixture = golden::load(std::string(name) + ".txt", error);
        ASSERT_TRUE(fixture) << error;
        for (bool wide : {false, true}) {
            std::string file =
                std::string(name) + (wide ? "-80x24-wide-lines.txt" : "-80x24-pairs.txt");
            std::string text = "# The screen " + std::string(name) + ".txt on an 80x24 terminal, " +
                               (wide ? "its 40-column screens on double-width lines"
                                     : "its 40-column cells as pairs of columns") +
                               ";\n# each row: 1 or 2 (its width), then its glyphs; then the "
                               "cursor (row,column from 1).\n" +
                               picture_text(fixture->screen, wide, term::kLeastRows);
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
