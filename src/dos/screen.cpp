// Text snapshots of the screen model.
#include "dos/screen.h"

#include "dos/cp437.h"

namespace dos {

std::string Screen::row_utf8(int y) const {
    std::string out;
    if (y < 1 || y > kRows) return out;
    for (int x = 1; x <= cols(); ++x) out += cp437_to_utf8(at(x, y).ch);
    return out;
}

std::string Screen::row_cp437(int y) const {
    std::string out;
    if (y < 1 || y > kRows) return out;
    for (int x = 1; x <= cols(); ++x) out.push_back(static_cast<char>(at(x, y).ch));
    return out;
}

std::string Screen::text() const {
    std::string out;
    for (int y = 1; y <= kRows; ++y) {
        out += row_utf8(y);
        out += '\n';
    }
    return out;
}

} // namespace dos
