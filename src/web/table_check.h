// Whether bytes a player loads into the page read as a high-score table, so that the page
// never announces a picture, a program or random bytes as a loaded table. Pure, so it is
// tested natively.
#pragma once

#include <string>
#include <string_view>

namespace web {

// Empty when `bytes` read as a table: six lines (CR LF or LF ended; a Ctrl-Z ends the text),
// each name line within the reader's limit and without a NUL, each score line a 16-bit number
// (blanks, an optional sign, digits), the last line's newline optional. Otherwise what is wrong,
// for a message ("line 4 is not a score").
std::string table_problem(std::string_view bytes);

} // namespace web
