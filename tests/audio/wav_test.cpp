// The WAV writer and sink: header fields and sizes, samples read back, the header completed by
// the destructor, a path that cannot be created, and the sink's samples equal to the renderer's.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "analysis.h"
#include "audio/renderer.h"
#include "audio/wav.h"
#include "files.h"

namespace {

using audio::Sample;

// Each run of the tests has a directory of its own, so two runs on one machine never meet.
const testing_support::TempDir& scratch() {
    static const testing_support::TempDir dir;
    return dir;
}

std::string temp_path(const std::string& name) {
    return (scratch().path / (name + ".wav")).string();
}

std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}
std::uint16_t u16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::string tag(const std::vector<std::uint8_t>& b, std::size_t at) {
    return {b.begin() + static_cast<std::ptrdiff_t>(at),
            b.begin() + static_cast<std::ptrdiff_t>(at + 4)};
}

// Checks the header against the file's length and returns the samples.
std::vector<Sample> read_wav(const std::string& path) {
    const std::vector<std::uint8_t> b = read_bytes(path);
    EXPECT_GE(b.size(), 44u);
    if (b.size() < 44) return {};
    EXPECT_EQ(tag(b, 0), "RIFF");
    EXPECT_EQ(u32(b, 4), b.size() - 8);
    EXPECT_EQ(tag(b, 8), "WAVE");
    EXPECT_EQ(tag(b, 12), "fmt ");
    EXPECT_EQ(u32(b, 16), 16u);
    EXPECT_EQ(u16(b, 20), 1u); // PCM
    EXPECT_EQ(u16(b, 22), 1u); // mono
    EXPECT_EQ(u32(b, 24), 48000u);
    EXPECT_EQ(u32(b, 28), 96000u);
    EXPECT_EQ(u16(b, 32), 2u);
    EXPECT_EQ(u16(b, 34), 16u);
    EXPECT_EQ(tag(b, 36), "data");
    EXPECT_EQ(u32(b, 40), b.size() - 44);
    std::vector<Sample> s;
    for (std::size_t i = 44; i + 1 < b.size(); i += 2) s.push_back(static_cast<Sample>(u16(b, i)));
    return s;
}

std::vector<Sample> ramp_samples(std::size_t n) {
    std::vector<Sample> s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<Sample>(static_cast<int>(i * 37) - 30000);
    return s;
}

TEST(WavWriter, WritesHeaderAndSamplesInPieces) {
    const std::string path = temp_path("pieces");
    const std::vector<Sample> s = ramp_samples(10007); // odd size, negative and positive values
    audio::WavWriter w;
    ASSERT_TRUE(w.open(path)) << w.error();
    EXPECT_TRUE(w.write(std::span(s).first(3)));
    EXPECT_TRUE(w.write(std::span(s).subspan(3, 5000)));
    EXPECT_TRUE(w.write(std::span(s).subspan(5003)));
    EXPECT_EQ(w.frames(), 10007);
    EXPECT_TRUE(w.close());
    EXPECT_FALSE(w.is_open());
    EXPECT_EQ(read_wav(path), s);
}

TEST(WavWriter, EmptyFileIsAValidWav) {
    const std::string path = temp_path("empty");
    audio::WavWriter w;
    ASSERT_TRUE(w.open(path));
    EXPECT_TRUE(w.close());
    EXPECT_EQ(read_bytes(path).size(), 44u);
    EXPECT_TRUE(read_wav(path).empty());
}

// A program that leaves early through its destructors still leaves a correct file.
TEST(WavWriter, DestructorCompletesTheHeader) {
    const std::string path = temp_path("dtor");
    const std::vector<Sample> s = ramp_samples(4800);
    {
        audio::WavWriter w;
        ASSERT_TRUE(w.open(path));
        ASSERT_TRUE(w.write(s));
    }
    EXPECT_EQ(read_wav(path), s);
}

TEST(WavWriter, MovedWriterKeepsWriting) {
    const std::string path = temp_path("moved");
    const std::vector<Sample> s = ramp_samples(100);
    audio::WavWriter a;
    ASSERT_TRUE(a.open(path));
    ASSERT_TRUE(a.write(std::span(s).first(40)));
    audio::WavWriter b = std::move(a);
    ASSERT_TRUE(b.write(std::span(s).subspan(40)));
    EXPECT_TRUE(b.close());
    EXPECT_EQ(read_wav(path), s);
}

TEST(WavWriter, UncreatablePathFailsAtOpenWithReason) {
    const std::string path = (scratch().path / "no-such-dir").string() + "/sound.wav";
    audio::WavWriter w;
    EXPECT_FALSE(w.open(path));
    EXPECT_FALSE(w.is_open());
    EXPECT_NE(w.error().find(path), std::string::npos) << w.error();
    EXPECT_NE(w.error().find("No such file or directory"), std::string::npos) << w.error();
    const std::vector<Sample> s(10);
    EXPECT_FALSE(w.write(s));
}

TEST(WavSink, UncreatablePathFailsAtOpen) {
    audio::WavSink sink;
    EXPECT_FALSE(sink.open((scratch().path / "no-such-dir").string() + "/x.wav", 0));
    EXPECT_FALSE(sink.error().empty());
    sink.speaker({10, 1000}); // ignored, no crash
    sink.finish(20);
}

std::vector<dos::SpeakerEvent> tune_at(dos::Millis origin) {
    audio_test::Tune t(origin + 15);
    t.on(1000).wait(20).on(500).wait(50).on(2000).wait(10).off().wait(30);
    t.on(700).wait(50).on(1200).wait(100).off();
    return t.events();
}

// The file holds exactly what the renderer makes of the timeline, from the origin on.
TEST(WavSink, FileEqualsTheRenderedTimeline) {
    const std::string path = temp_path("sink");
    const dos::Millis origin = 123456;
    const dos::Millis end = origin + 320;
    {
        audio::WavSink sink;
        ASSERT_TRUE(sink.open(path, origin)) << sink.error();
        for (const auto& e : tune_at(origin)) sink.speaker(e);
        sink.finish(end);
        EXPECT_TRUE(sink.ok());
    }
    const std::vector<Sample> want = audio::render(tune_at(0), end - origin);
    EXPECT_EQ(read_wav(path), want);
}

// A disk that fills during the run: the sink says so, as the program must after the game.
// A write that fails part way (a file size limit, as a full disk would) is reported, and what
// stood at the path before stays as it was: the file is replaced whole or not at all.
TEST(WavSink, AFailedWriteIsReportedAndLeavesTheOldFile) {
    const std::string path = temp_path("full");
    {
        std::ofstream old(path, std::ios::binary);
        old << "an older take";
    }
    audio::WavSink sink;
    bool opened = false;
    {
        testing_support::FileSizeLimit small(4096);
        ASSERT_TRUE(small.ok());
        opened = sink.open(path, 0);
        for (const auto& e : tune_at(0)) sink.speaker(e);
        sink.finish(60000);
    }
    ASSERT_TRUE(opened) << sink.error();
    EXPECT_FALSE(sink.ok());
    EXPECT_NE(sink.error().find("File too large"), std::string::npos) << sink.error();
    const std::vector<std::uint8_t> now = read_bytes(path);
    EXPECT_EQ(std::string(now.begin(), now.end()), "an older take");
}

TEST(WavSink, DestructorWithoutFinishLeavesAValidFile) {
    const std::string path = temp_path("sink_dtor");
    {
        audio::WavSink sink;
        ASSERT_TRUE(sink.open(path, 0));
        for (const auto& e : tune_at(0)) sink.speaker(e);
    }
    const std::vector<Sample> got = read_wav(path);
    const std::vector<Sample> want = audio::render(tune_at(0), tune_at(0).back().at);
    EXPECT_EQ(got, want); // everything up to the last change
}

} // namespace
