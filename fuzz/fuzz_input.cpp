// Fuzzing the console's readers: any keys, typed at any moment, read by key reads, number reads
// and line input in any order, never break the screen model or the readers' limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dos/console.h"
#include "dos/virtual_host.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    dos::VirtualHost host;
    dos::Console con(host);
    con.textmode(data[0] & 1 ? 1 : 3);
    // The keys arrive spread over time, so some meet a full type-ahead during a delay.
    dos::Millis at = 0;
    for (std::size_t i = 1; i < size; ++i) {
        at += data[i] & 3;
        host.key_at(at, data[i]);
    }
    const std::uint8_t plan = data[0] >> 1;
    for (int step = 0; step < 64 && !con.input_ended(); ++step) {
        switch ((plan + step) % 4) {
        case 0:
            con.getch();
            break;
        case 1: {
            std::int16_t v = 0;
            int r = con.scanf_d(v);
            check(r == 0 || r == 1 || r == dos::kEof);
            break;
        }
        case 2: {
            std::string line;
            if (con.gets(line)) check(line.size() <= static_cast<std::size_t>(dos::kLineMax));
            break;
        }
        default:
            con.delay(data[step % size] & 7);
            break;
        }
        const dos::Screen& s = con.screen();
        check(s.on_screen(s.cur_x, s.cur_y));
    }
    return 0;
}
