// The characters of the font the Linux text console has loaded, as its Unicode map gives them.
#pragma once

#include <optional>
#include <vector>

namespace term {

// The Unicode characters the console's font can show, when `fd` is a Linux virtual console
// that answers; nothing for any other terminal, which cannot be asked.
std::optional<std::vector<char32_t>> console_font_chars(int fd);

} // namespace term
