// The replay host: the recorded answers in their turn, the recorded pace on the front's clock,
// and the viewer's keys.
#include "replay/player.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>

namespace replay {

namespace {

std::string describe(const Event& e) {
    switch (e.kind) {
    case Kind::Key:
        return "a key";
    case Kind::Late:
        return "a late pause";
    case Kind::Clock:
        return "the clock";
    case Kind::Load:
        return "a load of the table";
    case Kind::Replace:
        return "a store of the table";
    case Kind::Lock:
        return "the table's lock";
    case Kind::Unlock:
        return "the lock's release";
    case Kind::End:
        return "the end of input";
    case Kind::Exit:
        return "the end of the run";
    }
    return "an event";
}

// An exit status that only a signal gives: 128 + n. The game's own are 0 and 1.
bool by_signal(std::int64_t status) {
    return status > 128 && status <= 255;
}

// How the recorded run was ended, for a status by_signal().
std::string ended_by(std::int64_t status) {
    struct Named {
        int number;
        const char* name;
    };
    static constexpr Named kNames[] = {
        {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},       {SIGQUIT, "SIGQUIT"}, {SIGILL, "SIGILL"},
        {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"},     {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},
        {SIGKILL, "SIGKILL"}, {SIGUSR1, "SIGUSR1"},     {SIGSEGV, "SIGSEGV"}, {SIGUSR2, "SIGUSR2"},
        {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"},     {SIGTERM, "SIGTERM"}, {SIGXCPU, "SIGXCPU"},
        {SIGXFSZ, "SIGXFSZ"}, {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"}, {SIGSYS, "SIGSYS"},
    };
    const int sig = static_cast<int>(status - 128);
    std::string name;
    for (const Named& n : kNames)
        if (n.number == sig) name = n.name;
    if (sig == SIGHUP) name += ": a hang-up, its terminal or window closed, or its display lost";
    if (sig == SIGINT) name += ": Ctrl-C";
    return "the recorded run was ended by signal " + std::to_string(sig) +
           (name.empty() ? "" : " (" + name + ")") + ", status " + std::to_string(status);
}

} // namespace

ReplayHost::ReplayHost(Recording recording, dos::Host& front, bool paced,
                       std::optional<dos::Millis> origin)
    : rec_(std::move(recording)), front_(front), paced_(paced),
      origin_(origin.value_or(front.now())), base_front_(origin_), last_sound_(origin_) {}

const Event* ReplayHost::peek() const {
    return next_ < rec_.events.size() ? &rec_.events[next_] : nullptr;
}

void ReplayHost::part(const std::string& asked) {
    if (off_track_) return;
    off_track_ = true;
    if (const Event* e = peek()) {
        note_ = "the game asked for " + asked + " where the recording has " + describe(*e) +
                " (line " + std::to_string(e->line) + "); the replay stopped there";
    } else {
        note_ = "the recording ends before the game did (" + rec_.cut + ")";
    }
}

// ---- the pace --------------------------------------------------------------------------------

dos::Millis ReplayHost::front_time(dos::Millis at) const {
    dos::Millis d = at - base_game_;
    return base_front_ +
           (pace_ >= 0 ? d / (dos::Millis{1} << pace_) : d * (dos::Millis{1} << -pace_));
}

// The game's time the front's clock stands for now, within the wait for `to`.
void ReplayHost::rebase(dos::Millis to) {
    dos::Millis t = front_.now();
    if (!paused_) {
        dos::Millis d = t - base_front_;
        dos::Millis g = base_game_ + (pace_ >= 0 ? d * (dos::Millis{1} << pace_)
                                                 : d / (dos::Millis{1} << -pace_));
        base_game_ = std::clamp(g, base_game_, std::max(base_game_, to));
    }
    base_front_ = t;
}

// Built by appending: GCC 12 warns falsely (-Wrestrict) on a literal plus a string at -O3.
std::string state_text(bool paused, int pace) {
    std::string pace_text;
    if (pace != 0)
        pace_text.append(pace > 0 ? "x" : "x1/").append(std::to_string(1 << std::abs(pace)));
    std::string text;
    if (paused) text.append("replay paused");
    if (!pace_text.empty()) text.append(paused ? ", at " : "replay at ").append(pace_text);
    return text;
}

void ReplayHost::show_state() {
    std::string text = state_text(paused_, pace_);
    if (text == shown_state_) return;
    shown_state_ = text;
    front_.status(text);
}

void ReplayHost::viewer_key(std::uint8_t key, dos::Millis to) {
    switch (key) {
    case 0: // an extended key: its second code comes with it and means nothing here
        if (!front_.wait_key(std::nullopt)) stopped_ = true;
        break;
    case kStopKey:
        stopped_ = true;
        break;
    case kPauseKey:
        rebase(to);
        paused_ = !paused_;
        break;
    case kFasterKey:
    case '=':
        rebase(to);
        pace_ = std::min(pace_ + 1, kMaxPace);
        break;
    case kSlowerKey:
    case '_':
        rebase(to);
        pace_ = std::max(pace_ - 1, kMinPace);
        break;
    default:
        break;
    }
    show_state();
}

void ReplayHost::keep_pace(dos::Millis to) {
    if (!paced_) return;
    while (!stopped_) {
        if (paused_) {
            auto key = front_.wait_key(std::nullopt);
            if (!key) {
                stopped_ = true; // closed while paused
                return;
            }
            viewer_key(*key, to);
            continue;
        }
        dos::Millis due = front_time(to);
        if (front_.now() >= due) return;
        auto key = front_.wait_key(due);
        if (key) {
            viewer_key(*key, to);
        } else if (front_.now() < due) {
            stopped_ = true; // the front has no more input: closed, hung up, asked to quit
        }
    }
}

// ---- the host ---------------------------------------------------------------------------------

std::optional<std::uint8_t> ReplayHost::wait_key(std::optional<dos::Millis> deadline) {
    std::optional<dos::Millis> end;
    if (deadline) end = std::max(*deadline, now_);
    // Past the end of input, or off the recording: the game runs to its end without waiting.
    if (ended_ || off_track_ || stopped_) {
        if (end) now_ = *end;
        return std::nullopt;
    }
    const Event* e = peek();
    bool due = e != nullptr && (!end || e->at <= *end);
    if (due && (e->kind == Kind::Key || e->kind == Kind::End)) {
        dos::Millis t = std::max(now_, e->at);
        keep_pace(t);
        if (stopped_) {
            if (end) now_ = *end;
            return std::nullopt;
        }
        ++next_;
        now_ = t;
        if (e->kind == Kind::End) {
            ended_ = true;
            return std::nullopt;
        }
        return static_cast<std::uint8_t>(e->value);
    }
    if (end) {
        dos::Millis t = *end;
        if (e != nullptr && e->kind == Kind::Late && e->value == *end) {
            ++next_;
            t = std::max(t, e->at);
        }
        keep_pace(t);
        now_ = t;
        return std::nullopt;
    }
    part("a key");
    return std::nullopt;
}

void ReplayHost::wait_until_seen(const dos::Screen& screen) {
    if (!paced_ || stopped_ || ended_ || off_track_) return;
    const dos::Millis before = front_.now();
    front_.wait_until_seen(screen);
    // A front that can show the screen returns once it has drawn it, which a loaded machine can
    // make take some milliseconds: that is no hold, and moves neither the pace nor the sound.
    // A front that cannot show it holds for as long as its viewer takes to make room.
    const dos::Millis held = front_.now() - before;
    if (held > kDrawingMs) base_front_ += held;
}

std::int64_t ReplayHost::time_seconds() {
    const Event* e = peek();
    if (!off_track_ && e != nullptr && e->kind == Kind::Clock) {
        ++next_;
        clock_ = e->value;
    } else {
        part("the clock");
    }
    return clock_;
}

void ReplayHost::speaker(const dos::SpeakerEvent& event) {
    dos::Millis t = event.at;
    if (paced_) {
        // Past the end of input the game's clock runs ahead of the front's, as it did in the
        // recorded run; once the viewer has stopped, what is left sounds at once.
        t = stopped_ ? front_.now() : front_time(event.at);
        t = std::max(t, last_sound_);
        last_sound_ = t;
    }
    front_.speaker(dos::SpeakerEvent{t, event.hz});
}

// ---- the store --------------------------------------------------------------------------------

game::Store::Load ReplayHost::load(std::size_t max_bytes) {
    using Status = game::Store::Status;
    const Event* e = peek();
    if (!off_track_ && e != nullptr && e->kind == Kind::Load) {
        ++next_;
        switch (e->load) {
        case LoadStatus::Loaded:
            table_ = e->text;
            return {Status::Loaded, e->text.substr(0, max_bytes), {}};
        case LoadStatus::Missing:
            return {Status::Missing, {}, {}};
        case LoadStatus::Failed:
            return {Status::Failed, {}, shown(e->text)};
        }
    }
    part("a load of the table");
    // Off the recording the table stays what it was, in memory.
    if (table_) return {Status::Loaded, table_->substr(0, max_bytes), {}};
    return {Status::Missing, {}, {}};
}

game::Store::Replaced ReplayHost::replace(std::string_view bytes) {
    const Event* e = peek();
    if (!off_track_ && e != nullptr && e->kind == Kind::Replace) {
        ++next_;
        if (!e->ok) return {shown(e->text), {}};
        table_ = std::string(bytes);
        return {{}, e->text.empty() ? std::string() : shown(e->text)};
    }
    part("a store of the table");
    table_ = std::string(bytes);
    return {};
}

std::string ReplayHost::lock() {
    const Event* e = peek();
    if (!off_track_ && e != nullptr && e->kind == Kind::Lock) {
        ++next_;
        return e->ok ? std::string() : shown(e->text);
    }
    part("the table's lock");
    return {};
}

void ReplayHost::unlock() {
    const Event* e = peek();
    if (!off_track_ && e != nullptr && e->kind == Kind::Unlock) {
        ++next_;
        return;
    }
    part("the lock's release");
}

std::string ReplayHost::finish(int status) {
    if (off_track_) return note_;
    if (stopped_) return {};
    const Event* e = peek();
    if (e == nullptr) return "the recording stops short: " + rec_.cut;
    if (e->kind != Kind::Exit)
        return "the game ended before the recording did: line " + std::to_string(e->line) +
               " and after were not played";
    // The game's own status that run is not in the file: the exit line holds the signal's.
    if (by_signal(e->value)) return ended_by(e->value);
    if (e->value != status)
        return "the replay ended with status " + std::to_string(status) +
               ", the recorded run with " + std::to_string(e->value) + " (line " +
               std::to_string(e->line) + ")";
    return {};
}

int ReplayHost::exit_status(int status) const {
    if (off_track_ || stopped_) return status;
    const Event* e = peek();
    if (e != nullptr && e->kind == Kind::Exit && by_signal(e->value))
        return static_cast<int>(e->value);
    return status;
}

} // namespace replay
