// The verifier: the body read as a recording (or a share link), replayed headless through the
// game on the recording's own clock, and the games that ended taken from the game's state as
// each one reaches its end.
#include "hall/verify.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>

#include "dos/console.h"
#include "game/game.h"
#include "replay/link.h"
#include "replay/player.h"
#include "replay/recording.h"

namespace hall {

namespace {

// ---- the body -------------------------------------------------------------------------------

// base64url without padding (the share link's alphabet); nothing on any other character.
std::optional<std::string> base64url_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        int v = -1;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '-')
            v = 62;
        else if (c == '_')
            v = 63;
        if (v < 0) return std::nullopt;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

// Raw deflate (RFC 1951) inflated, refused past `limit` bytes: a small link must not become
// an unbounded buffer.
std::optional<std::string> inflate_raw(std::string_view in, std::size_t limit, std::string& why) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) {
        why = "the link cannot be inflated here";
        return std::nullopt;
    }
    std::string out;
    std::array<unsigned char, 16384> buf{};
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = buf.data();
        z.avail_out = static_cast<uInt>(buf.size());
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        out.append(reinterpret_cast<const char*>(buf.data()), buf.size() - z.avail_out);
        if (out.size() > limit) {
            inflateEnd(&z);
            why = "the link's recording is larger than " + std::to_string(limit) + " bytes";
            return std::nullopt;
        }
        if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) break; // cut short
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) {
        why = "the link is not a whole deflated recording";
        return std::nullopt;
    }
    return out;
}

// The body as a parsed recording; `file` tells whether it was the file's text itself (else a
// link's, whose recording's text is another).
replay::Parsed read_body(std::string_view body, bool& file) {
    replay::Parsed p;
    file = body.substr(0, replay::kMagic.size()) == replay::kMagic;
    if (file) return replay::parse(body);
    // A share link: the page's whole address, or what follows "replay=".
    std::string_view link = body;
    if (std::size_t at = link.find("replay="); at != std::string_view::npos)
        link = link.substr(at + 7);
    while (!link.empty() && (link.back() == '\n' || link.back() == '\r' || link.back() == ' '))
        link.remove_suffix(1);
    auto packed = base64url_decode(link);
    if (!packed || link.empty()) {
        p.error = "neither a recording (its first line is not \"mudlex-recording ...\") nor a "
                  "share link";
        return p;
    }
    std::string why;
    auto text = inflate_raw(*packed, replay::kMaxRecordingBytes, why);
    if (!text) {
        p.error = "neither a recording (its first line is not \"mudlex-recording ...\") nor a "
                  "share link (" +
                  why + ")";
        return p;
    }
    return replay::read_link(*text);
}

// ---- the replay -----------------------------------------------------------------------------

// The front of a headless replay: nothing is shown or heard.
class NullFront final : public dos::Host {
  public:
    void present(const dos::Screen&) override {}
    std::optional<std::uint8_t> wait_key(std::optional<dos::Millis>) override {
        return std::nullopt;
    }
    dos::Millis now() override { return 0; }
    std::int64_t time_seconds() override { return 0; }
    void speaker(const dos::SpeakerEvent&) override {}
};

// Between the console and the replay: watches the game's state at each wait for a key, and
// gives the run up (as input that ended) once it has taken too long.
class Watch final : public dos::Host {
  public:
    Watch(replay::ReplayHost& replay, double max_seconds)
        : replay_(replay), start_(std::chrono::steady_clock::now()), max_seconds_(max_seconds) {}

    game::Mudlex* game = nullptr;
    std::optional<std::int64_t> clock; // the last wall-clock answer
    std::optional<dos::Millis> field_start;
    bool after_end = false; // a game has ended since the last start-up: no field is played
    std::int64_t keys = 0;
    bool over_time = false;

    void present(const dos::Screen& s) override { replay_.present(s); }
    void wait_until_seen(const dos::Screen& s) override { replay_.wait_until_seen(s); }
    dos::Millis now() override { return over_time ? late_now_ : replay_.now(); }
    void speaker(const dos::SpeakerEvent& e) override { replay_.speaker(e); }
    std::int64_t time_seconds() override {
        std::int64_t t = replay_.time_seconds();
        clock = t;
        field_start.reset();
        after_end = false;
        return t;
    }
    std::optional<std::uint8_t> wait_key(std::optional<dos::Millis> deadline) override {
        if (!over_time && (++waits_ & 1023) == 0 &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count() >
                max_seconds_) {
            over_time = true;
            late_now_ = replay_.now();
        }
        if (over_time) {
            if (deadline) late_now_ = std::max(late_now_, *deadline);
            return std::nullopt;
        }
        // A field's first wait for a key: its first heart placed, no step taken yet.
        if (!field_start && !after_end && game != nullptr && game->scount == 1)
            field_start = replay_.now();
        auto key = replay_.wait_key(deadline);
        if (key) {
            ++keys;
            // Space in play asks for a new field (an Alt key whose scan code is 32 too, as the
            // play loop reads it).
            if (*key == 32 && field_start) field_start.reset();
        }
        return key;
    }

  private:
    replay::ReplayHost& replay_;
    std::chrono::steady_clock::time_point start_;
    double max_seconds_;
    std::int64_t waits_ = 0;
    dos::Millis late_now_ = 0;
};

// The replay's store, which notes each game's end: the first load of the table after a field
// was played is the end of that game's play (the game loads the table to see whether the score
// enters it); the name typed after it is taken once the next game starts or the run ends.
class EndWatch final : public game::Store {
  public:
    EndWatch(replay::ReplayHost& host, Watch& watch) : host_(host), watch_(watch) {}

    std::vector<Game> games;

    Load load(std::size_t max_bytes) override {
        if (watch_.field_start && watch_.game != nullptr) ended();
        return host_.load(max_bytes);
    }
    Replaced replace(std::string_view bytes) override { return host_.replace(bytes); }
    std::string name() const override { return "mudlex.dat"; }
    std::string lock() override { return host_.lock(); }
    void unlock() override { host_.unlock(); }

    // Takes the name the last game's player typed, if any.
    void take_name() {
        if (!pending_ || watch_.game == nullptr) return;
        pending_ = false;
        const auto& namt = watch_.game->namt;
        std::string typed;
        for (char c : namt) {
            if (c == '\0' || c == '\n') break;
            typed.push_back(c);
        }
        if (!games.empty() && games.back().index == last_index_) games.back().typed_name = typed;
    }

  private:
    void ended() {
        take_name();
        game::Mudlex& g = *watch_.game;
        int moves = 0;
        for (const auto& column : g.array)
            for (std::int16_t cell : column) moves += cell == 1;
        if (g.score > 0) {
            Game e;
            e.index = static_cast<int>(games.size());
            e.score = g.score;
            e.moves = moves;
            e.length_ms = host_.now() - *watch_.field_start;
            e.speed = g.syst;
            e.clock = watch_.clock.value_or(0);
            games.push_back(e);
            last_index_ = e.index;
            pending_ = true;
            // A name is entered only when the score makes the table: the name buffer is
            // cleared so that an earlier game's name is not taken for this one. The game reads
            // it only after typing a new one into it.
            g.namt.fill('\0');
        }
        watch_.field_start.reset();
        watch_.after_end = true;
    }

    replay::ReplayHost& host_;
    Watch& watch_;
    int last_index_ = -1;
    bool pending_ = false;
};

} // namespace

std::string sha256_hex(std::string_view bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < len; ++i) {
        std::snprintf(two, sizeof two, "%02x", md[i]);
        hex += two;
    }
    return hex;
}

Verified verify(std::string_view body, const Limits& limits) {
    Verified v;
    if (body.size() > kMaxBodyBytes) {
        v.error = "the body is larger than " + std::to_string(kMaxBodyBytes) + " bytes";
        return v;
    }
    bool file = false;
    replay::Parsed parsed = read_body(body, file);
    if (!parsed.recording) {
        v.error = parsed.error;
        return v;
    }
    replay::Recording& rec = *parsed.recording;
    if (rec.events.size() > limits.max_events) {
        v.error = "the run holds " + std::to_string(rec.events.size()) + " events, more than the " +
                  std::to_string(limits.max_events) + " taken";
        return v;
    }
    if (!rec.complete) {
        v.error = "the recording stops short of its end" + (rec.cut.empty() ? "" : ": " + rec.cut);
        return v;
    }
    // The run as the file format gives it: a link and its file are one run, with one digest.
    // A body that is already that text (a file as the game wrote it) is taken as it is.
    if (file && rec.as_written) {
        v.recording.assign(body);
    } else {
        v.recording.reserve(body.size() + body.size() / 4);
        v.recording += replay::header_line(rec.program);
        for (const replay::Event& e : rec.events) replay::append_event_line(v.recording, e);
    }
    v.digest = sha256_hex(v.recording);
    v.program = rec.program;
    v.events = static_cast<std::int64_t>(rec.events.size());

    NullFront front;
    replay::ReplayHost host(std::move(rec), front, false);
    Watch watch(host, limits.max_seconds);
    EndWatch store(host, watch);
    dos::Console con(watch);
    game::Mudlex game(con, store);
    watch.game = &game;
    const int status = game.main();
    store.take_name();
    v.keys = watch.keys;
    if (watch.over_time) {
        v.error = "the replay took longer than " + std::to_string(limits.max_seconds) +
                  " s and was given up";
        return v;
    }
    // A note is a refusal, unless it only says that a signal ended the recorded run: the run
    // was replayed to its end, and the games that ended before it count.
    const std::string note = host.finish(status);
    if (!note.empty() && host.exit_status(status) == status) {
        v.error = note;
        return v;
    }
    v.games = std::move(store.games);
    v.ok = true;
    return v;
}

} // namespace hall
