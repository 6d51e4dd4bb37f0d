// The HTTP side in process, over real connections: a recorded run entered with its true score,
// the same run twice one entry, refusals with their reasons, names escaped in HTML and JSON,
// the bounds on a request (its body, its headers, its time), the rate limit.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "files.h"
#include "hall/hall.h"
#include "hall/names.h"
#include "run_maker.h"

using json = nlohmann::json;

namespace {

const hall_test::MadeRun& a_run() {
    static const hall_test::MadeRun run = [] {
        hall_test::RunSettings s;
        s.hearts = 7;
        s.names = {"Ann"};
        return hall_test::make_run(s);
    }();
    return run;
}

// A hall on a fresh SQLite file, served on a free port of 127.0.0.1 by a thread of its own.
class Served {
  public:
    explicit Served(hall::Options options = {}) {
        storage_ = hall::open_sqlite((dir_.path / "hall.sqlite").string());
        hall_ = std::make_unique<hall::Hall>(*storage_, options);
        hall_->install(server_);
        std::promise<std::string> bound;
        auto got = bound.get_future();
        thread_ = std::thread([&, max = options.max_connections] {
            std::string error;
            bool told = false;
            hall::serve(
                server_, "127.0.0.1:0", max,
                [&](const std::string& a) {
                    told = true;
                    bound.set_value(a);
                },
                error);
            if (!told) bound.set_value("");
        });
        address_ = got.get();
        port_ = std::stoi(address_.substr(address_.rfind(':') + 1));
    }
    ~Served() {
        server_.stop();
        thread_.join();
    }
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", port_);
        c.set_read_timeout(30, 0);
        return c;
    }
    int port() const { return port_; }
    hall::Storage& storage() { return *storage_; }

  private:
    testing_support::TempDir dir_;
    std::unique_ptr<hall::Storage> storage_;
    std::unique_ptr<hall::Hall> hall_;
    httplib::Server server_;
    std::thread thread_;
    std::string address_;
    int port_ = 0;
};

json body_of(const httplib::Result& r) {
    EXPECT_TRUE(r);
    if (!r) return json();
    EXPECT_NE(r->get_header_value("Content-Type").find("application/json"), std::string::npos);
    return json::parse(r->body);
}

// A connection of our own: what the server does with what a client library would not send.
int connect_to(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    timeval guard{60, 0}; // only against a hang: the server's own timeout ends it first
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    return fd;
}

} // namespace

TEST(Server, ARecordedRunIsEnteredOnceWithItsTrueScore) {
    Served hall;
    auto c = hall.client();
    const auto& run = a_run();
    auto r = c.Post("/api/runs", run.recording, "text/plain");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 201) << r->body;
    json j = body_of(r);
    ASSERT_EQ(j["entries"].size(), 1u);
    EXPECT_EQ(j["entries"][0]["score"], run.scores.at(0));
    EXPECT_EQ(j["entries"][0]["moves"], run.moves.at(0));
    EXPECT_EQ(j["entries"][0]["name"], "Ann");
    EXPECT_EQ(j["entries"][0]["place"], 1);
    const std::int64_t id = j["entries"][0]["id"];

    // Again, and as its share link: the same entry.
    for (const std::string& again :
         {run.recording, "http://h/index.html#replay=" + hall::share_fragment(run.recording)}) {
        r = c.Post("/api/runs?name=Other", again, "text/plain");
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 201) << r->body;
        j = body_of(r);
        EXPECT_EQ(j["entries"][0]["id"], id);
        EXPECT_EQ(j["entries"][0]["name"], "Ann");
    }
    r = c.Get("/api/top?n=100");
    ASSERT_TRUE(r);
    j = body_of(r);
    ASSERT_EQ(j["entries"].size(), 1u);
    EXPECT_EQ(j["entries"][0]["score"], run.scores.at(0));
    EXPECT_EQ(j["entries"][0]["version"], "1.3.0");
    EXPECT_GT(j["entries"][0]["seconds"].get<double>(), 0.0);
    EXPECT_EQ(j["entries"][0]["date"].get<std::string>().size(), 20u);

    // The hall's page links the entry to the page's replay of this very run, twice the same.
    for (int view = 0; view < 2; ++view) {
        r = c.Get("/");
        ASSERT_TRUE(r);
        const std::size_t at = r->body.find("/index.html#replay=");
        ASSERT_NE(at, std::string::npos) << r->body;
        const std::size_t end = r->body.find('"', at);
        hall::Verified linked = hall::verify(r->body.substr(at, end - at));
        ASSERT_TRUE(linked.ok) << linked.error;
        EXPECT_EQ(linked.digest, hall::sha256_hex(run.recording));
    }

    r = c.Get("/api/runs/" + std::to_string(id));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, run.recording);
    for (const char* missing : {"/api/runs/999", "/api/runs/abc", "/api/runs/-1"}) {
        r = c.Get(missing);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 404) << missing;
        EXPECT_TRUE(body_of(r).contains("error"));
    }
}

// A game that asked for no name (its score did not enter the player's own table) is entered
// under the name typed for another game of the run; a run that typed none at all asks for one.
TEST(Server, AGameWithoutANameTakesTheRunsTypedOne) {
    Served hall;
    auto c = hall.client();
    hall_test::RunSettings two;
    two.games = 2;
    two.names = {"Ann"};
    two.table = "X\r\n900\r\nY\r\n800\r\nZ\r\n200\r\n"; // the first enters, the second ties
    const hall_test::MadeRun run = hall_test::make_run(two);
    ASSERT_EQ(run.scores.size(), 2u);
    auto r = c.Post("/api/runs", run.recording, "text/plain");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 201) << r->body;
    json j = body_of(r);
    ASSERT_EQ(j["entries"].size(), 2u);
    EXPECT_EQ(j["entries"][0]["name"], "Ann");
    EXPECT_EQ(j["entries"][1]["name"], "Ann");

    hall_test::RunSettings none = two;
    none.table = "X\r\n900\r\nY\r\n800\r\nZ\r\n700\r\n"; // nothing enters: no name asked
    const hall_test::MadeRun nameless = hall_test::make_run(none);
    r = c.Post("/api/runs", nameless.recording, "text/plain");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << r->body;
    EXPECT_NE(body_of(r).value("error", "").find("?name="), std::string::npos) << r->body;
    r = c.Post("/api/runs?name=zed", nameless.recording, "text/plain");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 201) << r->body;
    EXPECT_EQ(body_of(r)["entries"][0]["name"], "zed");
}

TEST(Server, RefusesWhatCannotBeReplayedWithItsReason) {
    Served hall;
    auto c = hall.client();
    std::string cut = a_run().recording;
    cut.resize(cut.size() / 2);
    cut.resize(cut.rfind('\n') + 1);
    struct Case {
        std::string target, body;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"/api/runs", cut, 422, "stops short"},
        {"/api/runs", "mudlex-recording 1 1.3.0\n5 key 300\n0 exit 0\n", 422, "line 2"},
        {"/api/runs", "hello", 422, "neither a recording"},
        {"/api/runs?name=%01bell", a_run().recording, 400, "cannot show"},
        {"/api/runs?name=%FF", a_run().recording, 400, "not UTF-8"},
        {"/api/top?n=0", "", 400, "n is a number"},
        {"/api/top?n=1001", "", 400, "n is a number"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.target + " " + k.body.substr(0, 30));
        auto r = k.target.starts_with("/api/top") ? c.Get(k.target)
                                                  : c.Post(k.target, k.body, "text/plain");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, k.status);
        json j = body_of(r);
        EXPECT_NE(j.value("error", "").find(k.says), std::string::npos) << r->body;
    }
    EXPECT_TRUE(hall.storage().top(10).empty());
}

TEST(Server, NamesAreStoredAsTheGamesBytesAndEscapedOnEveryOutput) {
    Served hall;
    auto c = hall.client();
    // "<script>" and two characters of the PC's upper half (é is 130, ▓ is 178): twelve kept.
    const std::string name = "<script>\xC3\xA9\xE2\x96\x93&\"x-and-more";
    auto r = c.Post("/api/runs?name=" + httplib::detail::encode_query_param(name),
                    a_run().recording, "text/plain");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 201) << r->body;
    auto top = hall.storage().top(1);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].name, std::string("<script>\x82\xB2&\"", 12));

    r = c.Get("/api/top");
    ASSERT_TRUE(r);
    EXPECT_NE(r->body.find(R"("name":"<script>\u00e9\u2593&\"")"), std::string::npos) << r->body;
    for (unsigned char ch : r->body) EXPECT_LT(ch, 128); // every byte past ASCII as \u

    r = c.Get("/");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body.find("<script"), std::string::npos) << r->body;
    EXPECT_NE(r->body.find("&lt;script&gt;\xC3\xA9\xE2\x96\x93&amp;&quot;"), std::string::npos)
        << r->body;
    EXPECT_NE(r->body.find("/index.html#replay="), std::string::npos);
    EXPECT_NE(r->get_header_value("Content-Security-Policy").find("default-src 'none'"),
              std::string::npos);
    EXPECT_EQ(r->get_header_value("Content-Security-Policy").find("script-src"), std::string::npos);
    EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff");
}

TEST(Server, BoundsTheBodyAndTheHeaders) {
    Served hall;
    auto c = hall.client();
    auto r = c.Post("/api/runs", std::string(65 * 1024, 'x'), "text/plain");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 413);
    httplib::Headers big = {{"X-Filler", std::string(5000, 'a')},
                            {"X-More", std::string(4000, 'b')}};
    r = c.Get("/api/top", big);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 431);
    r = c.Get("/api/top", httplib::Headers{{"X-Filler", std::string(6000, 'a')}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
}

TEST(Server, AClientThatSendsItsHeadersTooSlowlyIsCutOff) {
    hall::Options o;
    o.timeout_seconds = 1;
    Served hall(o);
    int fd = connect_to(hall.port());
    const char* part = "GET /api/top HTTP/1.1\r\nHost: 127.0.0.1\r\n"; // and nothing more
    ASSERT_GT(::send(fd, part, std::strlen(part), 0), 0);
    // The server gives up on it: it closes the connection, with at most a refusal first.
    std::string got;
    char buf[256];
    ssize_t n = 0;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<std::size_t>(n));
    // Closed (0) or reset; errno means something only when recv failed, and the socket's own
    // 60 s receive timeout is what EAGAIN would say.
    const bool timed_out = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    EXPECT_FALSE(timed_out) << "still open after 60 s";
    EXPECT_TRUE(got.empty() || got.starts_with("HTTP/1.1 4")) << got;
    EXPECT_EQ(got.find("\"entries\""), std::string::npos) << "answered a request that never ended";
    ::close(fd);
    // Meanwhile and after, others are served.
    auto r = hall.client().Get("/api/top");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
}

TEST(Server, LimitsSubmissionsFromOneAddress) {
    hall::Options o;
    o.rate_limit = 3;
    Served hall(o);
    auto c = hall.client();
    for (int i = 0; i < 3; ++i) {
        auto r = c.Post("/api/runs", "hello", "text/plain");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 422); // refused submissions count too: each costs a replay
    }
    auto r = c.Post("/api/runs", a_run().recording, "text/plain");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 429);
    EXPECT_NE(body_of(r).value("error", "").find("more than 3"), std::string::npos);
    r = c.Get("/api/top"); // reads are not limited
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
}

TEST(Server, TheRateLimitIsAWindowOfAMinuteByAddress) {
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    hall::RateLimit limit(2, [&] { return now; });
    EXPECT_TRUE(limit.admit("a"));
    EXPECT_TRUE(limit.admit("a"));
    EXPECT_FALSE(limit.admit("a"));
    EXPECT_TRUE(limit.admit("b"));
    now += std::chrono::seconds(59);
    EXPECT_FALSE(limit.admit("a"));
    now += std::chrono::seconds(1);
    EXPECT_TRUE(limit.admit("a"));
    hall::RateLimit none(0);
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(none.admit("a"));
}

TEST(Server, ServesThePagesFilesWithThePagesHeaders) {
    testing_support::TempDir page;
    testing_support::write_bytes(page.path / "index.html", "<html><script>start()</script></html>");
    testing_support::write_bytes(page.path / "mudlex.js", "x");
    testing_support::write_bytes(page.path / "secret.txt", "no");
    hall::Options o;
    o.page = page.path.string();
    Served hall(o);
    auto c = hall.client();
    auto r = c.Get("/index.html");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8");
    // The inline script's hash, as web/serve.py gives it.
    EXPECT_NE(r->get_header_value("Content-Security-Policy")
                  .find("script-src 'self' 'wasm-unsafe-eval' 'sha256-"),
              std::string::npos);
    EXPECT_EQ(r->get_header_value("X-Frame-Options"), "SAMEORIGIN");
    // The very headers the page's own server gives it.
    const std::string command =
        "python3 " MUDLEX_SOURCE_DIR "/web/serve.py " + page.path.string() + " --headers";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string wanted;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) wanted += line;
    ASSERT_EQ(::pclose(pipe), 0) << wanted;
    std::size_t headers = 0;
    for (std::size_t at = 0; at < wanted.size();) {
        std::size_t nl = wanted.find('\n', at);
        const std::string header = wanted.substr(at, nl - at);
        at = nl + 1;
        const std::size_t colon = header.find(": ");
        ASSERT_NE(colon, std::string::npos) << header;
        EXPECT_EQ(r->get_header_value(header.substr(0, colon).c_str()), header.substr(colon + 2));
        ++headers;
    }
    EXPECT_GE(headers, 4u);
    r = c.Get("/mudlex.js");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
    r = c.Get("/secret.txt");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
}
