// The recording of a run: everything the game read from outside, in order, as a small versioned
// text file of one event a line. Pure: lines are made from events and read back into them here;
// hosts and stores that write and serve them live beside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/host.h"

namespace replay {

// The format this program writes and the newest it reads.
inline constexpr int kFormatVersion = 1;
// The first word of every recording.
inline constexpr std::string_view kMagic = "mudlex-recording";
// The latest time a line may hold, in ms (15 digits: some 30,000 years).
inline constexpr std::int64_t kMaxTimeMs = 999'999'999'999'999;
// A recording larger than this is refused unread: a real run stays far below it (a line a key).
inline constexpr std::size_t kMaxRecordingBytes = 16u << 20;

enum class Kind : std::uint8_t {
    Key,     // a key byte reached the game (value: the byte)
    Late,    // a pause ended well after its deadline (value) : the clock jumped to `at`
    Clock,   // the wall clock was read (value: seconds since 1970)
    Load,    // the table was loaded (status; text: its bytes, or why it failed)
    Replace, // the table was replaced (ok; text: why not, or a note when ok)
    Lock,    // the table's lock was taken (ok; text: why not)
    Unlock,  // the table's lock was given back
    End,     // input ended for good (the window closed, the terminal hung up, a quit signal)
    Exit,    // the run ended (value: its exit status); always the last line
};

enum class LoadStatus : std::uint8_t { Loaded, Missing, Failed };

struct Event {
    dos::Millis at = 0;     // game-clock time, in ms from the start of the run
    Kind kind = Kind::Key;  //
    std::int64_t value = 0; // Key: 0..255; Late: the deadline; Clock: seconds; Exit: 0..255
    LoadStatus load = LoadStatus::Loaded; // Load only
    bool ok = true;                       // Replace and Lock
    std::string text; // Load: the bytes (Loaded) or the error (Failed); Replace, Lock
    int line = 0;     // where it stands in the file, once read (1 is the header)
    bool operator==(const Event& o) const {
        return at == o.at && kind == o.kind && value == o.value && load == o.load && ok == o.ok &&
               text == o.text;
    }
};

struct Recording {
    int format = kFormatVersion;
    std::string program;       // the version of the program that made it ("1.3.0")
    std::vector<Event> events; // in order; times never decrease
    bool complete = false;     // ends with its Exit line
    // Why it stops short of its end, when it does: the last line cut in the middle (a killed
    // run), or no exit line at all.
    std::string cut;
    // Set by parse() when the text read is exactly the one header_line() and event_line() write
    // for it, whole to its exit line's newline: the text may then stand for the recording
    // without being written again.
    bool as_written = false;
};

// The header, with its newline: the magic word, the format version, the program's version.
std::string header_line(std::string_view program_version);
// One event as its line, with its newline.
std::string event_line(const Event& event);
// The same, appended to `out`.
void append_event_line(std::string& out, const Event& event);

// A byte string as it stands in a line: between double quotes, printable ASCII as it is, and
// \\, \", \r, \n, \t or \xHH for everything else. unescape() takes back exactly what escape()
// makes (and any \xHH); nothing on anything else.
std::string escape(std::string_view bytes);
void append_escaped(std::string& out, std::string_view bytes); // escape(bytes) appended
std::optional<std::string> unescape(std::string_view quoted);

// A text taken from a recording or a link (a word that does not parse, the version in the
// header, a store's reason or note), as every message shows it, wherever it is shown (stderr,
// the terminal, the window, the page): quoted by escape(), so that whoever made the file
// chooses no byte that reaches the viewer's terminal, and cut after its first kShownBytes
// bytes ("..." after the closing quote), so that a line of megabytes makes no such message.
inline constexpr std::size_t kShownBytes = 256;
std::string shown(std::string_view text);

// Reads a whole recording. Refused, with a message that names the line ("line 12: ..."), when
// a line does not parse, its time runs backwards, a key follows the end of input, anything
// follows the exit line, or the format is newer than this program reads. A last line cut in
// the middle is no refusal: the recording ends before it, and says so in `cut`.
struct Parsed {
    std::optional<Recording> recording;
    std::string error;
};
Parsed parse(std::string_view text);

} // namespace replay
