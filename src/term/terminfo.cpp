// Looking $TERM up in the terminfo database (tinfo) and expanding its parameterised strings with
// tiparm(), which needs no terminal set up.
#include "term/terminfo.h"

#include <cstdlib>
#include <utility>

#include <term.h>
#include <unistd.h>

namespace terminfo {

namespace {

std::string string_cap(const char* name) {
    char* cap = tigetstr(name);
    if (cap == nullptr || cap == reinterpret_cast<char*>(-1)) return {};
    return strip_padding(cap);
}

} // namespace

std::string strip_padding(std::string_view cap) {
    std::string out;
    out.reserve(cap.size());
    for (std::size_t i = 0; i < cap.size(); ++i) {
        if (cap[i] == '$' && i + 1 < cap.size() && cap[i + 1] == '<') {
            std::size_t end = cap.find('>', i);
            if (end != std::string_view::npos) {
                i = end;
                continue;
            }
        }
        out += cap[i];
    }
    return out;
}

Lookup load(Caps& caps) {
    const char* name = std::getenv("TERM");
    if (name == nullptr || *name == '\0') return Lookup::NotSet;
    int err = 0;
    if (setupterm(name, STDOUT_FILENO, &err) != 0) return Lookup::Unknown; // 0: found
    caps.cup = string_cap("cup");
    caps.hpa = string_cap("hpa");
    caps.vpa = string_cap("vpa");
    caps.cuf = string_cap("cuf");
    caps.cub = string_cap("cub");
    caps.cuu = string_cap("cuu");
    caps.cud = string_cap("cud");
    caps.cuf1 = string_cap("cuf1");
    caps.cub1 = string_cap("cub1");
    caps.cuu1 = string_cap("cuu1");
    caps.cud1 = string_cap("cud1");
    caps.cr = string_cap("cr");
    caps.home = string_cap("home");
    caps.clear = string_cap("clear");
    caps.sgr0 = string_cap("sgr0");
    caps.op = string_cap("op");
    caps.bold = string_cap("bold");
    caps.blink = string_cap("blink");
    caps.rev = string_cap("rev");
    caps.setaf = string_cap("setaf");
    caps.setab = string_cap("setab");
    caps.civis = string_cap("civis");
    caps.cnorm = string_cap("cnorm");
    caps.smcup = string_cap("smcup");
    caps.rmcup = string_cap("rmcup");
    caps.ich1 = string_cap("ich1");
    caps.ich = string_cap("ich");
    caps.smir = string_cap("smir");
    caps.rmir = string_cap("rmir");
    if (tigetflag("hs") > 0) {
        caps.tsl = string_cap("tsl");
        caps.fsl = string_cap("fsl");
    }
    int colors = tigetnum("colors");
    caps.colors = colors > 0 && !caps.setaf.empty() && !caps.setab.empty() ? colors : 0;
    caps.am = tigetflag("am") > 0;
    caps.xenl = tigetflag("xenl") > 0;
    caps.msgr = tigetflag("msgr") > 0;
    del_curterm(cur_term);
    // Without cursor addressing and a way to clear, the screen cannot be drawn at all.
    if (caps.cup.empty() || caps.clear.empty()) return Lookup::NoCursorAddressing;
    return Lookup::Ok;
}

std::string expand(const std::string& cap, int p1, int p2) {
    if (cap.empty()) return {};
    char* out = tiparm(cap.c_str(), p1, p2);
    return out == nullptr ? std::string() : strip_padding(out);
}

Formatted::Formatted(std::string cap) : cap_(std::move(cap)) {
    if (cap_.empty()) return;
    // Parameters of three digits that no capability writes for itself.
    constexpr int kFirst = 373, kSecond = 619;
    const std::string sample = expand(cap_, kFirst, kSecond);
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::string text;
    for (std::size_t i = 0; i < sample.size();) {
        if (!digit(sample[i])) {
            text += sample[i++];
            continue;
        }
        std::size_t end = i;
        int value = 0;
        while (end < sample.size() && digit(sample[end]) && end - i < 6)
            value = value * 10 + (sample[end++] - '0');
        int param = value - kFirst == 0 || value - kFirst == 1     ? 1
                    : value - kSecond == 0 || value - kSecond == 1 ? 2
                                                                   : 0;
        if (param == 0) {
            text.append(sample, i, end - i);
        } else {
            pieces_.push_back({std::move(text), param, value - (param == 1 ? kFirst : kSecond)});
            text.clear();
        }
        i = end;
    }
    pieces_.push_back({std::move(text), 0, 0});
    struct Pair {
        int p1, p2;
    };
    for (Pair p : {Pair{0, 0}, Pair{1, 0}, Pair{0, 1}, Pair{9, 10}, Pair{10, 9}, Pair{99, 100},
                   Pair{100, 99}, Pair{254, 255}, Pair{998, 999}}) {
        if (format(p.p1, p.p2) != expand(cap_, p.p1, p.p2)) {
            pieces_.clear();
            return;
        }
    }
    patterned_ = true;
}

std::string Formatted::format(int p1, int p2) const {
    std::string out;
    for (const Piece& piece : pieces_) {
        out += piece.text;
        if (piece.param != 0) out += std::to_string((piece.param == 1 ? p1 : p2) + piece.offset);
    }
    return out;
}

std::string Formatted::operator()(int p1, int p2) const {
    return patterned_ ? format(p1, p2) : expand(cap_, p1, p2);
}

} // namespace terminfo
