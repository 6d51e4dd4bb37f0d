// The share link's text: a recording's events as short tokens (a move in three characters), and
// back; and the links made before them, whose times were steps on lines of their own.
#include "replay/link.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace replay {

namespace {

constexpr std::string_view kLinkMagic = "mudlex-link";
constexpr int kLinkVersion = 1;
// The digits of a token's numbers: base 32, so that a step of up to 1,023 ms is two of them.
constexpr std::string_view kDigits = "0123456789abcdefghijklmnopqrstuv";
constexpr std::int64_t kStepSpan = 32 * 32; // what two digits hold
// The arrows a move may be: the scan code that follows the key 0 and the token's letter.
constexpr std::array<std::pair<std::uint8_t, char>, 4> kArrows = {
    {{72, 'U'}, {80, 'D'}, {75, 'L'}, {77, 'R'}}};

bool starts_as_tokens(std::string_view text) {
    return text.size() > kLinkMagic.size() && text.substr(0, kLinkMagic.size()) == kLinkMagic &&
           text[kLinkMagic.size()] == ' ';
}

int digit_value(char c) {
    std::size_t at = kDigits.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// A number in base 32 as long as it needs to be, ended by '.'.
void put_number(std::string& out, std::int64_t v) {
    char buf[16];
    int n = 0;
    do {
        buf[n++] = kDigits[static_cast<std::size_t>(v % 32)];
        v /= 32;
    } while (v > 0);
    while (n > 0) out += buf[--n];
    out += '.';
}

// A step of `step` ms before the event: the multiples of kStepSpan in a 'Z' token before it
// (rare: a player who waits a second or more), the rest in the event's own two digits.
void put_step(std::string& out, char letter, std::int64_t step) {
    if (step >= kStepSpan) {
        out += 'Z';
        put_number(out, step / kStepSpan);
    }
    if (letter != '\0') out += letter;
    std::int64_t low = step % kStepSpan;
    out += kDigits[static_cast<std::size_t>(low / 32)];
    out += kDigits[static_cast<std::size_t>(low % 32)];
}

std::string too_late(int line) {
    return "line " + std::to_string(line) + ": the time steps add up past " +
           std::to_string(kMaxTimeMs) + " ms, later than any recording's time";
}

// Reads the tokens after the header back into the recording's lines.
class TokenReader {
  public:
    explicit TokenReader(std::string_view text) : text_(text) {}

    // The lines of the recording, or nothing with why in `why`.
    std::optional<std::string> read(std::string& why) {
        if (!header(why)) return std::nullopt;
        while (pos_ < text_.size()) {
            if (!token(why)) return std::nullopt;
            if (out_.size() > kMaxRecordingBytes) {
                why = "too large for a recording (over " +
                      std::to_string(kMaxRecordingBytes >> 20) + " MiB)";
                return std::nullopt;
            }
        }
        if (extra_ != 0) {
            why = at_line("the link ends in the middle of an event");
            return std::nullopt;
        }
        return std::move(out_);
    }

  private:
    std::string at_line(const std::string& what) const {
        return "line " + std::to_string(line_) + ": " + what;
    }
    std::string unexpected(std::string_view what) const {
        if (pos_ >= text_.size()) return at_line("the link ends in the middle of an event");
        return at_line("the link holds " + shown(text_.substr(pos_, 1)) + " where " +
                       std::string(what) + " belongs");
    }

    // "mudlex-link 1", then the recording's header line as it stands.
    bool header(std::string& why) {
        std::size_t nl = text_.find('\n');
        std::string_view first = text_.substr(0, nl);
        std::string_view version = first.substr(std::min(first.size(), kLinkMagic.size() + 1));
        if (version != std::to_string(kLinkVersion)) {
            why = "line 1: a link of the kind " + shown(version) +
                  ", which this program does not read (it reads " + std::string(kLinkMagic) + " " +
                  std::to_string(kLinkVersion) + ")";
            return false;
        }
        pos_ = nl == std::string_view::npos ? text_.size() : nl + 1;
        std::size_t end = text_.find('\n', pos_);
        if (end == std::string_view::npos) {
            // No events: the header alone, cut or whole, for the reader to judge.
            out_ = std::string(text_.substr(pos_));
            pos_ = text_.size();
            return true;
        }
        out_ = std::string(text_.substr(pos_, end + 1 - pos_));
        pos_ = end + 1;
        line_ = 2;
        return true;
    }

    // Two digits of a step: the event's time, checked against the latest a line may hold.
    bool step(std::string& why) {
        int hi = pos_ < text_.size() ? digit_value(text_[pos_]) : -1;
        int lo = hi >= 0 && pos_ + 1 < text_.size() ? digit_value(text_[pos_ + 1]) : -1;
        if (hi < 0 || lo < 0) {
            if (hi >= 0) ++pos_;
            why = unexpected("a digit of a time");
            return false;
        }
        pos_ += 2;
        std::int64_t step = extra_ * kStepSpan + hi * 32 + lo; // extra_ <= kMaxTimeMs / kStepSpan
        extra_ = 0;
        if (step > kMaxTimeMs - at_) {
            why = too_late(line_);
            return false;
        }
        at_ += step;
        return true;
    }

    // A base-32 number ended by '.', at most `max`.
    std::optional<std::int64_t> number(std::int64_t max, const std::string& too_big,
                                       std::string& why) {
        std::int64_t v = 0;
        std::size_t start = pos_;
        for (; pos_ < text_.size() && text_[pos_] != '.'; ++pos_) {
            int d = digit_value(text_[pos_]);
            if (d < 0) {
                why = unexpected("a digit");
                return std::nullopt;
            }
            v = v * 32 + d;
            if (v > max) {
                why = too_big;
                return std::nullopt;
            }
        }
        if (pos_ == start || pos_ >= text_.size()) {
            why = unexpected("a digit");
            return std::nullopt;
        }
        ++pos_;
        return v;
    }

    void line(std::string_view rest) {
        out_ += std::to_string(at_);
        out_ += ' ';
        out_ += rest;
        out_ += '\n';
        ++line_;
    }
    void key(int value) { line("key " + std::to_string(value)); }

    bool token(std::string& why) {
        char c = text_[pos_];
        if (digit_value(c) >= 0) { // the arrow before, again
            if (arrow_ < 0) {
                why = at_line("a move repeats the arrow before it, and none came before");
                return false;
            }
            if (!step(why)) return false;
            key(0);
            key(arrow_);
            return true;
        }
        ++pos_;
        for (auto [scan, letter] : kArrows) {
            if (c != letter) continue;
            if (!step(why)) return false;
            arrow_ = scan;
            key(0);
            key(arrow_);
            return true;
        }
        switch (c) {
        case 'K': {
            if (!step(why)) return false;
            int hi = pos_ < text_.size() ? digit_value(text_[pos_]) : -1;
            int lo = hi >= 0 && pos_ + 1 < text_.size() ? digit_value(text_[pos_ + 1]) : -1;
            if (hi < 0 || lo < 0 || hi * 32 + lo > 255) {
                if (hi >= 0 && lo < 0) ++pos_;
                why = hi >= 0 && lo >= 0 ? at_line("a key is a byte, 0 to 255")
                                         : unexpected("a digit of a key");
                return false;
            }
            pos_ += 2;
            key(hi * 32 + lo);
            return true;
        }
        case 'Z': {
            // Each 'Z' stands alone before its event: two in a row could add past the check.
            if (extra_ != 0) {
                --pos_;
                why = unexpected("an event");
                return false;
            }
            auto n = number(kMaxTimeMs / kStepSpan, too_late(line_), why);
            if (!n) return false;
            if (*n == 0) {
                why = at_line("a wait of no time, which no link holds");
                return false;
            }
            extra_ = *n;
            return true;
        }
        case 'T': {
            if (!step(why)) return false;
            auto over = number(at_, at_line("'late' takes the deadline it ended after"), why);
            if (!over) return false;
            line("late " + std::to_string(at_ - *over));
            return true;
        }
        case 'E': {
            if (!step(why)) return false;
            std::size_t nl = text_.find('\n', pos_);
            if (nl == std::string_view::npos) {
                why = at_line("the link ends in the middle of an event");
                return false;
            }
            line(text_.substr(pos_, nl - pos_));
            pos_ = nl + 1;
            return true;
        }
        case 'C': // the last line, cut in the middle: as it stands, for parse() to say so
            if (extra_ != 0 || text_.find('\n', pos_) != std::string_view::npos) {
                --pos_;
                why = unexpected("an event");
                return false;
            }
            out_ += text_.substr(pos_);
            pos_ = text_.size();
            return true;
        default:
            --pos_;
            why = unexpected("an event");
            return false;
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::string out_;
    int line_ = 1;           // of the recording, the one the next token makes
    std::int64_t at_ = 0;    // the time of the line before, never past kMaxTimeMs
    std::int64_t extra_ = 0; // a 'Z' before the next event: so many kStepSpan more
    int arrow_ = -1;         // the scan code of the last move, for a move that repeats it
};

// The link's tokens of a recording that parse() reads; nothing when it does not read, or when a
// time on a line is not written as the tokens write it back (with leading zeros).
std::optional<std::string> tokens_of(std::string_view recording) {
    // A last line without its newline (a killed run's, cut in the middle) goes as it stands.
    std::size_t whole = recording.rfind('\n');
    if (whole == std::string_view::npos) return std::nullopt;
    std::string_view body = recording.substr(0, whole + 1), cut = recording.substr(whole + 1);
    Parsed p = parse(body);
    if (!p.recording) return std::nullopt;
    std::vector<std::string_view> lines; // of `body`, each with its newline
    for (std::size_t pos = 0; pos < body.size();) {
        std::size_t nl = body.find('\n', pos);
        lines.push_back(body.substr(pos, nl + 1 - pos));
        pos = nl + 1;
    }
    const std::vector<Event>& events = p.recording->events;
    // Whether an event's line is the one event_line() writes, so that a token gives it back.
    auto as_written = [&](const Event& e) {
        return event_line(e) == lines[static_cast<std::size_t>(e.line - 1)];
    };

    std::string out = std::string(kLinkMagic) + " " + std::to_string(kLinkVersion) + "\n";
    out += lines[0];
    std::int64_t before = 0;
    int arrow = -1;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const Event& e = events[i];
        std::int64_t step = e.at - before;
        before = e.at;
        if (e.kind == Kind::Key && e.value == 0 && i + 1 < events.size() &&
            events[i + 1].kind == Kind::Key && events[i + 1].at == e.at && as_written(e) &&
            as_written(events[i + 1])) {
            auto arrow_of = [&](const std::pair<std::uint8_t, char>& a) {
                return a.first == events[i + 1].value;
            };
            auto found = std::find_if(kArrows.begin(), kArrows.end(), arrow_of);
            if (found != kArrows.end()) {
                put_step(out, found->first == arrow ? '\0' : found->second, step);
                arrow = found->first;
                ++i;
                continue;
            }
        }
        if (e.kind == Kind::Key && as_written(e)) {
            put_step(out, 'K', step);
            out += kDigits[static_cast<std::size_t>(e.value / 32)];
            out += kDigits[static_cast<std::size_t>(e.value % 32)];
        } else if (e.kind == Kind::Late && as_written(e)) {
            put_step(out, 'T', step);
            put_number(out, e.at - e.value);
        } else {
            // Any other line as it stands after its time (`replace ok ""` too).
            std::string_view line = lines[static_cast<std::size_t>(e.line - 1)];
            std::string time = std::to_string(e.at) + " ";
            if (line.substr(0, time.size()) != time) return std::nullopt;
            put_step(out, 'E', step);
            out += line.substr(time.size());
        }
    }
    if (!cut.empty()) {
        out += 'C';
        out += cut;
    }
    return out;
}

// The leading decimal number of `line`, and where it ends; nothing when there is none.
std::optional<std::int64_t> leading_time(std::string_view line, std::size_t& end) {
    end = 0;
    std::int64_t v = 0;
    while (end < line.size() && line[end] >= '0' && line[end] <= '9' && end < 16)
        v = v * 10 + (line[end++] - '0');
    if (end == 0 || (end < line.size() && line[end] != ' ')) return std::nullopt;
    return v;
}

// Calls `each` with every line of `text`, its newline apart; the header first.
template <class Each> void lines(std::string_view text, Each each) {
    std::size_t pos = 0;
    bool header = true;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        bool whole = nl != std::string_view::npos;
        std::string_view line = text.substr(pos, whole ? nl - pos : std::string_view::npos);
        pos = whole ? nl + 1 : text.size();
        if (!each(line, whole, header)) return;
        header = false;
    }
}

// The link's text of the links made before the tokens: the recording's lines, each time given
// as the step from the line before. Every text has one, whatever it holds.
std::string steps_of(std::string_view recording) {
    std::string out;
    std::int64_t before = 0;
    lines(recording, [&](std::string_view line, bool whole, bool header) {
        std::size_t end = 0;
        auto at = header ? std::nullopt : leading_time(line, end);
        if (at && *at >= before) {
            out += std::to_string(*at - before);
            out += line.substr(end);
            before = *at;
        } else {
            out += line;
        }
        if (whole) out += '\n';
        return true;
    });
    return out;
}

// A text of steps back into the recording's.
std::optional<std::string> from_steps(std::string_view link, std::string& error) {
    std::string out, why;
    std::int64_t at = 0; // never past kMaxTimeMs: the sum below cannot overflow
    int line_no = 0;
    lines(link, [&](std::string_view line, bool whole, bool header) {
        ++line_no;
        std::size_t end = 0;
        if (!header) {
            auto step = leading_time(line, end);
            if (!step && whole) {
                why = "line " + std::to_string(line_no) +
                      ": a line starts with its time in milliseconds, not " +
                      shown(line.substr(0, line.find(' ')));
                return false;
            }
            // A last line cut short is no event, whatever its digits say: it stays as it is
            // when its step would pass any clock, as the recording's reader leaves it.
            if (step && !whole && *step > kMaxTimeMs - at) step.reset();
            if (step) {
                // A step is at most 16 digits; the steps of a hostile link may still add up
                // past any clock (and past what an int64 holds).
                if (*step > kMaxTimeMs - at) {
                    why = "line " + std::to_string(line_no) + ": the time steps add up past " +
                          std::to_string(kMaxTimeMs) + " ms, later than any recording's time";
                    return false;
                }
                at += *step;
                out += std::to_string(at);
                out += line.substr(end);
            } else {
                out += line; // a last line cut short stays cut, for the reader to say so
            }
        } else {
            out += line;
        }
        if (whole) out += '\n';
        return true;
    });
    if (!why.empty()) {
        error = std::move(why);
        return std::nullopt;
    }
    return out;
}

} // namespace

std::string to_link_text(std::string_view recording) {
    // A text that starts as a link's text is no recording (parse() refuses its first line):
    // its link is its first line after a blank, which reads as none either, with the same
    // words, rather than as the link it looks like.
    if (starts_as_tokens(recording)) {
        // Appended: GCC 12 warns falsely (-Wrestrict) on a literal plus a string at -O3.
        std::string text(1, ' ');
        text.append(recording.substr(0, recording.find('\n')));
        return text;
    }
    // The tokens hold every event, but not every way a line may be written (a cut last line, a
    // note of no words): what they do not give back byte for byte goes as steps.
    if (auto tokens = tokens_of(recording)) {
        std::string why;
        auto back = TokenReader(*tokens).read(why);
        if (back && *back == recording) return std::move(*tokens);
    }
    return steps_of(recording);
}

std::optional<std::string> from_link_text(std::string_view link, std::string* error) {
    std::string why;
    std::optional<std::string> text;
    if (starts_as_tokens(link))
        text = TokenReader(link).read(why);
    else
        text = from_steps(link, why);
    if (!text && error != nullptr) *error = std::move(why);
    return text;
}

Parsed read_link(std::string_view link) {
    std::string why;
    auto text = from_link_text(link, &why);
    if (!text) {
        Parsed refused;
        refused.error = std::move(why);
        return refused;
    }
    return parse(*text);
}

} // namespace replay
