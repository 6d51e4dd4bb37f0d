// The recording's lines: every kind of event written and read back, a table of files that are
// refused, each with the line it names, or read as cut short; and the share link's text.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "replay/link.h"
#include "replay/recording.h"

using namespace replay;

namespace {

const std::string kHeader = "mudlex-recording 1 1.3.0\n";

Event ev(dos::Millis at, Kind kind, std::int64_t value = 0) {
    Event e;
    e.at = at;
    e.kind = kind;
    e.value = value;
    return e;
}
Event with_text(Event e, std::string text, bool ok = true, LoadStatus load = LoadStatus::Loaded) {
    e.text = std::move(text);
    e.ok = ok;
    e.load = load;
    return e;
}

// ---- writing and reading back -----------------------------------------------------------------

TEST(RecordingFormat, EveryKindOfEventReadsBackAsWritten) {
    std::string all_bytes;
    for (int b = 0; b < 256; ++b) all_bytes.push_back(static_cast<char>(b));
    const std::vector<Event> events = {
        ev(0, Kind::Clock, 883612800),
        ev(0, Kind::Clock, -5),
        ev(812, Kind::Key, 107),
        ev(1500, Kind::Key, 0),
        ev(1500, Kind::Key, 255),
        ev(1700, Kind::Late, 1650),
        with_text(ev(1700, Kind::Load), "Donald duck\r\n300\r\n\"quoted\" \\ back\ttab"),
        with_text(ev(1700, Kind::Load), all_bytes),
        with_text(ev(1700, Kind::Load), "", true),
        with_text(ev(1701, Kind::Load), "", true, LoadStatus::Missing),
        with_text(ev(1702, Kind::Load), "Permission denied", true, LoadStatus::Failed),
        with_text(ev(1800, Kind::Replace), ""),
        with_text(ev(1800, Kind::Replace), "kept the old table's mode", true),
        with_text(ev(1800, Kind::Replace), "No space left on device", false),
        with_text(ev(1800, Kind::Lock), ""),
        with_text(ev(1800, Kind::Lock), "the file is locked", false),
        ev(1801, Kind::Unlock),
        ev(2000, Kind::End),
        ev(2100, Kind::Exit, 1),
    };
    std::string text = header_line("1.3.0");
    for (const Event& e : events) {
        std::string line = event_line(e);
        ASSERT_EQ(line.back(), '\n');
        EXPECT_EQ(line.find('\n'), line.size() - 1) << line; // one event, one line
        text += line;
    }
    Parsed p = parse(text);
    ASSERT_TRUE(p.recording) << p.error;
    EXPECT_EQ(p.recording->program, "1.3.0");
    EXPECT_TRUE(p.recording->complete);
    EXPECT_TRUE(p.recording->cut.empty());
    ASSERT_EQ(p.recording->events.size(), events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(p.recording->events[i], events[i])
            << "event " << i << ": " << event_line(events[i]);
        EXPECT_EQ(p.recording->events[i].line, static_cast<int>(i) + 2);
    }
}

// A text read exactly as this program writes it is said to be so (the hall keys a run by that
// text, and takes such a body as it is); one the reader takes though it is written otherwise
// (a number with a leading zero, "-0", a blank at a line's end, a byte as \xHH that is written
// as it is, another header, no newline after the exit line) is not, nor is one that stops short.
TEST(RecordingFormat, ATextIsSaidToBeAsWrittenOnlyWhenItIs) {
    const std::string written = kHeader + "0 clock 883612800\n"
                                          "0 clock -5\n"
                                          "812 key 107\n"
                                          "1700 late 1650\n"
                                          "1700 load loaded \"Ann\\r\\n10\\x1b\"\n"
                                          "1701 lock ok\n"
                                          "1800 replace ok\n"
                                          "1800 replace ok \"a note\"\n"
                                          "1801 unlock\n"
                                          "1900 key 9\n"
                                          "1950 key 0\n"
                                          "2000 end\n"
                                          "2100 exit 1\n";
    Parsed p = parse(written);
    ASSERT_TRUE(p.recording) << p.error;
    EXPECT_TRUE(p.recording->as_written);
    std::string again = header_line(p.recording->program);
    for (const Event& e : p.recording->events) again += event_line(e);
    EXPECT_EQ(again, written);

    struct Case {
        const char* what;
        const char* from;
        const char* to;
    };
    const Case cases[] = {
        {"a time with a leading zero", "812 key", "0812 key"},
        {"a key with a leading zero", "key 9\n", "key 09\n"},
        {"a zero key written 00", "key 0\n", "key 00\n"},
        {"a clock of -0", "clock -5", "clock -0"},
        {"a clock of -05", "clock -5", "clock -05"},
        {"a blank after unlock", "unlock\n", "unlock \n"},
        {"a blank after end", "end\n", "end \n"},
        {"a blank after replace ok", "1800 replace ok\n", "1800 replace ok \n"},
        {"a blank after lock ok", "lock ok\n", "lock ok \n"},
        {"a letter as \\xHH", "\"Ann", "\"\\x41nn"},
        {"a byte's hex in capitals", "\\x1b", "\\x1B"},
        {"the format as 01", "mudlex-recording 1 ", "mudlex-recording 01 "},
        {"a blank after the version", "1.3.0\n", "1.3.0 \n"},
        {"no newline after the exit line", "exit 1\n", "exit 1"},
        {"no exit line", "2100 exit 1\n", ""},
        {"its last line cut", "2100 exit 1\n", "2100 ex"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = written;
        const std::size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, std::string_view(c.from).size(), c.to);
        Parsed q = parse(text);
        ASSERT_TRUE(q.recording) << q.error;
        EXPECT_FALSE(q.recording->as_written) << text;
    }
}

TEST(RecordingFormat, LinesAreTheDocumentedText) {
    struct Case {
        Event event;
        const char* line;
    };
    const Case cases[] = {
        {ev(812, Kind::Key, 13), "812 key 13\n"},
        {ev(0, Kind::Clock, 883612800), "0 clock 883612800\n"},
        {ev(1730, Kind::Late, 1700), "1730 late 1700\n"},
        {with_text(ev(9, Kind::Load), "Goofy\r\n1\x01"), "9 load loaded \"Goofy\\r\\n1\\x01\"\n"},
        {with_text(ev(9, Kind::Load), "", true, LoadStatus::Missing), "9 load missing\n"},
        {with_text(ev(9, Kind::Load), "denied", true, LoadStatus::Failed),
         "9 load failed \"denied\"\n"},
        {with_text(ev(9, Kind::Replace), ""), "9 replace ok\n"},
        {with_text(ev(9, Kind::Replace), "full", false), "9 replace failed \"full\"\n"},
        {ev(10, Kind::End), "10 end\n"},
        {ev(11, Kind::Exit, 1), "11 exit 1\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(event_line(c.event), c.line);
    EXPECT_EQ(header_line("1.3.0"), kHeader);
}

TEST(RecordingFormat, EscapeRefusesWhatItNeverWrites) {
    const char* bad[] = {"abc",      "\"abc",     "abc\"",  "\"a\"b\"",      "\"\\q\"",
                         "\"\\x4\"", "\"\\xg0\"", "\"\\\"", "\"tab\there\"", "\"\xff\""};
    for (const char* b : bad) EXPECT_FALSE(unescape(b)) << b;
    EXPECT_EQ(unescape("\"\\x4A\\x4a\""), "JJ");
    EXPECT_EQ(unescape("\"\""), "");
}

// ---- files refused, each naming its line --------------------------------------------------------

TEST(RecordingFormat, RefusedFilesNameTheLine) {
    struct Case {
        const char* what;
        std::string text;
        const char* error; // the start of the message
        const char* says;  // and a part of it
    };
    const std::string ok = kHeader + "0 clock 5\n";
    const Case cases[] = {
        {"empty", "", "line 1:", "empty"},
        {"not a recording", "hello\n", "line 1:", "not a mudlex recording"},
        {"a newer format", "mudlex-recording 2 9.0.0\n0 key 1\n", "line 1:", "newer"},
        {"no version", "mudlex-recording 1\n", "line 1:", "header"},
        {"format zero", "mudlex-recording 0 1.0\n", "line 1:", "header"},
        {"a header cut short", "mudlex-recording 1 1.3", "line 1:", "header"},
        {"a time that is no number", ok + "x key 1\n", "line 3:", "time"},
        {"a negative time", ok + "-5 key 1\n", "line 3:", "time"},
        {"an unknown event", ok + "5 jump 1\n", "line 3:", "jump"},
        {"a key past 255", ok + "5 key 256\n", "line 3:", "0 to 255"},
        {"a key without its byte", ok + "5 key\n", "line 3:", "0 to 255"},
        {"a key of two bytes", ok + "5 key 1 2\n", "line 3:", "0 to 255"},
        {"an empty line", ok + "\n5 key 1\n", "line 3:", "time"},
        {"a line ended in CR LF", ok + "5 key 1\r\n", "line 3:", "0 to 255"},
        {"a clock of letters", ok + "5 clock soon\n", "line 3:", "seconds"},
        {"a late pause after its time", ok + "5 late 6\n", "line 3:", "deadline"},
        {"a load of no kind", ok + "5 load fine\n", "line 3:", "loaded, missing or failed"},
        {"a load with no quotes", ok + "5 load loaded abc\n", "line 3:", "quoted"},
        {"a load with a bad escape", ok + "5 load loaded \"a\\q\"\n", "line 3:", "quoted"},
        {"a missing load with bytes", ok + "5 load missing \"x\"\n", "line 3:", "nothing"},
        {"a replace of no kind", ok + "5 replace maybe\n", "line 3:", "ok or failed"},
        {"a failed replace with no reason", ok + "5 replace failed\n", "line 3:", "quoted"},
        {"an end with words", ok + "5 end now\n", "line 3:", "nothing"},
        {"an event's word with a NUL after it", ok + std::string("5 end\0\n", 7),
         "line 3:", "no event"},
        {"an event's word with a NUL in it", ok + std::string("5 e\0d\n", 7),
         "line 3:", "no event"},
        {"times that run backwards", ok + "700 key 1\n500 key 2\n", "line 4:", "before"},
        {"a key after the end of input", ok + "5 end\n6 key 1\n", "line 4:", "after the input"},
        {"a line after the exit", ok + "5 exit 0\n6 clock 1\n", "line 4:", "exit line"},
        {"a second exit", ok + "5 exit 0\n6 exit 0\n", "line 4:", "exit line"},
        {"an exit past 255", ok + "5 exit 300\n", "line 3:", "0 to 255"},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.text);
        EXPECT_FALSE(p.recording) << c.what;
        EXPECT_EQ(p.error.rfind(c.error, 0), 0u) << c.what << ": " << p.error;
        EXPECT_NE(p.error.find(c.says), std::string::npos) << c.what << ": " << p.error;
    }
}

TEST(RecordingFormat, TooLargeIsRefusedUnread) {
    std::string huge = kHeader;
    while (huge.size() <= kMaxRecordingBytes) huge += "5 key 1\n";
    Parsed p = parse(huge);
    EXPECT_FALSE(p.recording);
    EXPECT_NE(p.error.find("too large"), std::string::npos) << p.error;
}

// ---- cut short: read up to the last whole line
// ---------------------------------------------------

TEST(RecordingFormat, AFileCutShortReadsToItsLastWholeLine) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t events;
        const char* cut;
    };
    const std::string lines = kHeader + "0 clock 5\n10 key 107\n";
    const Case cases[] = {
        {"cut in the middle of a line", lines + "20 ke", 2, "line 4 is cut short"},
        {"cut inside a quoted table", lines + "20 load loaded \"Donald", 2, "line 4 is cut short"},
        {"cut after a whole line", lines, 2, "without the run's exit line"},
        {"only the header", kHeader, 0, "without the run's exit line"},
        {"a last line whole but for its newline", lines + "20 key 1", 3, "without"},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.text);
        ASSERT_TRUE(p.recording) << c.what << ": " << p.error;
        EXPECT_FALSE(p.recording->complete) << c.what;
        EXPECT_EQ(p.recording->events.size(), c.events) << c.what;
        EXPECT_NE(p.recording->cut.find(c.cut), std::string::npos)
            << c.what << ": " << p.recording->cut;
    }
}

} // namespace

// ---- the share link's text
// ------------------------------------------------------------------------

namespace {

TEST(RecordingLink, TimesBecomeStepsAndComeBack) {
    struct Case {
        const char* what;
        std::string recording;
        std::string link;
    };
    const Case cases[] = {
        {"keys", kHeader + "0 clock 5\n812 key 107\n1500 key 0\n1500 key 72\n1750 exit 0\n",
         kHeader + "0 clock 5\n812 key 107\n688 key 0\n0 key 72\n250 exit 0\n"},
        {"a table with blanks in it", kHeader + "40 load loaded \"a b\\r\\n\"\n41 end\n",
         kHeader + "40 load loaded \"a b\\r\\n\"\n1 end\n"},
        {"cut in the middle of a line", kHeader + "100 key 1\n250 ke",
         kHeader + "100 key 1\n150 ke"},
        {"only the header", kHeader, kHeader},
    };
    // Links are written in tokens now (tests/replay/link_test.cpp); those of steps still open.
    for (const Case& c : cases) {
        EXPECT_EQ(from_link_text(to_link_text(c.recording)), c.recording) << c.what;
        EXPECT_EQ(from_link_text(c.link), c.recording) << c.what;
    }
    // A time the tokens would not write back as it stands (leading zeros): as steps.
    EXPECT_EQ(to_link_text(kHeader + "0 clock 5\n0812 key 107\n"),
              kHeader + "0 clock 5\n812 key 107\n");
    EXPECT_FALSE(from_link_text(kHeader + "x key 1\n"));
    EXPECT_FALSE(from_link_text(kHeader + "-5 key 1\n"));
}

// Steps of up to 16 digits each may add up past any clock, and past what an int64 holds: the
// link is refused, naming the line, before the sum can overflow.
TEST(RecordingLink, StepsThatAddUpPastAnyTimeAreRefused) {
    auto steps = [](int count, const std::string& step) {
        std::string out = kHeader;
        for (int i = 0; i < count; ++i) out += step + " key 1\n";
        return out;
    };
    struct Case {
        const char* what;
        std::string link;
        const char* says; // "" when it reads
    };
    const Case cases[] = {
        {"steps up to the latest time", steps(1, "999999999999999"), ""},
        {"one more", steps(1, "999999999999999") + "1 key 1\n", "line 3: the time steps add up"},
        {"a step of 16 digits", steps(1, "1000000000000000"), "line 2: the time steps add up"},
        {"923 steps that add up past INT64_MAX", steps(923, "9999999999999999"),
         "line 2: the time steps add up"},
        {"past the latest time after many small steps",
         steps(1000, "0") + steps(2, "9999999999999999").substr(kHeader.size()),
         "line 1002: the time steps add up past 999999999999999 ms"},
        // A last line cut short is no event: its digits stay as they are, as a recording's
        // cut line does, and the run reads to where it stops.
        {"past the latest time on a last line cut short",
         steps(1, "999999999999999") + "9999999999999999 ke", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        auto text = from_link_text(c.link, &error);
        Parsed read = read_link(c.link);
        if (*c.says == '\0') {
            EXPECT_TRUE(text) << error;
            EXPECT_TRUE(read.recording) << read.error;
            continue;
        }
        EXPECT_FALSE(text);
        EXPECT_EQ(error.rfind(c.says, 0), 0u) << error;
        EXPECT_FALSE(read.recording);
        EXPECT_EQ(read.error, error);
    }
}

} // namespace
