// The glyph choice per character, from a font's character set.
#include "term/glyph_set.h"

#include <algorithm>

#include "dos/cp437.h"

namespace term {

GlyphSet::GlyphSet(bool ascii) {
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and never end the
    // loop.
    for (int ch = 0; ch < 256; ++ch) {
        auto code = static_cast<std::uint8_t>(ch);
        glyphs_[code] =
            ascii ? static_cast<char32_t>(dos::cp437_to_ascii(code)) : dos::cp437_to_unicode(code);
    }
}

GlyphSet GlyphSet::for_font(std::vector<char32_t> font) {
    // binary_search below needs sorted input; repeats do no harm.
    std::sort(font.begin(), font.end());
    GlyphSet set;
    for (int ch = 0; ch < 256; ++ch) {
        auto code = static_cast<std::uint8_t>(ch);
        if (!std::binary_search(font.begin(), font.end(), set.glyphs_[code]))
            set.glyphs_[code] = static_cast<char32_t>(dos::cp437_to_ascii(code));
    }
    return set;
}

bool GlyphSet::ascii() const {
    return std::all_of(glyphs_.begin(), glyphs_.end(), [](char32_t g) { return g < 0x80; });
}

} // namespace term
