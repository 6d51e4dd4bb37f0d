// Asking the Linux console: KDGKBTYPE answers only on a virtual console, GIO_UNIMAP gives the
// Unicode map of its font (each entry a character and the font position that draws it).
#include "term/console_font.h"

#include <cerrno>

#if defined(__linux__)
#include <linux/kd.h>
#include <sys/ioctl.h>
#endif

namespace term {

std::optional<std::vector<char32_t>> console_font_chars(int fd) {
#if defined(__linux__)
    char type = 0;
    if (ioctl(fd, KDGKBTYPE, &type) != 0) return std::nullopt; // no virtual console
    // The map's size first (an empty buffer is answered with ENOMEM and the count), then the
    // map; a font loaded in between may have grown it, so a few tries.
    unimapdesc desc{};
    std::vector<unipair> pairs;
    for (int attempt = 0; attempt < 4; ++attempt) {
        desc.entry_ct = static_cast<unsigned short>(pairs.size());
        desc.entries = pairs.empty() ? nullptr : pairs.data();
        if (ioctl(fd, GIO_UNIMAP, &desc) == 0) {
            std::vector<char32_t> chars;
            chars.reserve(desc.entry_ct);
            for (unsigned short i = 0; i < desc.entry_ct; ++i) chars.push_back(pairs[i].unicode);
            return chars;
        }
        if (errno != ENOMEM || desc.entry_ct <= pairs.size()) return std::nullopt;
        pairs.resize(desc.entry_ct);
    }
    return std::nullopt;
#else
    (void)fd;
    return std::nullopt;
#endif
}

} // namespace term
