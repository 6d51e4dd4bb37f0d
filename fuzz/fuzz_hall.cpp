// Fuzzing the hall's submission path: any body (a recording, a share link, anything) is read
// and replayed headless, and either refused with a reason or verified; a verified run is the
// same run again from its stored text and from its share link, its digest that text's, and its
// games as the hall enters them (a score above 0, a name of at most 12 bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hall/hall.h"
#include "hall/verify.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool same_games(const hall::Verified& a, const hall::Verified& b) {
    if (a.games.size() != b.games.size()) return false;
    for (std::size_t i = 0; i < a.games.size(); ++i) {
        const hall::Game &x = a.games[i], &y = b.games[i];
        if (x.score != y.score || x.moves != y.moves || x.length_ms != y.length_ms ||
            x.speed != y.speed || x.clock != y.clock || x.typed_name != y.typed_name)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    hall::Limits limits;
    limits.max_events = 4000; // each input stays quick
    const hall::Verified v = hall::verify(body, limits);
    if (!v.ok) {
        check(!v.error.empty());
        return 0;
    }
    check(v.digest == hall::sha256_hex(v.recording));
    for (const hall::Game& g : v.games) {
        check(g.score > 0);
        check(g.moves >= 0);
        check(g.typed_name.size() <= 12);
    }
    const hall::Verified again = hall::verify(v.recording, limits);
    check(again.ok && again.digest == v.digest && same_games(again, v));
    if (v.recording.size() <= hall::kMaxBodyBytes) {
        const hall::Verified link =
            hall::verify("replay=" + hall::share_fragment(v.recording), limits);
        check(link.ok && link.digest == v.digest && same_games(link, v));
    }
    return 0;
}
