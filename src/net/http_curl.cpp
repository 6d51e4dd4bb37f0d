// Requests through libcurl, opened with dlopen("libcurl.so.4") when first needed: the program
// holds no link to it, so a player without libcurl plays as before and is told why --hall cannot
// work. Only the header's types and constants are used at build time.
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstring>
#include <mutex>

#include "net/http.h"

namespace net {

namespace {

// The few entry points used, as the library gives them.
struct Curl {
    CURL* (*easy_init)();
    // Variadic as in libcurl, so the compiler converts no argument to the type an option wants:
    // callers must pass 1L for a long and cast sizes to curl_off_t.
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_perform)(CURL*);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    void (*easy_cleanup)(CURL*);
    const char* (*easy_strerror)(CURLcode);
    curl_slist* (*slist_append)(curl_slist*, const char*);
    void (*slist_free_all)(curl_slist*);
    std::string error; // why the library could not be loaded
};

template <class F> bool find(void* lib, const char* name, F& out) {
    out = reinterpret_cast<F>(::dlsym(lib, name));
    return out != nullptr;
}

const Curl& curl() {
    // A static's pointers are zeroed before it is constructed, so easy_init is null when dlopen
    // fails, which is what available() tests. The load is tried once per process; a failure stays.
    static Curl c;
    static std::once_flag once;
    std::call_once(once, [] {
        void* lib = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) {
            const char* why = ::dlerror();
            c.error = std::string("--hall needs libcurl (the package libcurl4): ") +
                      (why ? why : "libcurl.so.4 cannot be loaded");
            return;
        }
        if (!(find(lib, "curl_easy_init", c.easy_init) &&
              find(lib, "curl_easy_setopt", c.easy_setopt) &&
              find(lib, "curl_easy_perform", c.easy_perform) &&
              find(lib, "curl_easy_getinfo", c.easy_getinfo) &&
              find(lib, "curl_easy_cleanup", c.easy_cleanup) &&
              find(lib, "curl_easy_strerror", c.easy_strerror) &&
              find(lib, "curl_slist_append", c.slist_append) &&
              find(lib, "curl_slist_free_all", c.slist_free_all))) {
            c.error = "--hall needs libcurl, and libcurl.so.4 lacks its easy interface";
            // It may have been found before another name was missing; clearing it marks the whole
            // table as unusable.
            c.easy_init = nullptr;
        }
    });
    return c;
}

// Reaches take() as libcurl's user pointer. `too_large` records that take() ended the transfer,
// which libcurl reports only as a failed write.
struct Sink {
    std::string* body;
    std::size_t max;
    bool too_large = false;
};

std::size_t take(char* data, std::size_t size, std::size_t n, void* user) {
    auto* s = static_cast<Sink*>(user);
    const std::size_t len = size * n;
    // Tested before appending, so the body stays within `max`; an answer of exactly `max` bytes
    // passes.
    if (s->body->size() + len > s->max) {
        s->too_large = true;
        return 0; // ends the transfer
    }
    s->body->append(data, len);
    return len;
}

// "scheme://host:port" of an absolute address, with the port filled in and the host in lower
// case; empty when it is not http or https.
std::string origin(std::string_view url) {
    std::string scheme;
    if (url.substr(0, 7) == "http://")
        scheme = "http";
    else if (url.substr(0, 8) == "https://")
        scheme = "https";
    else
        return "";
    std::string_view rest = url.substr(scheme.size() + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    // A user part is not the host: "me@Hall" under http ends up as "hall:80".
    if (std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    std::string host(rest);
    for (char& ch : host) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    const std::size_t bracket = host.rfind(']');
    const std::size_t colon = host.rfind(':');
    // The last colon marks a port unless it lies within the brackets of an IPv6 host: "[::1]" gets
    // a port added, "[::1]:8080" stays. With a port filled in, host_of() can cut at the last
    // colon.
    if (colon == std::string::npos || (bracket != std::string::npos && colon < bracket))
        host += scheme == "http" ? ":80" : ":443";
    return scheme + "://" + host;
}

// The host of an origin, without its port.
std::string_view host_of(std::string_view o) {
    // Needs a non-empty origin, with its "://" and port.
    o = o.substr(o.find("://") + 3);
    return o.substr(0, o.rfind(':'));
}

} // namespace

bool available(std::string& error) {
    const Curl& c = curl();
    if (c.easy_init == nullptr) {
        error = c.error;
        return false;
    }
    return true;
}

// Each turn of the loop makes one transfer on a handle of its own, then returns or moves `url` to
// the redirect's target. A status outside 300 to 399 comes back with `error` empty, so callers
// must judge it themselves. After a failed transfer `body` may hold part of an answer.
Response request(const std::string& first_url, bool post, std::string_view body,
                 std::size_t max_bytes) {
    Response r;
    if (!available(r.error)) return r;
    const Curl& c = curl();
    std::string url = first_url;
    for (int hop = 0;; ++hop) {
        CURL* h = c.easy_init();
        if (h == nullptr) {
            r.error = "libcurl could not start a request";
            return r;
        }
        r.body.clear();
        Sink sink{&r.body, max_bytes};
        curl_slist* headers = nullptr;
        char error[CURL_ERROR_SIZE] = "";
        c.easy_setopt(h, CURLOPT_URL, url.c_str());
        c.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        c.easy_setopt(h, CURLOPT_TIMEOUT, kTimeoutSeconds);
        c.easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kTimeoutSeconds);
        // Redirects are looked at here, never followed by the library.
        c.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        c.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        c.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        c.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        // Refuses by the announced length, before the body arrives; take() covers answers that
        // announce none.
        c.easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes));
        c.easy_setopt(h, CURLOPT_WRITEFUNCTION, &take);
        c.easy_setopt(h, CURLOPT_WRITEDATA, &sink);
        c.easy_setopt(h, CURLOPT_ERRORBUFFER, error);
        c.easy_setopt(h, CURLOPT_USERAGENT, "mudlex");
        if (post) {
            headers = c.slist_append(headers, "Content-Type: text/plain");
            // An empty Expect header keeps libcurl from waiting for a 100 Continue before it sends
            // a larger body.
            headers = c.slist_append(headers, "Expect:");
            c.easy_setopt(h, CURLOPT_HTTPHEADER, headers);
            // libcurl does not copy these bytes, so `body` must live through easy_perform.
            c.easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
            c.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        }
        const CURLcode done = c.easy_perform(h);
        long status = 0;
        char* type = nullptr;
        char* location = nullptr;
        c.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        c.easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type);
        c.easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
        // The strings from easy_getinfo belong to the handle, so they are copied before the
        // cleanup. libcurl makes this address absolute even when the Location was relative, which
        // origin() needs.
        const std::string next = location ? location : "";
        r.type = type ? type : "";
        r.status = status;
        // Must come first: a transfer ended by take() also fails the CURLE_OK test and would be
        // told as a write error. A bound of 16u << 20 reads as 16 MiB.
        if (sink.too_large || done == CURLE_FILESIZE_EXCEEDED) {
            r.error = "its answer is larger than " + std::to_string(max_bytes >> 20) + " MiB";
        } else if (done == CURLE_OPERATION_TIMEDOUT) {
            r.error = "it did not answer within " + std::to_string(kTimeoutSeconds) + " s";
        } else if (done != CURLE_OK) {
            r.error = error[0] != '\0' ? error : c.easy_strerror(done);
        }
        c.easy_cleanup(h);
        c.slist_free_all(headers);
        if (!r.error.empty() || status < 300 || status > 399) return r;

        // A redirect: followed only where it keeps to the hall.
        const std::string from = origin(url), to = origin(next);
        // The test for empty stays in front because host_of() needs an origin. Ports may differ,
        // and http may move to https.
        const bool same_place = !to.empty() && host_of(from) == host_of(to) &&
                                !(from.substr(0, 5) == "https" && to.substr(0, 5) != "https");
        const bool keeps_post = status == 307 || status == 308;
        if (next.empty()) {
            r.error = "it answered " + std::to_string(status) + " with no address to go to";
        } else if (!same_place) {
            // `next` is the server's text as it came; entries_of() and fetch_recording() pass the
            // error through printable().
            r.error = "it redirected to another host (" + next + "), which is not followed";
        } else if (post && !keeps_post) {
            r.error = "it answered a submission with " + std::to_string(status) +
                      " (a redirect that would drop it) to " + next;
        } else if (hop >= 3) {
            // Hops 0, 1 and 2 may go on; a redirect answering the fourth request (hop 3) ends
            // here.
            r.error = "it redirected more than three times";
        } else {
            url = next;
            continue;
        }
        r.body.clear();
        return r;
    }
}

} // namespace net
