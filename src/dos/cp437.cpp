// The code page 437 tables: byte to Unicode, the reverse lookup, UTF-8 encoding and the plain
// ASCII stand-ins for terminals that cannot show Unicode.
#include "dos/cp437.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace dos {

namespace {

// Byte to codepoint, sixteen to a row. Code 0 shows as a blank.
// clang-format off
constexpr std::array<char32_t, 256> kUnicode = {
    // 0x00: blank ☺ ☻ ♥ ♦ ♣ ♠ • ◘ ○ ◙ ♂ ♀ ♪ ♫ ☼
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    // 0x10: ► ◄ ↕ ‼ ¶ § ▬ ↨ ↑ ↓ → ← ∟ ↔ ▲ ▼
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    // 0x20..0x7E: ASCII
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    // 0x7F shows as ⌂
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    // 0x80: Ç ü é â ä à å ç ê ë è ï î ì Ä Å
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    // 0x90: É æ Æ ô ö ò û ù ÿ Ö Ü ¢ £ ¥ ₧ ƒ
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    // 0xA0: á í ó ú ñ Ñ ª º ¿ ⌐ ¬ ½ ¼ ¡ « »
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    // 0xB0: ░ ▒ ▓ │ ┤ ╡ ╢ ╖ ╕ ╣ ║ ╗ ╝ ╜ ╛ ┐
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    // 0xC0: └ ┴ ┬ ├ ─ ┼ ╞ ╟ ╚ ╔ ╩ ╦ ╠ ═ ╬ ╧
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    // 0xD0: ╨ ╤ ╥ ╙ ╘ ╒ ╓ ╫ ╪ ┘ ┌ █ ▄ ▌ ▐ ▀
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // 0xE0: α ß Γ π Σ σ µ τ Φ Θ Ω δ ∞ φ ε ∩
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    // 0xF0: ≡ ± ≥ ≤ ⌠ ⌡ ÷ ≈ ° ∙ · √ ⁿ ² ■ no-break space
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

// Codepoint to byte, sorted by codepoint for a binary search. Code 0 is left out, so a typed
// blank comes back as 32.
using ReverseEntry = std::pair<char32_t, std::uint8_t>;
constexpr auto kReverse = [] {
    std::array<ReverseEntry, 255> table{};
    for (std::size_t code = 1; code < 256; ++code) {
        table[code - 1] = {kUnicode[code], static_cast<std::uint8_t>(code)};
    }
    std::sort(table.begin(), table.end());
    return table;
}();

constexpr bool all_distinct(const std::array<ReverseEntry, 255>& table) {
    for (std::size_t i = 1; i < table.size(); ++i) {
        if (table[i - 1].first == table[i].first) return false;
    }
    return true;
}
static_assert(all_distinct(kReverse), "two bytes share a codepoint");

// ASCII stand-ins for the bytes outside 32..126, sixteen to a string. The choices:
//   faces ☺☻ '@', ♥ 'v', ♦ '*', ♣ '&', ♠ '^', bullets • 'o' ○ 'O' · ∙ '.', ◘ ◙ ■ '#',
//   ♂ 'o', ♀ '+', notes 'd', ☼ '*', triangles and arrows point with > < ^ v, ↕ ↨ '|', ↔ '-',
//   ∟ 'L', ⌂ '^'; letters with accents become their base letter, æ Æ 'a' 'A', ß 'B', Greek its
//   Latin letter (Θ Ω 'O' 'W', ∞ '8'); currency its initial; box drawing: horizontals '-'
//   (double '='), verticals '|' (double too), corners, tees and crosses '+'; shades ░ '.' ▒ ':'
//   ▓ '#', full block '#', ▄ '_', ▀ '"', ▌ '[', ▐ ']'; no-break space ' '.
constexpr std::string_view kAsciiLow = " @@v*&^o#O#o+dd*"   // 0x00
                                       "><|!PS-|^v><L-^v";  // 0x10
constexpr char kAsciiDel = '^';                             // 0x7F ⌂
constexpr std::string_view kAsciiHigh = "CueaaaaceeeiiiAA"  // 0x80
                                        "EaAooouuyOUcLYPf"  // 0x90
                                        "aiounNao?--%%!<>"  // 0xA0
                                        ".:#|++++++|+++++"  // 0xB0
                                        "++++-++++++++=++"  // 0xC0
                                        "+++++++++++#_[]\"" // 0xD0
                                        "aBGpSsutFOWd8fen"  // 0xE0
                                        "=+><||/~o..vn2# "; // 0xF0
static_assert(kAsciiLow.size() == 32 && kAsciiHigh.size() == 128);

} // namespace

char32_t cp437_to_unicode(std::uint8_t code) {
    return kUnicode[code];
}

std::optional<std::uint8_t> unicode_to_cp437(char32_t cp) {
    if (cp >= 0x20 && cp <= 0x7E) return static_cast<std::uint8_t>(cp);
    const auto it = std::lower_bound(kReverse.begin(), kReverse.end(), cp,
                                     [](const ReverseEntry& e, char32_t c) { return e.first < c; });
    if (it == kReverse.end() || it->first != cp) return std::nullopt;
    return it->second;
}

std::string utf8_encode(char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    std::string out;
    auto byte = [&out](char32_t bits) { out.push_back(static_cast<char>(bits)); };
    if (cp < 0x80) {
        byte(cp);
    } else if (cp < 0x800) {
        byte(0xC0 | (cp >> 6));
        byte(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        byte(0xE0 | (cp >> 12));
        byte(0x80 | ((cp >> 6) & 0x3F));
        byte(0x80 | (cp & 0x3F));
    } else {
        byte(0xF0 | (cp >> 18));
        byte(0x80 | ((cp >> 12) & 0x3F));
        byte(0x80 | ((cp >> 6) & 0x3F));
        byte(0x80 | (cp & 0x3F));
    }
    return out;
}

std::string cp437_to_utf8(std::uint8_t code) {
    return utf8_encode(kUnicode[code]);
}

char cp437_to_ascii(std::uint8_t code) {
    if (code < 0x20) return kAsciiLow[code];
    if (code < 0x7F) return static_cast<char>(code);
    if (code == 0x7F) return kAsciiDel;
    return kAsciiHigh[code - 0x80u];
}

} // namespace dos
