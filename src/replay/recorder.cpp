// The recording host's clock and the lines it and the recording store write.
#include "replay/recorder.h"

#include <algorithm>

namespace replay {

namespace {

Event event(Kind kind, std::int64_t value = 0) {
    Event e;
    e.kind = kind;
    e.value = value;
    return e;
}

} // namespace

RecordingHost::RecordingHost(dos::Host& front, LineSink& out, std::string_view program_version)
    : front_(front), out_(out), base_(front.now()) {
    out_.write(header_line(program_version));
}

void RecordingHost::write(Event event) {
    event.at = now_;
    out_.write(event_line(event));
}

std::optional<std::uint8_t> RecordingHost::wait_key(std::optional<dos::Millis> deadline) {
    // The deadline as the replay sees it: never before the clock.
    std::optional<dos::Millis> end;
    if (deadline) end = std::max(*deadline, now_);
    if (ended_) {
        if (end) now_ = *end;
        return std::nullopt;
    }
    // A wait that ends where the last empty one did finds no key in a replay either.
    if (end && *end <= last_empty_) return std::nullopt;

    auto key = front_.wait_key(end ? std::optional<dos::Millis>(*end + base_) : std::nullopt);
    dos::Millis real = front_.now() - base_;
    // A key, and the end of input, come after the last empty wait and within this one.
    dos::Millis t = std::max({real, now_, last_empty_ + 1});
    if (end) t = std::min(t, *end);
    if (key) {
        now_ = t;
        write(event(Kind::Key, *key));
        return key;
    }
    if (!end || real < *end) { // the front has no more input: closed, hung up, asked to quit
        ended_ = true;
        now_ = t;
        write(event(Kind::End));
        return std::nullopt;
    }
    if (real > *end + kLateMs) {
        now_ = real;
        write(event(Kind::Late, *end));
    } else {
        now_ = *end;
    }
    last_empty_ = now_;
    return std::nullopt;
}

std::int64_t RecordingHost::time_seconds() {
    std::int64_t s = front_.time_seconds();
    write(event(Kind::Clock, s));
    return s;
}

void RecordingHost::exit(int status) {
    write(event(Kind::Exit, status));
}

game::Store::Load RecordingStore::load(std::size_t max_bytes) {
    Load got = inner_.load(max_bytes);
    Event e = event(Kind::Load);
    switch (got.status) {
    case Status::Loaded:
        e.load = LoadStatus::Loaded;
        e.text = got.bytes;
        break;
    case Status::Missing:
        e.load = LoadStatus::Missing;
        break;
    case Status::Failed:
        e.load = LoadStatus::Failed;
        e.text = got.error;
        break;
    }
    host_.write(std::move(e));
    return got;
}

game::Store::Replaced RecordingStore::replace(std::string_view bytes) {
    Replaced done = inner_.replace(bytes);
    Event e = event(Kind::Replace);
    e.ok = done.error.empty();
    e.text = e.ok ? done.note : done.error;
    host_.write(std::move(e));
    return done;
}

std::string RecordingStore::lock() {
    std::string error = inner_.lock();
    Event e = event(Kind::Lock);
    e.ok = error.empty();
    e.text = error;
    host_.write(std::move(e));
    return error;
}

void RecordingStore::unlock() {
    inner_.unlock();
    host_.write(event(Kind::Unlock));
}

} // namespace replay
