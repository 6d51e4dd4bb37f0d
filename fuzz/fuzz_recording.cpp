// Fuzzing the recording's reader: any bytes are refused with a message naming a line or read;
// what is read writes back to lines that read back the same (and to the very bytes read where
// the reader says they are as written); and the game plays it through to its end on the
// virtual clock. The same bytes as a share link's text are refused naming a line
// or read, and a recording's link gives the same run back (in tokens, the same bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dos/console.h"
#include "dos/virtual_host.h"
#include "game/game.h"
#include "replay/link.h"
#include "replay/player.h"
#include "replay/recording.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// Enough for every run the fuzzer makes up, few enough that each input stays quick.
constexpr std::size_t kMaxEventsPlayed = 4000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto said_well = [](const std::string& error) {
        return error.rfind("line ", 0) == 0 || error.find("too large") == 0;
    };
    replay::Parsed linked = replay::read_link(text);
    check(linked.recording || said_well(linked.error));

    replay::Parsed parsed = replay::parse(text);
    if (!parsed.recording) {
        check(said_well(parsed.error));
        return 0;
    }
    const replay::Recording& rec = *parsed.recording;
    // Its link gives the same run back; in tokens, the same bytes too.
    const std::string link = replay::to_link_text(text);
    replay::Parsed shared = replay::read_link(link);
    check(shared.recording && shared.recording->events == rec.events &&
          shared.recording->complete == rec.complete);
    if (link.rfind("mudlex-link 1\n", 0) == 0) check(replay::from_link_text(link) == text);
    std::string again = replay::header_line(rec.program);
    for (const replay::Event& e : rec.events) again += replay::event_line(e);
    replay::Parsed back = replay::parse(again);
    check(back.recording && back.recording->events == rec.events);
    // A text said to be as written is the text written again, byte for byte (the hall takes
    // such a text as the run's own); what was written again is always as written.
    check(!rec.as_written || again == text);
    check(back.recording->as_written == back.recording->complete);

    if (rec.events.size() > kMaxEventsPlayed) return 0;
    dos::VirtualHost front;
    replay::ReplayHost host(rec, front);
    replay::ReplayStore store(host);
    dos::Console con(host);
    game::Mudlex game(con, store);
    int status = game.main();
    host.finish(status);
    return 0;
}
