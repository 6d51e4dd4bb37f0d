// Fuzzing the terminal key decoder: any bytes, cut into reads anywhere and with the Esc wait
// running out anywhere, give only well-formed PC key codes, and nothing is held for ever.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "term/keys.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// Takes every key out; an extended key's 0 must be followed by its code.
void drain(term::KeyDecoder& d) {
    while (auto k = d.next()) {
        if (*k == 0) {
            auto code = d.next();
            check(code.has_value() && *code != 0);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte says how the rest is cut: a read every `step` bytes, the Esc wait running
    // out after reads whose number has the bit of `flush_mask` set.
    const std::size_t step = (data[0] & 0x0F) + 1;
    const unsigned flush_mask = data[0] >> 4;
    bool utf8 = (data[0] & 1) == 0;
    // Without UTF-8, an 8-bit set whose high bytes include the C1 controls; with it, sometimes
    // the C locale's UTF-8 with Latin-1 for what is no UTF-8.
    term::InputCharset charset = !utf8                ? term::input_charset("ISO-8859-1")
                                 : (data[0] & 2) != 0 ? term::input_charset("ANSI_X3.4-1968")
                                                      : term::InputCharset{};
    term::KeyDecoder d(charset);
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    for (unsigned read = 0; !rest.empty(); ++read) {
        std::size_t n = rest.size() < step ? rest.size() : step;
        d.feed(rest.substr(0, n));
        rest.remove_prefix(n);
        if ((read & 3) & flush_mask) d.flush();
        drain(d);
    }
    d.flush();
    check(!d.pending());
    drain(d);
    return 0;
}
