// Which glyph each code page 437 character is drawn with on a terminal: its Unicode character
// where the terminal can show it, its ASCII stand-in where it cannot.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace term {

class GlyphSet {
  public:
    // Every character in Unicode, or with `ascii` every one as its ASCII stand-in.
    explicit GlyphSet(bool ascii = false);

    // The glyphs for a font that has exactly the Unicode characters `font` (in any order, any
    // repeated): a character the font lacks is drawn as its ASCII stand-in, so that two of
    // them never end up as the same replacement mark.
    static GlyphSet for_font(std::vector<char32_t> font);

    char32_t operator[](std::uint8_t ch) const { return glyphs_[ch]; }
    // Every glyph is plain ASCII.
    bool ascii() const;

  private:
    std::array<char32_t, 256> glyphs_{};
};

} // namespace term
