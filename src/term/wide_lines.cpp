// The double-width line probe: its question, and the answer picked out of the keys around it.
#include "term/wide_lines.h"

#include <algorithm>

namespace term {

WideLineProbe::WideLineProbe(int width, int height)
    : row_(height >= 2 ? 2 : 1), column_asked_(width >= 2 ? width : 80) {}

std::string WideLineProbe::question() const {
    std::string row = std::to_string(row_);
    std::string q = "\x1b[" + row + ";1H";
    q += kDoubleWidthLine;
    // Forward from the first column: xterm keeps an addressed cursor where it is sent, even
    // past the middle of a double-width line, but stops one moving forward at the line's end.
    q += "\x1b[" + std::to_string(column_asked_ - 1) + "C";
    q += "\x1b[6n";
    q += kSingleWidthLine;
    return q;
}

std::optional<std::size_t> WideLineProbe::report_at(std::string_view s, int& column) const {
    // ESC [ row ; column R
    const std::string head = "\x1b[" + std::to_string(row_) + ";";
    std::size_t n = std::min(s.size(), head.size());
    if (s.substr(0, n) != std::string_view(head).substr(0, n)) return 0;
    if (s.size() <= head.size()) return std::nullopt;
    std::size_t i = head.size();
    int value = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i < head.size() + 6)
        value = value * 10 + (s[i++] - '0');
    if (i == s.size()) return std::nullopt;
    if (i == head.size() || s[i] != 'R') return 0;
    column = value;
    return i + 1;
}

bool WideLineProbe::feed(std::string_view bytes) {
    if (answered_) {
        keys_.append(bytes);
        return true;
    }
    pending_.append(bytes);
    std::size_t at = 0;
    while (at < pending_.size()) {
        if (pending_[at] != '\x1b') {
            keys_ += pending_[at++];
            continue;
        }
        int column = 0;
        std::optional<std::size_t> len = report_at(std::string_view(pending_).substr(at), column);
        if (!len) break; // maybe the start of the answer: wait for more
        if (*len == 0) {
            keys_ += pending_[at++];
            continue;
        }
        answered_ = true;
        column_ = column;
        keys_.append(pending_, at + *len);
        pending_.clear();
        return true;
    }
    pending_.erase(0, at);
    return false;
}

std::string WideLineProbe::take_keys() {
    keys_ += pending_;
    pending_.clear();
    std::string out = std::move(keys_);
    keys_.clear();
    return out;
}

std::string WideLineProbe::take_typed() {
    std::string out = std::move(keys_);
    keys_.clear();
    return out;
}

} // namespace term
