// The share link's times: absolute to relative and back, line by line.
#include "replay/link.h"

#include <cstdint>

namespace replay {

namespace {

// The leading decimal number of `line`, and where it ends; nothing when there is none.
std::optional<std::int64_t> leading_time(std::string_view line, std::size_t& end) {
    end = 0;
    std::int64_t v = 0;
    while (end < line.size() && line[end] >= '0' && line[end] <= '9' && end < 16)
        v = v * 10 + (line[end++] - '0');
    if (end == 0 || (end < line.size() && line[end] != ' ')) return std::nullopt;
    return v;
}

// Calls `each` with every line of `text`, its newline apart; the header first.
template <class Each> void lines(std::string_view text, Each each) {
    std::size_t pos = 0;
    bool header = true;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        bool whole = nl != std::string_view::npos;
        std::string_view line = text.substr(pos, whole ? nl - pos : std::string_view::npos);
        pos = whole ? nl + 1 : text.size();
        if (!each(line, whole, header)) return;
        header = false;
    }
}

} // namespace

std::string to_link_text(std::string_view recording) {
    std::string out;
    std::int64_t before = 0;
    lines(recording, [&](std::string_view line, bool whole, bool header) {
        std::size_t end = 0;
        auto at = header ? std::nullopt : leading_time(line, end);
        if (at && *at >= before) {
            out += std::to_string(*at - before);
            out += line.substr(end);
            before = *at;
        } else {
            out += line;
        }
        if (whole) out += '\n';
        return true;
    });
    return out;
}

std::optional<std::string> from_link_text(std::string_view link, std::string* error) {
    std::string out, why;
    std::int64_t at = 0; // never past kMaxTimeMs: the sum below cannot overflow
    int line_no = 0;
    lines(link, [&](std::string_view line, bool whole, bool header) {
        ++line_no;
        std::size_t end = 0;
        if (!header) {
            auto step = leading_time(line, end);
            if (!step && whole) {
                why = "line " + std::to_string(line_no) +
                      ": a line starts with its time in milliseconds, not " +
                      shown(line.substr(0, line.find(' ')));
                return false;
            }
            if (step) {
                // A step is at most 16 digits; the steps of a hostile link may still add up
                // past any clock (and past what an int64 holds).
                if (*step > kMaxTimeMs - at) {
                    why = "line " + std::to_string(line_no) + ": the time steps add up past " +
                          std::to_string(kMaxTimeMs) + " ms, later than any recording's time";
                    return false;
                }
                at += *step;
                out += std::to_string(at);
                out += line.substr(end);
            } else {
                out += line; // a last line cut short stays cut, for the reader to say so
            }
        } else {
            out += line;
        }
        if (whole) out += '\n';
        return true;
    });
    if (!why.empty()) {
        if (error != nullptr) *error = std::move(why);
        return std::nullopt;
    }
    return out;
}

Parsed read_link(std::string_view link) {
    std::string why;
    auto text = from_link_text(link, &why);
    if (!text) {
        Parsed refused;
        refused.error = std::move(why);
        return refused;
    }
    return parse(*text);
}

} // namespace replay
