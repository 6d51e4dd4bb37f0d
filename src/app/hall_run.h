// --hall URL: the run sent to a hall of fame once the game is over, and --top, the hall's best
// printed as a table. A hall that is down, slow or wrong costs one line on stderr, never the
// game's end or its status.
#pragma once

#include <pwd.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include <langinfo.h>

#include "dos/cp437.h"
#include "net/hall_client.h"
#include "net/http.h"

namespace app {

inline constexpr int kTopEntries = 10;

// The hall's address from --hall or MUDLEX_HALL, checked before anything starts; false after
// saying why on stderr.
inline bool open_hall(const std::string& url, std::string& base) {
    base = net::hall_base(url);
    if (base.empty()) {
        std::fprintf(stderr, "mudlex: --hall needs the hall's address, such as "
                             "http://127.0.0.1:8437\n");
        return false;
    }
    std::string why;
    if (!net::available(why)) {
        std::fprintf(stderr, "mudlex: %s\n", why.c_str());
        return false;
    }
    return true;
}

// A name from the hall as the game shows it: each character as the PC's byte for it, drawn as
// the terminal's charset can (the PC's glyph in UTF-8, its ASCII stand-in elsewhere); a character
// the PC has no byte for, and every control, as '?'. Padded to `width` glyphs.
inline std::string shown_name(const std::string& utf8, bool unicode, std::size_t width) {
    std::string out;
    std::size_t glyphs = 0;
    for (std::size_t k = 0; k < utf8.size() && glyphs < width; ++glyphs) {
        const auto lead = static_cast<unsigned char>(utf8[k]);
        const int len = lead < 0x80    ? 1
                        : lead >= 0xF0 ? 4
                        : lead >= 0xE0 ? 3
                        : lead >= 0xC0 ? 2
                                       : 1;
        char32_t cp = len == 1 ? lead : lead & (0x3F >> (len - 1));
        for (int b = 1; b < len && k + static_cast<std::size_t>(b) < utf8.size(); ++b)
            cp = (cp << 6) |
                 (static_cast<unsigned char>(utf8[k + static_cast<std::size_t>(b)]) & 0x3F);
        k += static_cast<std::size_t>(len);
        const auto byte = dos::unicode_to_cp437(cp);
        if (!byte)
            out += '?';
        else if (unicode)
            out += dos::cp437_to_utf8(*byte);
        else
            out += dos::cp437_to_ascii(*byte);
    }
    out.append(width - glyphs, ' ');
    return out;
}

// Whether the terminal's locale takes UTF-8.
inline bool utf8_terminal() {
    std::setlocale(LC_CTYPE, "");
    const char* set = nl_langinfo(CODESET);
    return set != nullptr && (std::strcmp(set, "UTF-8") == 0 || std::strcmp(set, "utf8") == 0);
}

// --top: the hall's best as a table on standard output. 0, or 1 after saying why on stderr.
inline int print_top(const std::string& base, bool ascii) {
    net::HallAnswer a = net::top(base, kTopEntries);
    if (!a.error.empty()) {
        std::fprintf(stderr, "mudlex: the hall at %s: %s\n", net::printable(base).c_str(),
                     a.error.c_str());
        return 1;
    }
    const bool unicode = !ascii && utf8_terminal();
    std::printf("MUDLEX hall of fame, %s\n\n", net::printable(base).c_str());
    std::printf("Place  Name          Score  Moves  Seconds  Date\n");
    for (const net::HallEntry& e : a.entries)
        std::printf("%5lld  %s  %5lld  %5lld  %7.1f  %.10s\n", static_cast<long long>(e.place),
                    shown_name(e.name, unicode, 12).c_str(), static_cast<long long>(e.score),
                    static_cast<long long>(e.moves), e.seconds, e.date.c_str());
    if (a.entries.empty()) std::printf("(no entries yet)\n");
    return 0;
}

// After the game, with the terminal given back: the run sent, and one line on stderr with its
// places or why it was not entered.
// `typed` false: the run asked for no name (no game of it entered mudlex.dat), and the games go
// to the hall under the player's login name.
inline void send_run(const std::string& base, const std::string& recording, bool ascii,
                     bool typed) {
    std::string login;
    if (!typed)
        if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_name != nullptr)
            login = std::string(pw->pw_name).substr(0, 12);
    net::HallAnswer a = net::submit_run(base, recording, login);
    if (!a.error.empty()) {
        std::fprintf(stderr, "mudlex: the run was not entered in the hall at %s: %s\n",
                     net::printable(base).c_str(), a.error.c_str());
        return;
    }
    const bool unicode = !ascii && utf8_terminal();
    std::string line;
    for (const net::HallEntry& e : a.entries) {
        std::string name = shown_name(e.name, unicode, 12);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        line += (line.empty() ? "" : "; ") + std::string("place ") + std::to_string(e.place) +
                " for " + name + " (" + std::to_string(e.score) + " points)";
    }
    if (line.empty()) line = "no game of the run was entered";
    std::fprintf(stderr, "mudlex: in the hall of fame at %s: %s\n", net::printable(base).c_str(),
                 line.c_str());
}

} // namespace app
