// The hall's routes and bounds on cpp-httplib.
#include "hall/hall.h"

#include <fcntl.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cctype>
#include <condition_variable>
#include <ctime>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "dos/cp437.h"
#include "hall/names.h"
#include "replay/link.h"

namespace hall {

namespace {

using json = nlohmann::json;

// ---- the page's files and headers -----------------------------------------------------------

struct PageFile {
    const char* name;
    const char* type;
};
// The page's files and their content types, as its own server gives them; nothing else of its
// folder is served.
constexpr PageFile kPageFiles[] = {
    {"index.html", "text/html; charset=utf-8"},
    {"mudlex.css", "text/css; charset=utf-8"},
    {"mudlex.js", "text/javascript; charset=utf-8"},
    {"mudlex-audio.js", "text/javascript; charset=utf-8"},
    {"mudlex-start.js", "text/javascript; charset=utf-8"},
    {"mudlex-core.wasm", "application/wasm"},
};
constexpr std::size_t kMaxPageFileBytes = 16u << 20;

std::string base64(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string sha256_source(std::string_view bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
    return "'sha256-" + base64(std::string_view(reinterpret_cast<char*>(md), len)) + "'";
}

// The page's policy, with the hashes of its inline scripts and the hall it was built for, if
// any: the one web/serve.py gives.
std::string page_policy(const std::vector<std::string>& script_hashes, std::string_view hall) {
    std::string scripts = "script-src 'self' 'wasm-unsafe-eval'";
    for (const auto& h : script_hashes) scripts += " " + h;
    std::string connect = "connect-src 'self' blob:";
    if (!hall.empty()) connect += " " + std::string(hall);
    return "default-src 'none'; " + scripts + "; style-src 'self'; img-src 'self' data:; " +
           connect + "; base-uri 'none'; form-action 'none'; object-src 'none'; " +
           "frame-ancestors 'self'";
}

} // namespace

// Whether `origin` is http(s)://HOST[:PORT] and nothing more: the one form an origin takes in a
// policy or an Origin header, with no character that could end either.
bool plain_origin(std::string_view origin) {
    std::string_view rest;
    if (origin.starts_with("https://"))
        rest = origin.substr(8);
    else if (origin.starts_with("http://"))
        rest = origin.substr(7);
    else
        return false;
    const std::size_t colon = rest.find(':');
    const std::string_view host = rest.substr(0, colon);
    if (host.empty()) return false;
    for (char c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
    if (colon == std::string_view::npos) return true;
    const std::string_view port = rest.substr(colon + 1);
    if (port.empty() || port.size() > 5) return false;
    for (char c : port)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

namespace {

// The hall the page names (<meta name="mudlex-hall" content="...">, scripts/build-web --hall),
// when it is a plain origin; empty otherwise.
std::string named_hall(std::string_view page) {
    constexpr std::string_view open = "<meta name=\"mudlex-hall\" content=\"";
    const std::size_t at = page.find(open);
    if (at == std::string_view::npos) return {};
    const std::size_t from = at + open.size(), end = page.find("\">", from);
    if (end == std::string_view::npos) return {};
    const std::string_view origin = page.substr(from, end - from);
    return plain_origin(origin) ? std::string(origin) : std::string();
}

void common_headers(httplib::Response& res) {
    if (res.has_header("X-Content-Type-Options")) return;
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("X-Frame-Options", "SAMEORIGIN");
    res.set_header("Referrer-Policy", "no-referrer");
    if (!res.has_header("Content-Security-Policy"))
        res.set_header("Content-Security-Policy", "default-src 'none'; frame-ancestors 'none'");
}

// The bytes of a regular file of the page's folder, never through a link.
std::optional<std::string> read_page_file(const std::string& folder, const char* name,
                                          struct stat& info) {
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return std::nullopt;
    int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    ::close(dir);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> out;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::size_t>(info.st_size) <= kMaxPageFileBytes) {
        std::string bytes;
        char buf[65536];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0 && bytes.size() <= kMaxPageFileBytes)
            bytes.append(buf, static_cast<std::size_t>(n));
        if (n == 0 && bytes.size() <= kMaxPageFileBytes) out = std::move(bytes);
    }
    ::close(fd);
    return out;
}

// ---- answers --------------------------------------------------------------------------------

void answer_json(httplib::Response& res, int status, const json& body) {
    res.status = status;
    // Every byte past ASCII as \u, as the entries are written; a text that is not UTF-8 (a
    // database's message) with its bad bytes replaced rather than a failure.
    res.set_content(body.dump(-1, ' ', true, json::error_handler_t::replace) + "\n",
                    "application/json");
}

void refuse(httplib::Response& res, int status, const std::string& why) {
    answer_json(res, status, json{{"error", why}});
}

std::string iso_date(std::int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// JSON text is written here rather than built as a document: a top list is a hundred entries,
// and the document's maps cost more than the query. Every character past ASCII, and every
// control, goes out as \u, so that an answer is the same text however it is read.
void put_json_char(std::string& out, char32_t c) {
    if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
        out += static_cast<char>(c);
    } else {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c & 0xFFFF));
        out += buf;
    }
}

// A name's code page 437 bytes as the glyphs the PC shows (all in the Basic Multilingual
// Plane, so one \u each).
void put_json_name(std::string& out, std::string_view cp437) {
    out += '"';
    for (char c : cp437) put_json_char(out, dos::cp437_to_unicode(static_cast<std::uint8_t>(c)));
    out += '"';
}

// A text from a recording (the program's version), its bytes as Latin-1: never invalid.
void put_json_bytes(std::string& out, std::string_view bytes) {
    out += '"';
    for (char c : bytes) put_json_char(out, static_cast<unsigned char>(c));
    out += '"';
}

void put_entry(std::string& out, const Entry& e, bool full) {
    out +=
        "{\"id\":" + std::to_string(e.id) + ",\"place\":" + std::to_string(e.place) + ",\"name\":";
    put_json_name(out, e.name);
    out += ",\"score\":" + std::to_string(e.score) + ",\"moves\":" + std::to_string(e.moves);
    if (full) {
        char secs[40];
        std::snprintf(secs, sizeof secs, "%.3f", static_cast<double>(e.length_ms) / 1000.0);
        out += ",\"seconds\":";
        out += secs;
        out += ",\"speed\":" + std::to_string(e.speed) + ",\"version\":";
        put_json_bytes(out, e.version);
        out += ",\"date\":\"" + iso_date(e.entered) + "\"";
    }
    out += '}';
}

void answer_entries(httplib::Response& res, int status, const std::vector<Entry>& entries,
                    bool full) {
    std::string out = "{\"entries\":[";
    out.reserve(64 + entries.size() * 160);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) out += ',';
        put_entry(out, entries[i], full);
    }
    out += "]}\n";
    res.status = status;
    res.set_content(std::move(out), "application/json");
}

// A positive decimal number of at most 18 digits.
std::optional<std::int64_t> number(const std::string& s) {
    if (s.empty() || s.size() > 18) return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// The hall's own look: no script, one style sheet allowed by its hash.
constexpr const char* kStyle =
    "body{background:#000;color:#5ff;font-family:monospace;margin:2em}"
    "h1{color:#fff}table{border-collapse:collapse}td,th{padding:.2em .8em;text-align:left}"
    "td.n{text-align:right}a{color:#ff5}";

} // namespace

// ---- the rate limit -------------------------------------------------------------------------

RateLimit::RateLimit(int per_minute, Clock clock)
    : per_minute_(per_minute),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

bool RateLimit::admit(const std::string& address) {
    if (per_minute_ <= 0) return true;
    const auto now = clock_();
    const auto window = std::chrono::seconds(60);
    std::lock_guard lock(mutex_);
    // Now and then, the addresses that have not submitted for a minute are forgotten, so that
    // the map holds only the last minute's addresses.
    if (now - last_sweep_ > window) {
        for (auto it = seen_.begin(); it != seen_.end();)
            it = (!it->second.empty() && now - it->second.back() < window) ? std::next(it)
                                                                           : seen_.erase(it);
        last_sweep_ = now;
    }
    auto& times = seen_[address];
    while (!times.empty() && now - times.front() >= window) times.pop_front();
    if (times.size() >= static_cast<std::size_t>(per_minute_)) return false;
    times.push_back(now);
    return true;
}

// ---- the share link -------------------------------------------------------------------------

std::string share_fragment(std::string_view recording) {
    const std::string text = replay::to_link_text(recording);
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string packed(deflateBound(&z, static_cast<uLong>(text.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(packed.data());
    z.avail_out = static_cast<uInt>(packed.size());
    deflate(&z, Z_FINISH);
    packed.resize(z.total_out);
    deflateEnd(&z);
    std::string b = base64(packed);
    for (char& c : b) c = c == '+' ? '-' : c == '/' ? '_' : c;
    while (!b.empty() && b.back() == '=') b.pop_back();
    return b;
}

// ---- the routes -----------------------------------------------------------------------------

Hall::Hall(Storage& storage, Options options)
    : storage_(storage), options_(std::move(options)), rate_(options_.rate_limit),
      style_hash_(sha256_source(kStyle)) {}

std::string Hall::link_of(std::int64_t id) {
    {
        std::lock_guard lock(links_mutex_);
        if (auto it = links_.find(id); it != links_.end()) return it->second;
    }
    auto text = storage_.recording(id);
    if (!text) return {};
    std::string link = "/index.html#replay=" + share_fragment(*text);
    std::lock_guard lock(links_mutex_);
    if (links_.size() >= kMaxLinks) links_.clear();
    links_.emplace(id, link);
    return link;
}

void Hall::install(httplib::Server& server) {
    server.set_payload_max_length(kMaxBodyBytes);
    server.set_read_timeout(options_.timeout_seconds, 0);
    server.set_write_timeout(options_.timeout_seconds, 0);
    server.set_keep_alive_timeout(std::min(5, options_.timeout_seconds));
    // The headers and the body go out in separate writes: without this, a kept-alive
    // connection waits for the client's delayed acknowledgement (tens of ms) between them.
    server.set_tcp_nodelay(true);

    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        std::size_t bytes = req.method.size() + req.target.size() + 12;
        for (const auto& [k, v] : req.headers) bytes += k.size() + v.size() + 4;
        if (bytes > kMaxHeaderBytes) {
            refuse(res, 431, "the request's headers are larger than 8 KiB");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // A page served elsewhere, built for this hall, reads its answers when its origin is one
    // the hall was told of; any other origin's scripts are not let in (the browser keeps the
    // answer from them).
    server.set_post_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (req.path.starts_with("/api/")) {
            res.set_header("Vary", "Origin");
            const std::string origin = req.get_header_value("Origin");
            for (const std::string& allowed : options_.allow_origins)
                if (origin == allowed) res.set_header("Access-Control-Allow-Origin", origin);
        }
        common_headers(res);
    });
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return;
        const char* why = res.status == 413   ? "the body is larger than 64 KiB"
                          : res.status == 404 ? "no such thing here"
                                              : "the request could not be served";
        refuse(res, res.status, why);
        common_headers(res);
    });
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
            int status = 500;
            std::string why = "the hall failed";
            try {
                if (ep) std::rethrow_exception(ep);
            } catch (const StorageError& e) {
                status = e.unavailable() ? 503 : 500;
                why = std::string("the hall's database: ") + e.what();
            } catch (const std::exception& e) { why = std::string("the hall failed: ") + e.what(); }
            refuse(res, status, why);
            if (status == 503) res.set_header("Retry-After", "1");
            common_headers(res);
        });

    server.Post("/api/runs", [this](const httplib::Request& req, httplib::Response& res) {
        if (!rate_.admit(req.remote_addr)) {
            res.set_header("Retry-After", "60");
            refuse(res, 429,
                   "more than " + std::to_string(options_.rate_limit) +
                       " submissions a minute from this address");
            return;
        }
        if (req.body.size() > kMaxBodyBytes) {
            refuse(res, 413, "the body is larger than 64 KiB");
            return;
        }
        std::optional<std::string> given;
        if (req.has_param("name")) {
            std::string why;
            given = name_from_utf8(req.get_param_value("name"), &why);
            if (!given) {
                refuse(res, 400, why);
                return;
            }
        }
        Verified v = verify(req.body, options_.limits);
        if (!v.ok) {
            refuse(res, 422, v.error);
            return;
        }
        if (v.games.empty()) {
            refuse(res, 422, "no game of the run ended lost with a score above 0");
            return;
        }
        Run run{v.digest, v.recording, v.program, {}};
        // A game that asked for no name (it did not enter the player's own table) is the same
        // player's as the run's others: it takes the name typed last before it, else the first
        // one after it.
        std::vector<std::string> names;
        for (const Game& g : v.games) names.push_back(g.typed_name);
        for (std::size_t i = 1; i < names.size(); ++i)
            if (names[i].empty()) names[i] = names[i - 1];
        for (std::size_t i = names.size(); i-- > 1;)
            if (names[i - 1].empty()) names[i - 1] = names[i];
        for (std::size_t gi = 0; gi < v.games.size(); ++gi) {
            const Game& g = v.games[gi];
            NewEntry n;
            n.game = g.index;
            n.name = given && !given->empty() ? *given : names[gi];
            if (n.name.empty()) {
                refuse(res, 400, "no name was typed in the run: give one with ?name=");
                return;
            }
            n.score = g.score;
            n.moves = g.moves;
            n.length_ms = g.length_ms;
            n.speed = g.speed;
            n.clock = g.clock;
            run.entries.push_back(std::move(n));
        }
        std::vector<Entry> entered = storage_.submit(run);
        if (entered.empty()) {
            refuse(res, 410, "this run's entries were removed from the hall");
            return;
        }
        answer_entries(res, 201, entered, false);
    });

    server.Get("/api/top", [this](const httplib::Request& req, httplib::Response& res) {
        std::int64_t n = 100;
        if (req.has_param("n")) {
            auto v = number(req.get_param_value("n"));
            if (!v || *v < 1 || *v > kMaxTop) {
                refuse(res, 400, "n is a number from 1 to " + std::to_string(kMaxTop));
                return;
            }
            n = *v;
        }
        res.set_header("Cache-Control", "no-cache");
        answer_entries(res, 200, storage_.top(static_cast<int>(n)), true);
    });

    server.Get(R"(/api/runs/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        auto id = number(req.matches[1]);
        std::optional<std::string> text = id ? storage_.recording(*id) : std::nullopt;
        if (!text) {
            refuse(res, 404, "no entry has that id");
            return;
        }
        res.set_header("Content-Disposition",
                       "attachment; filename=\"mudlex-" + std::to_string(*id) + ".rec\"");
        res.set_content(*text, "text/plain; charset=us-ascii");
    });

    server.Get("/", [this](const httplib::Request&, httplib::Response& res) {
        std::string html = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                           "<meta name=\"viewport\" content=\"width=device-width\">"
                           "<title>MUDLEX hall of fame</title><style>";
        html += kStyle;
        html += "</style></head><body><h1>MUDLEX hall of fame</h1>\n<p>Every score here was "
                "proven by replaying its run. <a href=\"/index.html\">Play MUDLEX</a></p>\n"
                "<table><tr><th>Place</th><th>Name</th><th>Score</th><th>Moves</th>"
                "<th>Seconds</th><th>Date</th><th>Run</th></tr>\n";
        for (const Entry& e : storage_.top(100)) {
            char secs[32];
            std::snprintf(secs, sizeof secs, "%.1f", static_cast<double>(e.length_ms) / 1000.0);
            const std::string link = link_of(e.id);
            html += "<tr><td class=\"n\">" + std::to_string(e.place) + "</td><td>" +
                    html_escape(name_to_utf8(e.name)) + "</td><td class=\"n\">" +
                    std::to_string(e.score) + "</td><td class=\"n\">" + std::to_string(e.moves) +
                    "</td><td class=\"n\">" + secs + "</td><td>" +
                    iso_date(e.entered).substr(0, 10) + "</td><td><a href=\"" + html_escape(link) +
                    "\">watch</a> <a href=\"/api/runs/" + std::to_string(e.id) +
                    "\">recording</a></td></tr>\n";
        }
        html += "</table></body></html>\n";
        res.set_header("Content-Security-Policy", "default-src 'none'; style-src " + style_hash_ +
                                                      "; base-uri 'none'; form-action 'none'; "
                                                      "frame-ancestors 'self'");
        res.set_header("Cache-Control", "no-cache");
        res.set_content(html, "text/html; charset=utf-8");
    });

    if (options_.page) {
        for (const PageFile& f : kPageFiles) {
            server.Get(std::string("/") + f.name, [this, f](const httplib::Request& req,
                                                            httplib::Response& res) {
                struct stat info {};
                auto body = read_page_file(*options_.page, f.name, info);
                if (!body) {
                    refuse(res, 404, "the page is not built");
                    return;
                }
                std::vector<std::string> hashes;
                if (std::string_view(f.name) == "index.html") {
                    // Each inline script's body, between "<script>" and "</script>", as the
                    // page's own server finds them.
                    const std::string_view page(*body), open = "<script>", close = "</script>";
                    for (std::size_t at = page.find(open); at != std::string_view::npos;) {
                        const std::size_t from = at + open.size(), end = page.find(close, from);
                        if (end == std::string_view::npos) break;
                        hashes.push_back(sha256_source(page.substr(from, end - from)));
                        at = page.find(open, end + close.size());
                    }
                }
                char tag[64];
                std::snprintf(tag, sizeof tag, "\"%llx-%llx\"",
                              static_cast<unsigned long long>(info.st_size),
                              static_cast<unsigned long long>(info.st_mtim.tv_sec) * 1000000000ull +
                                  static_cast<unsigned long long>(info.st_mtim.tv_nsec));
                const std::string hall =
                    std::string_view(f.name) == "index.html" ? named_hall(*body) : std::string();
                res.set_header("Content-Security-Policy", page_policy(hashes, hall));
                res.set_header("ETag", tag);
                res.set_header("Cache-Control", "no-cache");
                if (req.get_header_value("If-None-Match").find(tag) != std::string::npos) {
                    res.status = 304;
                    return;
                }
                res.set_content(*body, f.type);
            });
        }
    }
}

// ---- serving --------------------------------------------------------------------------------

namespace {

// A fixed pool of workers; the accepting thread waits while `capacity` connections are
// already queued, so that the connections open at once stay bounded (the rest wait in the
// kernel's backlog, and past it are refused there).
class BoundedPool final : public httplib::TaskQueue {
  public:
    BoundedPool(std::size_t workers, std::size_t capacity) : capacity_(capacity) {
        for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
    }
    ~BoundedPool() override { shutdown(); }

    void enqueue(std::function<void()> fn) override {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [this] { return queue_.size() < capacity_ || done_; });
        queue_.push_back(std::move(fn));
        ready_.notify_one();
    }
    void shutdown() override {
        {
            std::lock_guard lock(mutex_);
            if (done_) return;
            done_ = true;
        }
        ready_.notify_all();
        room_.notify_all();
        for (auto& t : threads_) t.join();
    }

  private:
    void work() {
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return !queue_.empty() || done_; });
                if (queue_.empty()) return;
                fn = std::move(queue_.front());
                queue_.pop_front();
                room_.notify_one();
            }
            fn();
        }
    }
    std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    bool done_ = false;
};

} // namespace

constexpr int kBacklog = 128;

bool serve(httplib::Server& server, const std::string& listen, int max_connections,
           const std::function<void(const std::string&)>& ready, std::string& error) {
    std::size_t colon = listen.rfind(':');
    auto port = colon == std::string::npos ? std::nullopt : number(listen.substr(colon + 1));
    if (!port || *port > 65535) {
        error = "--listen takes ADDR:PORT, such as 127.0.0.1:8437";
        return false;
    }
    std::string host = listen.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const std::size_t workers = static_cast<std::size_t>(std::max(1, max_connections));
    server.new_task_queue = [workers] { return new BoundedPool(workers, workers); };
    // The listening socket: bound at once though the port's last connections linger
    // (SO_REUSEADDR), and given a backlog that takes a burst of clients connecting at once
    // (the library's own is 5: past it, a newcomer's connection waits a second to be tried
    // again).
    int listening = -1;
    server.set_socket_options([&listening](int sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listening = sock;
    });
    int bound = 0;
    if (*port == 0) {
        bound = server.bind_to_any_port(host);
        if (bound <= 0) bound = 0;
    } else if (server.bind_to_port(host, static_cast<int>(*port))) {
        bound = static_cast<int>(*port);
    }
    if (bound == 0) {
        error = "cannot listen on " + listen + ": " + std::strerror(errno);
        return false;
    }
    if (listening >= 0) ::listen(listening, kBacklog);
    const bool v6 = host.find(':') != std::string::npos;
    if (ready) ready((v6 ? "[" + host + "]" : host) + ":" + std::to_string(bound));
    return server.listen_after_bind();
}

} // namespace hall
