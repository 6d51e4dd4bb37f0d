// The hall's answers read with a small, bounded JSON reader of its own (the game carries no
// JSON library), and the requests that ask for them.
#include "net/hall_client.h"

#include <cctype>

#include <cmath>
#include <map>
#include <memory>
#include <optional>

#include "net/http.h"

namespace net {

// ---- a bounded JSON reader -----------------------------------------------------------------

namespace {

// One JSON value; `kind` says which other member counts. A bool is kept in `number` as 1 or 0.
struct Value {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    double number = 0;
    std::string text;
    std::vector<Value> items;
    std::map<std::string, Value> fields;

    // Gives null for a missing key and also for a value that is no object, so a field can be
    // looked up before the kind is checked. The pointer leads into this value and dies with it.
    const Value* get(const std::string& key) const {
        auto it = fields.find(key);
        return kind == Object && it != fields.end() ? &it->second : nullptr;
    }
};

// value() calls itself for each nested level, so this bounds the stack a nested answer can use.
// The outermost value has depth 0; one at depth 17 is refused.
constexpr int kMaxDepth = 16;

// The lead byte carries the top bits, each byte after it six more: 0x1F600 takes the last branch
// and gives F0 9F 98 80. Surrogates must be dealt with by the caller, since nothing here stops
// them.
void put_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Recursive descent over one text, with `i_` as the position all methods share. A failure leaves
// `i_` where it stopped and passes nullopt up to document(), so one Reader reads one document.
class Reader {
  public:
    explicit Reader(std::string_view s) : s_(s) {}

    std::optional<Value> document() {
        auto v = value(0);
        blanks();
        // Anything but blanks after the value spoils the document: "{} x" is refused.
        if (!v || i_ != s_.size()) return std::nullopt;
        return v;
    }

  private:
    void blanks() {
        while (i_ < s_.size() &&
               (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
            ++i_;
    }
    // Moves on only when the whole word matches, so after a failed try the next alternative starts
    // at the same place.
    bool literal(std::string_view word) {
        if (s_.substr(i_, word.size()) != word) return false;
        i_ += word.size();
        return true;
    }
    std::optional<unsigned> hex4() {
        if (i_ + 4 > s_.size()) return std::nullopt;
        unsigned v = 0;
        for (int k = 0; k < 4; ++k) {
            char ch = s_[i_++];
            v <<= 4;
            if (ch >= '0' && ch <= '9')
                v |= static_cast<unsigned>(ch - '0');
            else if (ch >= 'a' && ch <= 'f')
                v |= static_cast<unsigned>(ch - 'a' + 10);
            else if (ch >= 'A' && ch <= 'F')
                v |= static_cast<unsigned>(ch - 'A' + 10);
            else
                return std::nullopt;
        }
        return v;
    }
    std::optional<std::string> string() {
        if (i_ >= s_.size() || s_[i_] != '"') return std::nullopt;
        ++i_;
        std::string out;
        while (i_ < s_.size()) {
            const char ch = s_[i_++];
            if (ch == '"') return out;
            // JSON wants control characters escaped, so a raw newline fails. Bytes from 0x80 up
            // pass without a check that they form UTF-8.
            if (static_cast<unsigned char>(ch) < 0x20) return std::nullopt;
            if (ch != '\\') {
                out += ch;
                continue;
            }
            if (i_ >= s_.size()) return std::nullopt;
            switch (const char e = s_[i_++]) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                auto hi = hex4();
                if (!hi) return std::nullopt;
                char32_t cp = *hi;
                // A code point above 0xFFFF comes as two escapes, high half first: D83D and DE00
                // give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A half without its partner is
                // refused.
                if (cp >= 0xD800 && cp < 0xDC00) {
                    std::optional<unsigned> lo;
                    if (literal("\\u")) lo = hex4();
                    if (!lo || *lo < 0xDC00 || *lo > 0xDFFF) return std::nullopt;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (*lo - 0xDC00);
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    return std::nullopt;
                }
                put_utf8(out, cp);
                break;
            }
            default:
                return std::nullopt;
            }
        }
        return std::nullopt;
    }
    // Reads one value and leaves the position just behind it. The first character picks the
    // branch; whatever is no object, array, string or word falls through to the number, whose
    // digit check refuses stray characters.
    std::optional<Value> value(int depth) {
        if (depth > kMaxDepth) return std::nullopt;
        blanks();
        if (i_ >= s_.size()) return std::nullopt;
        Value v;
        const char ch = s_[i_];
        if (ch == '{' || ch == '[') {
            const bool object = ch == '{';
            v.kind = object ? Value::Object : Value::Array;
            ++i_;
            blanks();
            // The empty case needs its own exit because the loop demands an item at the start and
            // after each comma: "[]" passes, "[1,]" fails.
            if (i_ < s_.size() && s_[i_] == (object ? '}' : ']')) {
                ++i_;
                return v;
            }
            for (;;) {
                blanks();
                std::string key;
                if (object) {
                    auto k = string();
                    blanks();
                    if (!k || !literal(":")) return std::nullopt;
                    key = std::move(*k);
                }
                auto item = value(depth + 1);
                if (!item) return std::nullopt;
                // A key given twice keeps its last value.
                if (object)
                    v.fields[key] = std::move(*item);
                else
                    v.items.push_back(std::move(*item));
                blanks();
                if (literal(",")) continue;
                if (literal(object ? "}" : "]")) return v;
                return std::nullopt;
            }
        }
        if (ch == '"') {
            auto t = string();
            if (!t) return std::nullopt;
            v.kind = Value::String;
            v.text = std::move(*t);
            return v;
        }
        if (literal("true") || literal("false")) {
            v.kind = Value::Bool;
            // Both words end in 'e'; the letter before it, 'u' or 's', tells them apart.
            v.number = s_[i_ - 1] == 'e' && s_[i_ - 2] == 'u';
            return v;
        }
        if (literal("null")) return v;
        // A number: JSON's grammar, read by strtod once it is known to fit it.
        const std::size_t start = i_;
        if (i_ < s_.size() && s_[i_] == '-') ++i_;
        auto digits = [&] {
            const std::size_t from = i_;
            while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
            return i_ > from;
        };
        // No leading zeros: "0" alone, or a digit from 1 on and any after it.
        const std::size_t first = i_;
        if (!digits() || (s_[first] == '0' && i_ - first > 1)) return std::nullopt;
        if (i_ < s_.size() && s_[i_] == '.') {
            ++i_;
            if (!digits()) return std::nullopt;
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            ++i_;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
            if (!digits()) return std::nullopt;
        }
        if (i_ - start > 40) return std::nullopt;
        v.kind = Value::Number;
        // strtod needs a terminating null, which the view does not promise, hence the copy. An
        // exponent too large, as in 1e999, gives infinity, which whole() refuses by its range.
        v.number = std::strtod(std::string(s_.substr(start, i_ - start)).c_str(), nullptr);
        return v;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

// A whole number field of an entry, within what the hall can hold.
bool whole(const Value& entry, const char* key, std::int64_t& out, bool required = true) {
    const Value* v = entry.get(key);
    if (v == nullptr) return !required;
    // In range (not NaN), then whole: the conversion keeps a whole number as it is. (No floor():
    // the game links no maths library.)
    if (v->kind != Value::Number || !(std::fabs(v->number) <= 9.0e15)) return false;
    // The bound above lies below 2^53 (about 9.007e15), up to which a double holds whole numbers
    // exactly, and well within 64 bits, so the cast is defined. 3.5 becomes 3, compares unequal
    // and fails.
    const auto n = static_cast<std::int64_t>(v->number);
    if (static_cast<double>(n) != v->number) return false;
    out = n;
    return true;
}

std::string date_text(std::string_view s) {
    // Dropping all other bytes keeps blanks and escape characters out of the text; reading at most
    // 32 bytes bounds its length.
    std::string out;
    for (char ch : s.substr(0, 32))
        if ((ch >= '0' && ch <= '9') || ch == '-' || ch == ':' || ch == 'T' || ch == 'Z') out += ch;
    return out;
}

} // namespace

std::string printable(std::string_view text, std::size_t max) {
    std::string out;
    for (std::size_t k = 0; k < text.size() && out.size() < max; ++k) {
        const auto ch = static_cast<unsigned char>(text[k]);
        if (ch >= 0x80) {
            // One '?' for a whole UTF-8 sequence.
            while (k + 1 < text.size() && (static_cast<unsigned char>(text[k + 1]) & 0xC0) == 0x80)
                ++k;
            out += '?';
        } else {
            out += ch >= 32 && ch < 127 ? static_cast<char>(ch) : '?';
        }
    }
    return out;
}

bool parse_entries(std::string_view json, std::vector<HallEntry>& out, std::string& error) {
    // The list is all or nothing: emptied here and again when an entry fails, so a false return
    // leaves no part of it.
    out.clear();
    auto doc = Reader(json).document();
    if (!doc) {
        error = "its answer is not JSON";
        return false;
    }
    const Value* list = doc->get("entries");
    if (list == nullptr || list->kind != Value::Array) {
        error = "its answer holds no entries";
        return false;
    }
    for (const Value& e : list->items) {
        HallEntry h;
        // These lookups may come before the kind check because get() gives null for an entry that
        // is no object.
        const Value* name = e.get("name");
        const Value* seconds = e.get("seconds");
        const Value* date = e.get("date");
        // `seconds` and `date` may be absent, but with a wrong type, null included, they spoil the
        // entry; the other fields must be there. Places count from 1.
        if (e.kind != Value::Object || !whole(e, "id", h.id) || !whole(e, "place", h.place) ||
            !whole(e, "score", h.score) || !whole(e, "moves", h.moves) || name == nullptr ||
            name->kind != Value::String || (seconds && seconds->kind != Value::Number) ||
            (date && date->kind != Value::String) || h.place < 1) {
            error = "its answer holds an entry that is not one";
            out.clear();
            return false;
        }
        h.name = name->text;
        h.seconds = seconds ? seconds->number : 0;
        h.date = date ? date_text(date->text) : "";
        out.push_back(std::move(h));
    }
    return true;
}

// ---- the requests --------------------------------------------------------------------------

bool web_address(std::string_view url) {
    std::string_view rest;
    if (url.substr(0, 7) == "http://")
        rest = url.substr(7);
    else if (url.substr(0, 8) == "https://")
        rest = url.substr(8);
    else
        return false;
    // A slash straight after the scheme would mean an empty host. The scheme itself is matched in
    // lower case only.
    return !rest.empty() && rest.front() != '/' &&
           rest.find_first_of(" \t\r\n") == std::string_view::npos;
}

std::string hall_base(std::string_view url) {
    // The API's path is appended to the base, so a query or fragment would swallow it. Stripping
    // slashes cannot reach those of the scheme, as web_address() has made sure that a host follows
    // them.
    if (!web_address(url) || url.find_first_of("?#") != std::string_view::npos) return "";
    while (!url.empty() && url.back() == '/') url.remove_suffix(1);
    return std::string(url);
}

namespace {

// The answer of a hall's API: the entries, or why there are none.
HallAnswer entries_of(const Response& r) {
    HallAnswer a;
    if (!r.error.empty()) {
        a.error = printable(r.error);
        return a;
    }
    std::string why;
    if (r.status >= 200 && r.status < 300) {
        if (!parse_entries(r.body, a.entries, why)) a.error = why;
        return a;
    }
    // A refusal says why in {"error": "..."}; anything else is shown by its status alone.
    std::string reason;
    // A refusal's body need not be JSON; then the reader fails and `reason` stays empty. `doc`
    // lives until the end of the if, so the pointers from get() hold that long.
    if (auto doc = Reader(r.body).document();
        doc && doc->get("error") && doc->get("error")->kind == Value::String)
        reason = ": " + printable(doc->get("error")->text);
    a.error = "it answered " + std::to_string(r.status) + reason;
    return a;
}

} // namespace

HallAnswer submit_run(const std::string& base, std::string_view recording, std::string_view name) {
    std::string url = base + "/api/runs";
    if (!name.empty()) {
        // Percent-encoded, every byte but the unreserved ones.
        url += "?name=";
        static const char* hex = "0123456789ABCDEF";
        // Unsigned, so that c >> 4 stays within 0 to 15 for bytes from 0x80 up. The bytes C3 AB
        // become %C3%AB.
        for (unsigned char c : name) {
            if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
                url += static_cast<char>(c);
            } else {
                url += '%';
                url += hex[c >> 4];
                url += hex[c & 15];
            }
        }
    }
    return entries_of(request(url, true, recording, kMaxAnswerBytes));
}

HallAnswer top(const std::string& base, int n) {
    return entries_of(
        request(base + "/api/top?n=" + std::to_string(n), false, "", kMaxAnswerBytes));
}

bool fetch_recording(const std::string& url, std::string& text, std::string& error) {
    Response r = request(url, false, "", kMaxRecordingBytes);
    // Only 200 counts here, while entries_of() takes any 2xx. Turning a wrong status into an error
    // sends both failures through the branch below, which leaves `text` untouched.
    if (r.error.empty() && r.status != 200) r.error = "it answered " + std::to_string(r.status);
    if (!r.error.empty()) {
        error = printable(url) + ": " + printable(r.error);
        return false;
    }
    text = std::move(r.body);
    return true;
}

} // namespace net
