// Writing, reading and comparing golden screens.
#include "golden.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "dos/cp437.h"

namespace golden {

namespace {

constexpr const char* kHex = "0123456789ABCDEF";
// Keys for attributes whose foreground digit is taken already.
constexpr std::string_view kMoreKeys = "GHIJKLMNOPQRSTUVWXYZghijklmnopqrstuvwxyz";

const char* mode_name(dos::Mode m) {
    switch (m) {
    case dos::Mode::BW40:
        return "BW40";
    case dos::Mode::C40:
        return "C40";
    case dos::Mode::BW80:
        return "BW80";
    default:
        return "C80";
    }
}

std::optional<dos::Mode> mode_from(std::string_view name) {
    for (dos::Mode m : {dos::Mode::BW40, dos::Mode::C40, dos::Mode::BW80, dos::Mode::C80})
        if (name == mode_name(m)) return m;
    return std::nullopt;
}

std::string hex2(unsigned v) {
    return {kHex[(v >> 4) & 0xF], kHex[v & 0xF]};
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<unsigned> parse_hex2(std::string_view s) {
    if (s.size() != 2) return std::nullopt;
    int hi = hex_digit(s[0]), lo = hex_digit(s[1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    return static_cast<unsigned>(hi * 16 + lo);
}

// The codepoints of a UTF-8 string; nothing when it is not UTF-8.
std::optional<std::u32string> decode_utf8(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) return std::nullopt;
        char32_t cp = len == 1 ? b : b & (0x7F >> len);
        for (int k = 1; k < len; ++k) {
            auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((c & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (c & 0x3F);
        }
        out.push_back(cp);
        i += static_cast<std::size_t>(len);
    }
    return out;
}

bool same_glyph(std::uint8_t a, std::uint8_t b) {
    return dos::cp437_to_unicode(a) == dos::cp437_to_unicode(b);
}

std::string describe_cursor(const dos::Screen& s) {
    return std::to_string(s.cur_x) + "," + std::to_string(s.cur_y) + " lines " +
           hex2(s.cursor_start) + "-" + hex2(s.cursor_end) +
           (s.cursor_visible() ? " shown" : " hidden");
}

std::string describe_cell(const dos::Cell& c) {
    return "'" + dos::cp437_to_utf8(c.ch) + "' " + hex2(c.attr);
}

} // namespace

std::filesystem::path directory() {
    return MUDLEX_GOLDEN_DIR;
}

bool regenerating() {
    const char* v = std::getenv("MUDLEX_REGENERATE_GOLDEN");
    return v != nullptr && std::string_view(v) == "1";
}

// ---- writing --------------------------------------------------------------------------------

std::string format(const dos::Screen& screen, std::string_view header) {
    const int cols = screen.cols();
    std::string out;
    std::istringstream lines{std::string(header)};
    for (std::string line; std::getline(lines, line);)
        out += line.empty() ? "#\n" : "# " + line + "\n";
    out += std::string("mode ") + mode_name(screen.mode) + "\n";
    out += "cursor " + describe_cursor(screen) + "\n";
    out += "text\n";
    for (int y = 1; y <= dos::kRows; ++y) out += screen.row_utf8(y) + "|\n";

    // One key per attribute, in the order of their bytes.
    std::map<std::uint8_t, char> keys;
    for (int y = 1; y <= dos::kRows; ++y)
        for (int x = 1; x <= cols; ++x) keys[screen.at(x, y).attr] = 0;
    std::string used;
    std::size_t more = 0;
    bool fits = true;
    for (auto& [attr, key] : keys) {
        char digit = kHex[attr & 0xF];
        if (used.find(digit) == std::string::npos) {
            key = digit;
        } else if (more < kMoreKeys.size()) {
            key = kMoreKeys[more++];
        } else {
            fits = false;
            break;
        }
        used.push_back(key);
    }
    if (!fits) {
        out += "attributes hex\n";
        for (int y = 1; y <= dos::kRows; ++y) {
            for (int x = 1; x <= cols; ++x) out += hex2(screen.at(x, y).attr);
            out += "\n";
        }
        return out;
    }
    out += "attributes";
    for (const auto& [attr, key] : keys) out += std::string(" ") + key + "=" + hex2(attr);
    out += "\n";
    for (int y = 1; y <= dos::kRows; ++y) {
        for (int x = 1; x <= cols; ++x) out += keys[screen.at(x, y).attr];
        out += "\n";
    }
    return out;
}

// ---- reading --------------------------------------------------------------------------------

std::optional<Fixture> parse(std::string_view text, std::string& error) {
    std::vector<std::string> lines;
    {
        std::istringstream in{std::string(text)};
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    std::size_t i = 0;
    auto fail = [&](const std::string& why) -> std::optional<Fixture> {
        error = "line " + std::to_string(i + 1) + ": " + why;
        return std::nullopt;
    };
    auto next_starts = [&](std::string_view word) {
        return i < lines.size() && lines[i].compare(0, word.size(), word) == 0;
    };

    Fixture f;
    for (auto& c : f.screen.cells) c = dos::Cell{' ', 0x07};
    std::string header;
    while (i < lines.size() && !lines[i].empty() && lines[i][0] == '#') {
        std::string_view l = lines[i];
        l.remove_prefix(l.size() >= 2 && l[1] == ' ' ? 2 : 1);
        if (!header.empty()) header += '\n';
        header += l;
        ++i;
    }
    f.header = header;

    if (!next_starts("mode ")) return fail("\"mode\" expected");
    auto mode = mode_from(std::string_view(lines[i]).substr(5));
    if (!mode) return fail("unknown mode");
    f.screen.mode = *mode;
    const int cols = f.screen.cols();
    ++i;

    if (!next_starts("cursor ")) return fail("\"cursor\" expected");
    {
        int x = 0, y = 0;
        char start[3] = {}, end[3] = {};
        if (std::sscanf(lines[i].c_str(), "cursor %d,%d lines %2s-%2s", &x, &y, start, end) != 4)
            return fail("cursor X,Y lines SS-EE expected");
        auto s = parse_hex2(start), e = parse_hex2(end);
        if (!s || !e) return fail("cursor lines are two hex digits each");
        f.screen.cur_x = x;
        f.screen.cur_y = y;
        f.screen.cursor_start = static_cast<std::uint8_t>(*s);
        f.screen.cursor_end = static_cast<std::uint8_t>(*e);
    }
    ++i;

    if (!next_starts("text")) return fail("\"text\" expected");
    ++i;
    for (int y = 1; y <= dos::kRows; ++y, ++i) {
        if (i >= lines.size()) return fail("the text has fewer than 25 rows");
        auto row = decode_utf8(lines[i]);
        if (!row) return fail("not UTF-8");
        if (static_cast<int>(row->size()) != cols + 1 || row->back() != U'|')
            return fail(std::to_string(cols) + " glyphs and '|' expected");
        for (int x = 1; x <= cols; ++x) {
            auto code = dos::unicode_to_cp437((*row)[static_cast<std::size_t>(x - 1)]);
            if (!code) return fail("a glyph outside code page 437 in column " + std::to_string(x));
            f.screen.at(x, y).ch = *code;
        }
    }

    if (!next_starts("attributes")) return fail("\"attributes\" expected");
    std::istringstream legend(lines[i].substr(10));
    std::map<char, std::uint8_t> keys;
    bool hex = false;
    for (std::string item; legend >> item;) {
        if (item == "hex") {
            hex = true;
            continue;
        }
        auto v = item.size() == 4 && item[1] == '=' ? parse_hex2(item.substr(2)) : std::nullopt;
        if (!v) return fail("K=HH expected in the legend, not \"" + item + "\"");
        keys[item[0]] = static_cast<std::uint8_t>(*v);
    }
    ++i;
    for (int y = 1; y <= dos::kRows; ++y, ++i) {
        if (i >= lines.size()) return fail("the attributes have fewer than 25 rows");
        const std::string& l = lines[i];
        if (static_cast<int>(l.size()) != (hex ? 2 * cols : cols))
            return fail("one " + std::string(hex ? "hex pair" : "key") + " per cell expected");
        for (int x = 1; x <= cols; ++x) {
            std::optional<unsigned> attr;
            if (hex) {
                attr = parse_hex2(
                    std::string_view(l).substr(static_cast<std::size_t>(2 * (x - 1)), 2));
            } else if (auto it = keys.find(l[static_cast<std::size_t>(x - 1)]); it != keys.end()) {
                attr = it->second;
            }
            if (!attr) return fail("an unknown attribute in column " + std::to_string(x));
            f.screen.at(x, y).attr = static_cast<std::uint8_t>(*attr);
        }
    }
    if (i != lines.size()) return fail("nothing more expected");
    return f;
}

std::optional<Fixture> load(const std::string& name, std::string& error) {
    std::ifstream in(directory() / name, std::ios::binary);
    if (!in) {
        error = "no fixture " + (directory() / name).string();
        return std::nullopt;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    auto f = parse(ss.str(), error);
    if (!f) error = name + ": " + error;
    return f;
}

// ---- comparing ------------------------------------------------------------------------------

std::string compare(const dos::Screen& want, const dos::Screen& got) {
    std::ostringstream out;
    if (want.mode != got.mode) {
        out << "mode: want " << mode_name(want.mode) << ", got " << mode_name(got.mode) << "\n";
        return out.str(); // the cells cannot be lined up
    }
    if (want.cur_x != got.cur_x || want.cur_y != got.cur_y ||
        want.cursor_start != got.cursor_start || want.cursor_end != got.cursor_end)
        out << "cursor: want " << describe_cursor(want) << ", got " << describe_cursor(got) << "\n";
    constexpr int kListed = 12;
    int differ = 0;
    std::vector<int> rows;
    for (int y = 1; y <= dos::kRows; ++y) {
        bool row_differs = false;
        for (int x = 1; x <= want.cols(); ++x) {
            const dos::Cell &w = want.at(x, y), &g = got.at(x, y);
            if (same_glyph(w.ch, g.ch) && w.attr == g.attr) continue;
            row_differs = true;
            if (++differ <= kListed)
                out << "(" << x << "," << y << "): want " << describe_cell(w) << ", got "
                    << describe_cell(g) << "\n";
        }
        if (row_differs) rows.push_back(y);
    }
    if (differ > kListed) out << "... " << differ << " cells differ in all\n";
    for (std::size_t k = 0; k < rows.size() && k < 3; ++k) {
        out << "row " << rows[k] << " want |" << want.row_utf8(rows[k]) << "|\n";
        out << "row " << rows[k] << "  got |" << got.row_utf8(rows[k]) << "|\n";
    }
    return out.str();
}

std::string check(const std::string& name, std::string_view header, const dos::Screen& got) {
    if (regenerating()) {
        // A fixture that several checks share must get the same screen from each of them.
        static std::map<std::string, std::string> written;
        std::string text = format(got, header);
        auto [it, fresh] = written.emplace(name, text);
        if (!fresh) return it->second == text ? "" : name + ": two checks give different screens";
        std::ofstream out(directory() / name, std::ios::binary | std::ios::trunc);
        out << text;
        return out ? "" : "could not write " + (directory() / name).string();
    }
    std::string error;
    auto f = load(name, error);
    if (!f) return error + " (MUDLEX_REGENERATE_GOLDEN=1 writes it)";
    std::string diff = compare(f->screen, got);
    if (f->header != header)
        diff += "the header differs from the test's description:\n" + f->header + "\n";
    return diff.empty() ? "" : name + " differs:\n" + diff;
}

} // namespace golden
