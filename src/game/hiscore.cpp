// Reading, ranking and atomically storing the high-score table.
#include "game/hiscore.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::string with_newline(std::string s) {
    if (s.empty() || s.back() != '\n') s.push_back('\n');
    return s;
}

std::string errno_text(int err) {
    return std::strerror(err);
}

bool read_all(int fd, std::string& out) {
    char buf[4096];
    for (;;) {
        ssize_t got = ::read(fd, buf, sizeof buf);
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        out.append(buf, static_cast<std::size_t>(got));
    }
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

// A symbolic link is followed, so that the table is replaced where it really lives.
std::filesystem::path resolve(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_symlink(path, ec)) {
        auto target = std::filesystem::canonical(path, ec);
        if (!ec) return target;
    }
    return path;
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
        // A name read from a split line has no newline of its own; giving it one keeps every
        // place on its own lines in the file.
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

LoadResult load_table(const std::filesystem::path& given) {
    LoadResult r;
    const std::filesystem::path path = resolve(given);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        std::string err = replace_file(path, default_file_bytes());
        r.table = parse_table(default_file_bytes());
        if (!err.empty()) {
            r.error = "could not create " + given.string() + ": " + err;
            return r;
        }
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) {
        r.error = "could not read " + given.string() + ": " + errno_text(errno);
        r.table = parse_table(default_file_bytes());
        return r;
    }
    std::string bytes;
    bool ok = read_all(fd, bytes);
    int err = errno;
    ::close(fd);
    if (!ok) {
        r.error = "could not read " + given.string() + ": " + errno_text(err);
        r.table = parse_table(default_file_bytes());
        return r;
    }
    r.table = parse_table(bytes);
    r.readable = true;
    return r;
}

std::string replace_file(const std::filesystem::path& given, std::string_view bytes) {
    const std::filesystem::path path = resolve(given);
    // A file the user made read-only stays as it is, although a rename could replace it.
    if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0)
        return errno_text(errno);
    struct stat old {};
    bool had_old = ::stat(path.c_str(), &old) == 0;
    if (had_old && S_ISDIR(old.st_mode)) return errno_text(EISDIR);

    std::filesystem::path dir = path.parent_path();
    std::string tmpl = (dir.empty() ? std::string(".") : dir.string()) + "/.mudlex.dat.XXXXXX";
    std::string name = tmpl;
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return errno_text(errno);

    mode_t mode = 0;
    if (had_old) {
        mode = old.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    bool ok = ::fchmod(fd, mode) == 0 && write_all(fd, bytes) && ::fsync(fd) == 0;
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(name.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(name.c_str());
        return errno_text(err);
    }
    // Make the rename itself durable.
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

} // namespace game
