// Names between UTF-8 and code page 437, and HTML's escapes.
#include "hall/names.h"

#include <cstdio>

#include "dos/cp437.h"

namespace hall {

namespace {

// The next codepoint of `s` from `i`, well-formed UTF-8 only (no overlong form, no surrogate).
std::optional<char32_t> next_codepoint(std::string_view s, std::size_t& i) {
    // Where char is signed, a byte such as 0xC3 would be negative and pass the c < 0x80 test as
    // ASCII.
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    int extra = 0;
    char32_t cp = 0;
    if (c < 0x80) {
        ++i;
        return c;
    } else if ((c & 0xE0) == 0xC0) {
        // The lead byte gives the count of bytes to follow and the top bits: for C3 A9, extra is 1
        // and cp is 3, and the loop below makes (3 << 6) | 0x29 = 0xE9.
        extra = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3, cp = c & 0x07;
    } else {
        return std::nullopt;
    }
    // Refuses a sequence cut short by the end of the string before its missing bytes are read.
    if (i + static_cast<std::size_t>(extra) >= s.size()) return std::nullopt;
    for (int k = 1; k <= extra; ++k) {
        unsigned char d = b(i + static_cast<std::size_t>(k));
        if ((d & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (d & 0x3F);
    }
    // The smallest codepoint that needs each number of following bytes. C0 AF decodes to 0x2F,
    // below 0x80, and is refused as overlong.
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    i += static_cast<std::size_t>(extra) + 1;
    return cp;
}

} // namespace

std::optional<std::string> name_from_utf8(std::string_view utf8, std::string* error) {
    std::string out;
    std::size_t i = 0;
    // Each codepoint adds one byte, so out.size() counts characters. What follows the twelfth is
    // never decoded, so a malformed byte there does not refuse the name. An empty name gives an
    // empty string, not nullopt.
    while (i < utf8.size() && out.size() < kNameChars) {
        auto cp = next_codepoint(utf8, i);
        if (!cp) {
            if (error) *error = "the name is not UTF-8";
            return std::nullopt;
        }
        auto byte = dos::unicode_to_cp437(*cp);
        if (!byte) {
            if (error) {
                char hex[16];
                std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(*cp));
                *error = std::string("the name holds ") + hex + ", which the game cannot show";
            }
            return std::nullopt;
        }
        out.push_back(static_cast<char>(*byte));
    }
    return out;
}

std::string name_to_utf8(std::string_view cp437) {
    std::string out;
    for (char c : cp437) out += dos::cp437_to_utf8(static_cast<std::uint8_t>(c));
    return out;
}

// One pass over the input, so the & of an escape just written is not escaped again. Bytes of
// multibyte characters are all 0x80 or above and match no case.
std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

} // namespace hall
