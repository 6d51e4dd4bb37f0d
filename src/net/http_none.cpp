// The game built without libcurl's headers: no request is ever made, and asking for one says
// so.
#include "net/http.h"

namespace net {

namespace {
constexpr const char* kWhy = "this mudlex was built without the hall's client (it is built "
                             "where libcurl's headers are found: libcurl4-openssl-dev)";
}

bool available(std::string& error) {
    error = kWhy;
    return false;
}

Response request(const std::string&, bool, std::string_view, std::size_t) {
    Response r;
    r.error = kWhy;
    return r;
}

} // namespace net
