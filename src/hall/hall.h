// The hall's HTTP side: the submissions, the table as JSON and as HTML, the recordings, the
// page's own files; every request bounded and every output escaped.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "hall/storage.h"
#include "hall/verify.h"

namespace httplib {
class Server;
}

namespace hall {

inline constexpr std::size_t kMaxHeaderBytes = 8 * 1024;
inline constexpr int kDefaultRateLimit = 30; // submissions a minute from one address
inline constexpr int kMaxTop = 1000;         // entries a top list may ask for

struct Options {
    int rate_limit = kDefaultRateLimit; // 0: none
    std::optional<std::string> page;    // the built page's folder, served beside the hall
    // Origins of pages served elsewhere (built with scripts/build-web --hall) whose scripts may
    // read the hall's answers (Access-Control-Allow-Origin), as "https://host:port".
    std::vector<std::string> allow_origins;
    int timeout_seconds = 10; // to send a request, to read an answer
    int max_connections = 64; // served at once; more wait to be accepted
    Limits limits;
};

// Submissions a minute by address, over the last 60 s.
class RateLimit {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    explicit RateLimit(int per_minute, Clock clock = nullptr);
    // Whether `address` may submit now; counts the submission if so.
    bool admit(const std::string& address);

  private:
    int per_minute_;
    Clock clock_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::deque<std::chrono::steady_clock::time_point>> seen_;
    std::chrono::steady_clock::time_point last_sweep_{};
};

class Hall {
  public:
    Hall(Storage& storage, Options options);
    // Sets up the routes, the bounds and the headers on `server`.
    void install(httplib::Server& server);

  private:
    Storage& storage_;
    Options options_;
    RateLimit rate_;
    std::string style_hash_; // the CSP source of the hall's own style sheet
    // The share link of each entry's run, once made: a run never changes, and deflating a
    // hundred of them for each view of the hall would make it cost milliseconds. Forgotten
    // whole past kMaxLinks.
    static constexpr std::size_t kMaxLinks = 10000;
    std::string link_of(std::int64_t id);
    std::mutex links_mutex_;
    std::unordered_map<std::int64_t, std::string> links_;
};

// The share link's fragment of a recording: its link text deflated raw and in base64url, as
// the page makes it ("#replay=" and this).
std::string share_fragment(std::string_view recording);

// Whether `origin` is http(s)://HOST[:PORT] and nothing more, as a policy or an Origin header
// holds it.
bool plain_origin(std::string_view origin);

// Runs `server` on `listen` ("ADDR:PORT"), calling `ready` with the address bound.
// Returns false, with why, when the address cannot be bound.
bool serve(httplib::Server& server, const std::string& listen, int max_connections,
           const std::function<void(const std::string&)>& ready, std::string& error);

} // namespace hall
