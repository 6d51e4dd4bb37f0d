// The one HTTP request the game makes of a hall: libcurl, loaded when first needed, so that the
// game runs (and its package installs) without it. Bounded in time, size and where it may go.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace net {

inline constexpr long kTimeoutSeconds = 5; // a whole request, from connecting to the last byte

struct Response {
    std::string error; // why there is no answer, in one line; empty when there is one
    long status = 0;   // the HTTP status
    std::string body;  // at most the bound asked for
    std::string type;  // the Content-Type
};

// Whether requests can be made: libcurl is loaded (once) and this build has the client. False,
// with why, otherwise.
bool available(std::string& error);

// GET `url`, or POST `body` as text/plain when `post`. An answer longer than `max_bytes` is
// cut off and reported as an error. A redirect is followed only to the same host (never from
// https to http), at most three times, and a POST only by 307 and 308, which keep it
// a POST; any other is reported.
Response request(const std::string& url, bool post, std::string_view body, std::size_t max_bytes);

// "http" or "https" and a host: the only addresses asked for.
bool web_address(std::string_view url);

} // namespace net
