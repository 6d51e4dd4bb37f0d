// The recording's lines: how each event is written and read back, and the checks of a whole file.
#include "replay/recording.h"

#include <algorithm>
#include <charconv>

namespace replay {

namespace {

constexpr std::size_t kMaxDigits = 15; // of a time: up to kMaxTimeMs
static_assert(kMaxTimeMs == 999'999'999'999'999, "a time has up to kMaxDigits digits");

const char* word_of(Kind kind) {
    switch (kind) {
    case Kind::Key:
        return "key";
    case Kind::Late:
        return "late";
    case Kind::Clock:
        return "clock";
    case Kind::Load:
        return "load";
    case Kind::Replace:
        return "replace";
    case Kind::Lock:
        return "lock";
    case Kind::Unlock:
        return "unlock";
    case Kind::End:
        return "end";
    case Kind::Exit:
        return "exit";
    }
    return "?";
}

// By the word's first letter, then the word itself: a recording is mostly keys, and a word
// is looked up once a line.
std::optional<Kind> kind_of(std::string_view word) {
    if (word.empty()) return std::nullopt;
    Kind k;
    switch (word.front()) {
    case 'k':
        k = Kind::Key;
        break;
    case 'c':
        k = Kind::Clock;
        break;
    case 'r':
        k = Kind::Replace;
        break;
    case 'u':
        k = Kind::Unlock;
        break;
    case 'l':
        k = word.size() > 1 && word[1] == 'a'   ? Kind::Late
            : word.size() > 2 && word[2] == 'a' ? Kind::Load
                                                : Kind::Lock;
        break;
    case 'e':
        k = word.size() > 1 && word[1] == 'n' ? Kind::End : Kind::Exit;
        break;
    default:
        return std::nullopt;
    }
    // Compared here rather than by memcmp: the words are a few letters, and the call costs
    // more than they do.
    const char* expected = word_of(k);
    for (char c : word) // a NUL in the word is no end of it
        if (*expected == '\0' || *expected++ != c) return std::nullopt;
    if (*expected != '\0') return std::nullopt;
    return k;
}

void append_number(std::string& out, std::int64_t v) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    out.append(digits, static_cast<std::size_t>(end - digits));
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Decimal digits, with a minus sign only where `sign` allows it; nothing on anything else.
// Inlined: an optional returned through memory is written a part at a time and read back
// whole, which stalls the load on every number of every line.
[[gnu::always_inline]] inline std::optional<std::int64_t> number(std::string_view s, bool sign,
                                                                 std::size_t max_digits) {
    bool negative = false;
    if (sign && !s.empty() && s.front() == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    if (s.empty() || s.size() > max_digits) return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
        if (!is_digit(c)) return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return negative ? -v : v;
}

// Splits off the first word of `rest` (up to a blank or the end).
std::string_view take_word(std::string_view& rest) {
    // A loop rather than find(): a word is a few characters, fewer than a call to memchr costs.
    std::size_t space = 0;
    while (space < rest.size() && rest[space] != ' ') ++space;
    if (space == rest.size()) space = std::string_view::npos;
    std::string_view word = rest.substr(0, space);
    rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
    return word;
}

int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string at_line(int line, const std::string& what) {
    return "line " + std::to_string(line) + ": " + what;
}

// One event line (without its newline) into `event`; empty, or what is wrong with it.
std::string parse_event(std::string_view line, Event& event) {
    std::string_view rest = line;
    std::string_view time = take_word(rest);
    auto at = number(time, false, kMaxDigits);
    if (!at) return "a line starts with its time in milliseconds, not " + shown(time);
    event.at = *at;
    std::string_view word = take_word(rest);
    auto kind = kind_of(word);
    if (!kind) return "no event is called " + shown(word);
    event.kind = *kind;

    auto no_more = [&]() -> std::string {
        return rest.empty() ? "" : std::string("nothing may follow '") + word_of(*kind) + "'";
    };
    auto quoted = [&](std::string& into) -> std::string {
        auto text = unescape(rest);
        if (!text) return "a quoted text is not written as the format says";
        into = std::move(*text);
        return "";
    };
    switch (*kind) {
    case Kind::Key:
    case Kind::Exit: {
        auto v = number(rest, false, 3);
        if (!v || *v > 255)
            return std::string("'") + word_of(*kind) + "' takes a number from 0 to 255";
        event.value = *v;
        return "";
    }
    case Kind::Clock: {
        auto v = number(rest, true, 18);
        if (!v) return "'clock' takes a number of seconds";
        event.value = *v;
        return "";
    }
    case Kind::Late: {
        auto v = number(rest, false, kMaxDigits);
        if (!v || *v > event.at) return "'late' takes the deadline it ended after";
        event.value = *v;
        return "";
    }
    case Kind::Unlock:
    case Kind::End:
        return no_more();
    case Kind::Load: {
        std::string_view status = take_word(rest);
        if (status == "missing") {
            event.load = LoadStatus::Missing;
            return no_more();
        }
        if (status == "loaded" || status == "failed") {
            event.load = status == "loaded" ? LoadStatus::Loaded : LoadStatus::Failed;
            return quoted(event.text);
        }
        return "'load' is followed by loaded, missing or failed";
    }
    case Kind::Replace:
    case Kind::Lock: {
        std::string_view result = take_word(rest);
        if (result != "ok" && result != "failed")
            return std::string("'") + word_of(*kind) + "' is followed by ok or failed";
        event.ok = result == "ok";
        if (event.ok && rest.empty()) return "";
        if (*kind == Kind::Lock && event.ok) return no_more();
        return quoted(event.text);
    }
    }
    return "unknown event";
}

// Whether `line` is exactly what event_line() writes for `e`, its newline aside. A line of
// numbers only differs from it only where a number has a leading zero (or is "-0") or a blank
// ends the line, as the reader takes those; a line with a text is compared whole (they are few).
bool written_as_is(std::string_view line, const Event& e) {
    if (e.kind == Kind::Load || e.kind == Kind::Replace || e.kind == Kind::Lock) {
        const std::string written = event_line(e);
        return written.size() == line.size() + 1 && written.compare(0, line.size(), line) == 0;
    }
    auto plain = [](std::string_view n) {
        const bool negative = !n.empty() && n.front() == '-';
        if (negative) n.remove_prefix(1);
        return n.size() == 1 ? !(negative && n.front() == '0') : !n.empty() && n.front() != '0';
    };
    if (line.empty() || line.back() == ' ' || !plain(line.substr(0, line.find(' ')))) return false;
    if (e.kind == Kind::Unlock || e.kind == Kind::End) return true;
    return plain(line.substr(line.rfind(' ') + 1));
}

} // namespace

std::string header_line(std::string_view program_version) {
    return std::string(kMagic) + " " + std::to_string(kFormatVersion) + " " +
           std::string(program_version) + "\n";
}

std::string escape(std::string_view bytes) {
    std::string out;
    append_escaped(out, bytes);
    return out;
}

void append_escaped(std::string& out, std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (b >= 0x20 && b < 0x7F) {
                out.push_back(c);
            } else {
                out += "\\x";
                out.push_back(kHex[b >> 4]);
                out.push_back(kHex[b & 15]);
            }
        }
    }
    out += '"';
}

std::string shown(std::string_view text) {
    if (text.size() <= kShownBytes) return escape(text);
    return escape(text.substr(0, kShownBytes)) + "...";
}

std::optional<std::string> unescape(std::string_view q) {
    if (q.size() < 2 || q.front() != '"' || q.back() != '"') return std::nullopt;
    q = q.substr(1, q.size() - 2);
    std::string out;
    out.reserve(q.size());
    for (std::size_t i = 0; i < q.size(); ++i) {
        char c = q[i];
        auto b = static_cast<unsigned char>(c);
        if (c == '"' || b < 0x20 || b >= 0x7F) return std::nullopt; // only escape() makes these
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (++i >= q.size()) return std::nullopt;
        switch (q[i]) {
        case '\\':
            out.push_back('\\');
            break;
        case '"':
            out.push_back('"');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'x': {
            if (i + 2 >= q.size()) return std::nullopt;
            int hi = hex_value(q[i + 1]), lo = hex_value(q[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return out;
}

std::string event_line(const Event& e) {
    std::string line;
    append_event_line(line, e);
    return line;
}

void append_event_line(std::string& line, const Event& e) {
    append_number(line, e.at);
    line += ' ';
    line += word_of(e.kind);
    switch (e.kind) {
    case Kind::Key:
    case Kind::Late:
    case Kind::Clock:
    case Kind::Exit:
        line += ' ';
        append_number(line, e.value);
        break;
    case Kind::Unlock:
    case Kind::End:
        break;
    case Kind::Load:
        if (e.load == LoadStatus::Missing) {
            line += " missing";
        } else {
            line += e.load == LoadStatus::Loaded ? " loaded " : " failed ";
            append_escaped(line, e.text);
        }
        break;
    case Kind::Replace:
    case Kind::Lock:
        line += e.ok ? " ok" : " failed";
        if (!e.ok || (e.kind == Kind::Replace && !e.text.empty())) {
            line += ' ';
            append_escaped(line, e.text);
        }
        break;
    }
    line += '\n';
}

Parsed parse(std::string_view text) {
    Parsed out;
    if (text.size() > kMaxRecordingBytes) {
        out.error =
            "too large for a recording (over " + std::to_string(kMaxRecordingBytes >> 20) + " MiB)";
        return out;
    }
    Recording rec;
    // Room for the lines at once, as a guess (a key's line is some 10 to 14 bytes), bounded:
    // a file of junk is refused at its first bad line, and must not cost a huge vector first.
    rec.events.reserve(std::min<std::size_t>(text.size() / 10 + 16, 1u << 16));
    int line_no = 0;
    std::size_t pos = 0;
    bool input_ended = false;
    bool as_written = true; // every line so far as this program writes it
    while (pos < text.size()) {
        ++line_no;
        std::size_t nl = text.find('\n', pos);
        bool whole = nl != std::string_view::npos;
        std::string_view line = text.substr(pos, whole ? nl - pos : std::string_view::npos);
        pos = whole ? nl + 1 : text.size();

        if (line_no == 1) {
            std::string_view rest = line;
            std::string_view magic = take_word(rest);
            if (magic != kMagic) {
                out.error = at_line(1, "not a mudlex recording (it starts with no '" +
                                           std::string(kMagic) + "')");
                return out;
            }
            auto format = number(take_word(rest), false, 6);
            std::string_view program = take_word(rest);
            if (!format || *format < 1 || program.empty() || !rest.empty() || !whole) {
                out.error = at_line(1, "the header is '" + std::string(kMagic) +
                                           " FORMAT VERSION', as this program writes it");
                return out;
            }
            rec.format = static_cast<int>(*format);
            rec.program = std::string(program);
            as_written = text.substr(0, pos) == header_line(rec.program);
            if (rec.format > kFormatVersion) {
                out.error = at_line(1, "made by mudlex " + shown(rec.program) + " in format " +
                                           std::to_string(rec.format) +
                                           ", newer than this program reads (" +
                                           std::to_string(kFormatVersion) + ")");
                return out;
            }
            continue;
        }

        // Read in its place at the end of the list, and taken off again where it is refused.
        Event& e = rec.events.emplace_back();
        e.line = line_no;
        std::string wrong = parse_event(line, e);
        if (!whole && !wrong.empty()) {
            // A run killed in the middle of a line leaves it cut: the recording ends before it.
            rec.cut = "line " + std::to_string(line_no) + " is cut short";
            rec.events.pop_back();
            break;
        }
        if (!wrong.empty()) {
            out.error = at_line(line_no, wrong);
            return out;
        }
        if (rec.complete) {
            out.error = at_line(line_no, "nothing may follow the exit line");
            return out;
        }
        if (const std::size_t n = rec.events.size(); n > 1 && e.at < rec.events[n - 2].at) {
            out.error = at_line(line_no, "its time " + std::to_string(e.at) +
                                             " ms is before the line above's (" +
                                             std::to_string(rec.events[n - 2].at) + " ms)");
            return out;
        }
        if (e.kind == Kind::Key && input_ended) {
            out.error = at_line(line_no, "a key after the input ended");
            return out;
        }
        input_ended = input_ended || e.kind == Kind::End;
        rec.complete = e.kind == Kind::Exit;
        as_written = as_written && written_as_is(line, e);
    }
    if (line_no == 0) {
        out.error = at_line(1, "the file is empty, not a mudlex recording");
        return out;
    }
    if (!rec.complete && rec.cut.empty())
        rec.cut = "it ends at line " + std::to_string(line_no) + " without the run's exit line";
    rec.as_written = as_written && rec.complete && text.back() == '\n';
    out.recording = std::move(rec);
    return out;
}

} // namespace replay
