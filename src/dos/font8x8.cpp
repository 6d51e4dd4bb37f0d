// The 8x8 font's table, made at compile time (font8x8_table.h).
#include "dos/font8x8.h"

#include "dos/font8x8_table.h"

namespace dos {

std::span<const std::uint8_t, 2048> font8x8_full() {
    return font8x8_table::kFont;
}

std::span<const std::uint8_t, 1024> font8x8() {
    return font8x8_full().first<1024>();
}

} // namespace dos
