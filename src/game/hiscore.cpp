// Reading, ranking and the stored bytes of the high-score table.
#include "game/hiscore.h"

namespace game {

namespace {

// A reader of DOS text: CR LF reads as one newline and a Ctrl-Z ends the text.
class TextReader {
  public:
    explicit TextReader(std::string_view bytes) : bytes_(bytes.substr(0, bytes.find('\x1a'))) {}

    // fgets: up to `limit` characters or through the first newline.
    std::string line(std::size_t limit) {
        std::string out;
        while (out.size() < limit && pos_ < bytes_.size()) {
            char c = bytes_[pos_];
            if (c == '\r' && pos_ + 1 < bytes_.size() && bytes_[pos_ + 1] == '\n') {
                ++pos_;
                continue;
            }
            out.push_back(c);
            ++pos_;
            if (c == '\n') break;
        }
        return out;
    }

  private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

// A name line as it is stored. A name read from a split line has no newline of its own; it gets
// one, cut short first where the newline would not fit the reader's limit, since a longer line
// would split again when read back and push every later line out of its place.
std::string with_newline(std::string s) {
    if (!s.empty() && s.back() == '\n') return s;
    if (s.size() >= kNameLimit) s.resize(kNameLimit - 1);
    s.push_back('\n');
    return s;
}

} // namespace

std::string default_file_bytes() {
    return "Donald duck\r\n300\r\nMicky mouse\r\n200\r\nGoofy\r\n100\r\n";
}

std::int16_t score_value(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::uint32_t v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        v = v * 10u + static_cast<std::uint32_t>(text[i++] - '0');
    if (negative) v = 0u - v;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFFu));
}

Table parse_table(std::string_view bytes) {
    Table t;
    TextReader reader(bytes);
    for (int place = 1; place <= 3; ++place) {
        t.field[place].hiname = reader.line(kNameLimit);
        t.field[place].hiscore = reader.line(kScoreLimit);
    }
    for (int place = 1; place <= 3; ++place) {
        t.hiscore[place] = score_value(t.field[place].hiscore);
        t.hiname[place] = t.field[place].hiname;
    }
    return t;
}

int insert_score(Table& t, std::int16_t score, std::string_view name) {
    // The first place the score beats takes it; the places below move down one and the third
    // drops out. Strictly greater, so an equal older score keeps its place.
    for (std::size_t place = 1; place <= 3; ++place) {
        if (score <= t.hiscore[place]) continue;
        for (std::size_t below = 3; below > place; --below) {
            t.hiscore[below] = t.hiscore[below - 1];
            t.hiname[below] = t.hiname[below - 1];
        }
        t.hiscore[place] = score;
        t.hiname[place] = std::string(name);
        return static_cast<int>(place);
    }
    return 0;
}

std::string store_bytes(Table& t) {
    std::string text;
    for (int place = 1; place <= 3; ++place) {
        t.field[place].hiscore = std::to_string(t.hiscore[place]) + "\n";
        t.field[place].hiname = with_newline(t.hiname[place]);
        text += t.field[place].hiname + t.field[place].hiscore;
    }
    text += t.field[3].hiname; // the seventh line repeats the third name
    std::string bytes;
    for (char c : text) {
        if (c == '\n') bytes.push_back('\r');
        bytes.push_back(c);
    }
    return bytes;
}

LoadResult load_table(Store& store) {
    LoadResult r;
    Store::Load got = store.load(kReadLimit);
    if (got.status == Store::Status::Missing) {
        // Only a missing table is created, and only if it is still missing under the lock.
        StoreLock lock(store);
        if (!lock.error().empty()) {
            r.table = parse_table(default_file_bytes());
            r.error = "could not create " + store.name() + ": " + lock.error();
            return r;
        }
        got = store.load(kReadLimit);
        if (got.status == Store::Status::Missing) {
            r.table = parse_table(default_file_bytes());
            if (std::string err = store.replace(default_file_bytes()).error; !err.empty()) {
                r.error = "could not create " + store.name() + ": " + err;
            } else {
                r.writable = true;
            }
            return r;
        }
    }
    switch (got.status) {
    case Store::Status::Loaded:
        r.table = parse_table(got.bytes);
        r.writable = true;
        break;
    case Store::Status::Missing: // handled above
    case Store::Status::Failed:
        r.table = parse_table(default_file_bytes());
        r.error = "could not read " + store.name() + ": " + got.error;
        break;
    }
    return r;
}

StoreResult store_score(Store& store, const Table& seen, std::int16_t score,
                        std::string_view name) {
    StoreResult r;
    r.table = seen;
    const std::string not_saved = "could not save the high scores to " + store.name();
    StoreLock lock(store);
    if (!lock.error().empty()) {
        // Nothing was stored: the screen shows the table as it stands, without the new name.
        if (Store::Load now = store.load(kReadLimit); now.status == Store::Status::Loaded)
            r.table = parse_table(now.bytes);
        store_bytes(r.table);
        r.error = not_saved + ": " + lock.error();
        return r;
    }
    Store::Load now = store.load(kReadLimit);
    switch (now.status) {
    case Store::Status::Loaded:
        r.table = parse_table(now.bytes);
        break;
    case Store::Status::Missing: // removed meanwhile: the score goes into the defaults
        r.table = parse_table(default_file_bytes());
        break;
    case Store::Status::Failed: // something unreadable came in its place: not written over
        insert_score(r.table, score, name);
        store_bytes(r.table);
        r.error = not_saved + " (could not read " + store.name() + ": " + now.error + ")";
        return r;
    }
    r.place = insert_score(r.table, score, name);
    if (r.place == 0) {
        r.note = "the score " + std::to_string(score) + " no longer entered " + store.name() +
                 ": other games stored scores at least as high meanwhile";
        return r;
    }
    Store::Replaced done = store.replace(store_bytes(r.table));
    if (!done.error.empty()) {
        r.error = not_saved + ": " + done.error;
        r.place = 0;
    }
    r.note = done.note;
    return r;
}

} // namespace game
