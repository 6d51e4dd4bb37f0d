// The GIF export read back with giflib: its size and palette for each look and aspect, the
// loop, the frames' times against the replay's screens (pauses shortened to 2 s), the cursor's
// blink, the first and last pictures against the renderer's own frames at 4:3 and square, and
// the farewell at the end of a game that ends on the high-score table.
#include <gtest/gtest.h>

#include <gif_lib.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <numeric>
#include <string>
#include <tuple>
#include <vector>

#include "dos/console.h"
#include "dos/virtual_host.h"
#include "export/export.h"
#include "export/gif.h"
#include "export/gif_encode.h"
#include "files.h"
#include "game/game.h"
#include "pixel/palette.h"
#include "pixel/render.h"
#include "replay/player.h"
#include "replay/recorder.h"
#include "replay/recording.h"
#include "store/memory_store.h"

using testing_support::TempDir;

namespace {

// A run with two long waits: 10 s on the title, 10 s on the options with the cursor shown;
// then the field, and Esc.
const std::string kRun = "mudlex-recording 1 1.3.0\n"
                         "0 clock 883612800\n"
                         "10000 key 107\n"
                         "20000 key 49\n"
                         "20000 key 13\n"
                         "20300 key 50\n"
                         "20300 key 13\n"
                         "24000 key 0\n"
                         "24000 key 72\n"
                         "24200 key 0\n"
                         "24200 key 75\n"
                         "25000 key 27\n"
                         "25100 exit 0\n";

replay::Recording recording() {
    replay::Parsed p = replay::parse(kRun);
    EXPECT_TRUE(p.recording) << p.error;
    return *p.recording;
}

replay::Recording parsed(const std::string& text) {
    replay::Parsed p = replay::parse(text);
    EXPECT_TRUE(p.recording) << p.error;
    return p.recording ? *p.recording : replay::Recording{};
}

struct Shown {
    dos::Millis at;
    dos::Screen screen;
};

// The screens the replay presents, with the game's times, and last the screen the game leaves
// (the farewell), which a front end is given as the replay ends.
std::vector<Shown> presented(replay::Recording run = recording()) {
    dos::VirtualHost front;
    replay::ReplayHost host(std::move(run), front, false);
    replay::ReplayStore store(host);
    dos::Console con(host);
    game::Mudlex game(con, store);
    std::vector<Shown> out;
    front.on_present = [&](const dos::Screen& s, dos::Millis) { out.push_back({host.now(), s}); };
    game.main();
    out.push_back({host.now(), con.screen()});
    return out;
}

struct Gif {
    GifFileType* f = nullptr;
    explicit Gif(const std::filesystem::path& p) {
        int error = 0;
        f = DGifOpenFileName(p.c_str(), &error);
        if (f != nullptr && DGifSlurp(f) == GIF_ERROR) {
            DGifCloseFile(f, &error);
            f = nullptr;
        }
    }
    ~Gif() {
        int error = 0;
        if (f != nullptr) DGifCloseFile(f, &error);
    }
    int delay(int i) const {
        GraphicsControlBlock gcb{};
        DGifSavedExtensionToGCB(f, i, &gcb);
        return gcb.DelayTime;
    }
    // The picture after frame `i`, each frame drawn over the ones before.
    std::vector<std::uint8_t> canvas_after(int i) const {
        std::vector<std::uint8_t> c(static_cast<std::size_t>(f->SWidth * f->SHeight), 0);
        for (int k = 0; k <= i; ++k) draw(k, c);
        return c;
    }
    // Each frame's picture in turn, to `see(i, canvas)`.
    void pictures(const std::function<void(int, const std::vector<std::uint8_t>&)>& see) const {
        std::vector<std::uint8_t> c(static_cast<std::size_t>(f->SWidth * f->SHeight), 0);
        for (int k = 0; k < f->ImageCount; ++k) {
            draw(k, c);
            see(k, c);
        }
    }
    void draw(int k, std::vector<std::uint8_t>& c) const {
        const SavedImage& im = f->SavedImages[k];
        const GifImageDesc& d = im.ImageDesc;
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x)
                c[static_cast<std::size_t>((d.Top + y) * f->SWidth + d.Left + x)] =
                    im.RasterBits[y * d.Width + x];
    }
};

// The renderer's frame of a screen on the 80-column canvas of `height` rows, in the blinks'
// phases at `at_ms`: each canvas row the frame row under its centre (the upper one when the
// centre is on an edge).
std::vector<std::uint8_t> rendered(const dos::Screen& s, pixel::Look look, int width, int height,
                                   std::int64_t at_ms = 0) {
    pixel::Frame frame = pixel::render(s, pixel::phases_at(at_ms, look), look);
    std::vector<std::uint8_t> c(static_cast<std::size_t>(width * height));
    int scale = width / frame.width;
    for (int y = 0; y < height; ++y) {
        const int row = ((2 * y + 1) * frame.height + 2 * height - 1) / (2 * height) - 1;
        for (int x = 0; x < width; ++x)
            c[static_cast<std::size_t>(y * width + x)] = frame.at(x / scale, row);
    }
    return c;
}

bool shows(const dos::Screen& s, const std::string& words) {
    return s.text().find(words) != std::string::npos;
}

// At 4:3 by default, as the monitor showed both looks; square on request.
TEST(GifExport, ReadsBackWithItsSizePaletteAndLoopInEachLookAndAspect) {
    struct Case {
        exporter::Drawing drawing;
        int width, height;
    };
    using exporter::Aspect;
    const Case cases[] = {
        {pixel::Look::Vga, 720, 540},
        {pixel::Look::Cga, 640, 480},
        {{pixel::Look::Vga, Aspect::Square}, 720, 400},
        {{pixel::Look::Cga, Aspect::Square}, 640, 200},
    };
    for (const Case& c : cases) {
        TempDir dir;
        auto path = dir.path / "run.gif";
        exporter::Exported done = exporter::export_gif(recording(), path.string(), c.drawing);
        ASSERT_TRUE(done.ok) << done.error;
        EXPECT_FALSE(std::filesystem::exists(dir.path / "run.gif.part"));
        Gif gif(path);
        ASSERT_NE(gif.f, nullptr);
        EXPECT_EQ(gif.f->SWidth, c.width);
        EXPECT_EQ(gif.f->SHeight, c.height);
        ASSERT_NE(gif.f->SColorMap, nullptr);
        ASSERT_EQ(gif.f->SColorMap->ColorCount, 16);
        for (int i = 0; i < 16; ++i) {
            const GifColorType& got = gif.f->SColorMap->Colors[i];
            const pixel::Rgb& want = pixel::kPalette[static_cast<std::size_t>(i)];
            EXPECT_EQ(got.Red, want.r);
            EXPECT_EQ(got.Green, want.g);
            EXPECT_EQ(got.Blue, want.b);
        }
        EXPECT_EQ(gif.f->ImageCount, done.frames);
        // The NETSCAPE2.0 block before the first frame makes it loop.
        bool loops = false;
        for (int i = 0; i < gif.f->SavedImages[0].ExtensionBlockCount; ++i) {
            const ExtensionBlock& e = gif.f->SavedImages[0].ExtensionBlocks[i];
            if (e.ByteCount == 11 &&
                std::string(reinterpret_cast<char*>(e.Bytes), 11) == "NETSCAPE2.0")
                loops = true;
        }
        EXPECT_TRUE(loops);
    }
}

TEST(GifExport, FramesTakeTheRunsTimeWithPausesShortened) {
    TempDir dir;
    auto path = dir.path / "run.gif";
    exporter::Exported done = exporter::export_gif(recording(), path.string(), pixel::Look::Vga);
    ASSERT_TRUE(done.ok) << done.error;
    Gif gif(path);
    ASSERT_NE(gif.f, nullptr);

    // The run's time as the replay shows it, each wait cut to 2 s, and 2 s for the last screen.
    std::vector<Shown> shown = presented();
    ASSERT_GT(shown.size(), 20u);
    std::int64_t expect_ms = exporter::kMaxPauseMs;
    for (std::size_t i = 1; i < shown.size(); ++i)
        expect_ms += std::min<std::int64_t>(shown[i].at - shown[i - 1].at, exporter::kMaxPauseMs);
    std::int64_t total_cs = 0;
    int blinks = 0;
    for (int i = 0; i < gif.f->ImageCount; ++i) {
        int d = gif.delay(i);
        total_cs += d;
        EXPECT_GE(d, exporter::kMinDelayCs) << "frame " << i;
        EXPECT_LE(d, exporter::kMaxPauseMs / 10 * 2) << "frame " << i;
        blinks += d == 11 || d == 12; // a cursor phase at 70 Hz: 8 frames, 114 ms
    }
    EXPECT_NEAR(static_cast<double>(total_cs), static_cast<double>(expect_ms) / 10.0, 1.0);
    EXPECT_EQ(done.shown_ms, total_cs * 10);
    // Ten seconds on the title are two in the animation; on the options the cursor blinks.
    EXPECT_EQ(gif.delay(0), 200);
    EXPECT_GE(blinks, 15);
    EXPECT_LT(gif.f->ImageCount, 400);

    // The first picture is the title as the renderer draws it, the last the farewell (in the
    // cursor's phase where the last frame begins).
    ASSERT_TRUE(shows(shown.back().screen, "Thank you for:"));
    EXPECT_TRUE(gif.canvas_after(0) == rendered(shown.front().screen, pixel::Look::Vga, 720, 540));
    const int last = gif.f->ImageCount - 1;
    EXPECT_TRUE(gif.canvas_after(last) == rendered(shown.back().screen, pixel::Look::Vga, 720, 540,
                                                   (total_cs - gif.delay(last)) * 10));
}

// A game played on the virtual host and recorded: the title, the options (sound off, speed 2),
// one step up and one back down across its own path, which loses; the high-score table, a name
// for it when it asks; then Esc, and the farewell.
replay::Recording lost_game() {
    dos::VirtualHost host;
    replay::StringSink sink;
    replay::RecordingHost rec(host, sink, "test");
    store::MemoryStore memory;
    replay::RecordingStore store(memory, rec);
    dos::Console con(rec);
    game::Mudlex game(con, store);
    host.key_at(1000, 'k');
    host.line_at(1700, "0");
    host.line_at(2100, "2");
    for (auto [at, scan] : {std::pair{4000, 72}, std::pair{4300, 80}}) {
        host.key_at(at, 0);
        host.key_at(at, scan);
    }
    host.on_idle = [&con](dos::VirtualHost& h) {
        h.advance(3000);
        if (shows(con.screen(), "Esc to exit")) {
            h.key(27);
        } else {
            h.line("Ann");
        }
    };
    rec.exit(game.main());
    return parsed(sink.text);
}

TEST(GifExport, AGameEndsOnTheFarewellAfterTheHighScores) {
    const std::vector<Shown> shown = presented(lost_game());
    ASSERT_GE(shown.size(), 2u);
    const dos::Screen& scores = shown[shown.size() - 2].screen;
    const dos::Screen& farewell = shown.back().screen;
    ASSERT_TRUE(shows(scores, "Esc to exit")) << scores.text();
    ASSERT_TRUE(shows(farewell, "Thank you for:")) << farewell.text();
    using exporter::Aspect;
    for (const exporter::Drawing d :
         {exporter::Drawing(pixel::Look::Vga), exporter::Drawing(pixel::Look::Cga),
          exporter::Drawing(pixel::Look::Vga, Aspect::Square)}) {
        TempDir dir;
        const exporter::Exported done =
            exporter::export_gif(lost_game(), (dir.path / "run.gif").string(), d);
        ASSERT_TRUE(done.ok) << done.error;
        Gif gif(dir.path / "run.gif");
        ASSERT_NE(gif.f, nullptr);
        const exporter::CanvasSize size = exporter::canvas_size(d);
        const auto farewell_pixels = rendered(farewell, d.look, size.width, size.height);
        const auto scores_pixels = rendered(scores, d.look, size.width, size.height);
        // The last frames: the high-score table as it stood, then the farewell (its cursor
        // blinking) for 2 s in all.
        int last_scores = -1;
        std::vector<bool> is_farewell;
        gif.pictures([&](int i, const std::vector<std::uint8_t>& canvas) {
            if (canvas == scores_pixels) last_scores = i;
            is_farewell.push_back(canvas == farewell_pixels);
        });
        ASSERT_GE(last_scores, 0) << "the high-score table is in the GIF";
        std::int64_t farewell_cs = 0;
        bool matched = false;
        for (int i = last_scores + 1; i < gif.f->ImageCount; ++i) {
            farewell_cs += gif.delay(i);
            matched = matched || is_farewell[static_cast<std::size_t>(i)];
        }
        EXPECT_TRUE(matched) << "the farewell, as the renderer draws it, after the table";
        // The last blink phase stands the shortest time a viewer shows, however near the end
        // it began.
        EXPECT_GE(farewell_cs, exporter::kMaxPauseMs / 10);
        EXPECT_LT(farewell_cs, exporter::kMaxPauseMs / 10 + exporter::kMinDelayCs);
    }
}

TEST(GifExport, AFileInTheWayIsReportedAndNothingIsLeft) {
    TempDir dir;
    auto path = dir.path / "no" / "such" / "run.gif";
    exporter::Exported done = exporter::export_gif(recording(), path.string(), pixel::Look::Vga);
    EXPECT_FALSE(done.ok);
    EXPECT_NE(done.error.find("cannot write " + path.string()), std::string::npos) << done.error;
    // The progress goes from the start to the whole run, never back.
    std::vector<double> seen;
    auto ok = exporter::export_gif(recording(), (dir.path / "run.gif").string(), pixel::Look::Cga,
                                   [&seen](double d) { seen.push_back(d); });
    ASSERT_TRUE(ok.ok) << ok.error;
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 1.0);
}

} // namespace

// ---- the page's encoder of its own ------------------------------------------------------------

namespace {

// Every frame of two files alike: the rectangles, the delays and the colour numbers.
void expect_same_frames(const Gif& want, const Gif& got, const std::string& what) {
    ASSERT_NE(want.f, nullptr) << what;
    ASSERT_NE(got.f, nullptr) << what << ": giflib reads the encoder's file";
    EXPECT_EQ(got.f->SWidth, want.f->SWidth) << what;
    EXPECT_EQ(got.f->SHeight, want.f->SHeight) << what;
    ASSERT_NE(got.f->SColorMap, nullptr) << what;
    ASSERT_EQ(got.f->SColorMap->ColorCount, want.f->SColorMap->ColorCount) << what;
    for (int i = 0; i < got.f->SColorMap->ColorCount; ++i) {
        const GifColorType a = got.f->SColorMap->Colors[i], b = want.f->SColorMap->Colors[i];
        EXPECT_EQ(std::tie(a.Red, a.Green, a.Blue), std::tie(b.Red, b.Green, b.Blue))
            << what << ": colour " << i;
    }
    ASSERT_EQ(got.f->ImageCount, want.f->ImageCount) << what;
    for (int i = 0; i < got.f->ImageCount; ++i) {
        const GifImageDesc& a = got.f->SavedImages[i].ImageDesc;
        const GifImageDesc& b = want.f->SavedImages[i].ImageDesc;
        ASSERT_EQ(std::tie(a.Left, a.Top, a.Width, a.Height),
                  std::tie(b.Left, b.Top, b.Width, b.Height))
            << what << ": frame " << i;
        EXPECT_EQ(got.delay(i), want.delay(i)) << what << ": frame " << i;
        const auto n = static_cast<std::size_t>(a.Width * a.Height);
        const GifByteType* pa = got.f->SavedImages[i].RasterBits;
        const GifByteType* pb = want.f->SavedImages[i].RasterBits;
        ASSERT_TRUE(std::equal(pa, pa + n, pb)) << what << ": frame " << i << "'s pixels";
    }
}

// A file of the encoder's bytes.
void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

TEST(PageEncoder, ARunGivesTheFramesGiflibWrites) {
    for (pixel::Look look : {pixel::Look::Vga, pixel::Look::Cga}) {
        TempDir dir;
        const std::string what = look == pixel::Look::Vga ? "VGA" : "CGA";
        exporter::Exported native =
            exporter::export_gif(recording(), (dir.path / "native.gif").string(), look);
        ASSERT_TRUE(native.ok) << native.error;
        exporter::GifEncoder own;
        const exporter::CanvasSize size = exporter::canvas_size(look);
        own.open(size.width, size.height, pixel::kPalette);
        const exporter::Played played = exporter::play_pictures(recording(), look, own);
        own.finish(played.end_ms);
        EXPECT_EQ(own.frames(), native.frames) << what;
        EXPECT_EQ(own.shown_cs() * 10, native.shown_ms) << what;
        write_file(dir.path / "own.gif", own.bytes());
        expect_same_frames(Gif(dir.path / "native.gif"), Gif(dir.path / "own.gif"), what);
    }
}

// Pictures that fill the LZW's table many times over (noise of every colour), long runs of one
// colour (codes of growing length), a canvas one pixel wide, and frames that change one pixel.
TEST(PageEncoder, HardPicturesReadBackAsGiflibWritesThem) {
    struct Case {
        const char* name;
        int width, height;
        std::function<std::uint8_t(int x, int y, int picture)> colour;
    };
    std::uint32_t seed = 12345;
    std::vector<std::uint8_t> noise(720 * 400 * 3);
    for (auto& v : noise) {
        seed = seed * 1103515245u + 12345u;
        v = static_cast<std::uint8_t>((seed >> 16) & 15);
    }
    const std::vector<Case> cases = {
        {"noise", 720, 400, [&](int x, int y, int p) { return noise[(p * 400 + y) * 720 + x]; }},
        {"one colour", 640, 200, [](int, int, int p) { return static_cast<std::uint8_t>(p + 3); }},
        {"stripes", 333, 77,
         [](int x, int y, int p) { return static_cast<std::uint8_t>((x / (p + 1) + y) % 16); }},
        {"one pixel wide", 1, 300,
         [](int, int y, int p) { return static_cast<std::uint8_t>(y * p % 16); }},
        {"one pixel changes", 64, 64,
         [](int x, int y, int p) { return static_cast<std::uint8_t>(x == p && y == p ? 9 : 1); }},
    };
    for (const Case& c : cases) {
        TempDir dir;
        exporter::GifWriter gif;
        ASSERT_TRUE(
            gif.open((dir.path / "giflib.gif").string(), c.width, c.height, pixel::kPalette));
        exporter::GifEncoder own;
        own.open(c.width, c.height, pixel::kPalette);
        std::vector<std::uint8_t> canvas(static_cast<std::size_t>(c.width * c.height));
        for (int p = 0; p < 3; ++p) {
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x)
                    canvas[static_cast<std::size_t>(y * c.width + x)] = c.colour(x, y, p);
            gif.picture(canvas, p * 500);
            own.picture(canvas, p * 500);
        }
        ASSERT_TRUE(gif.finish(2000)) << gif.error();
        own.finish(2000);
        write_file(dir.path / "own.gif", own.bytes());
        expect_same_frames(Gif(dir.path / "giflib.gif"), Gif(dir.path / "own.gif"), c.name);
    }
}

} // namespace

// ---- what a frame that changes nothing costs --------------------------------------------------

namespace {

// kRun's title and options, then `arrows` Up arrows 150 ms apart: ten steps to the top wall, then
// bumps against it (each a beep and a pause, which change nothing on the screen); then Esc.
std::string bumps(int arrows) {
    std::string text = "mudlex-recording 1 1.3.0\n"
                       "0 clock 883612800\n"
                       "10000 key 107\n"
                       "20000 key 49\n"
                       "20000 key 13\n"
                       "20300 key 50\n"
                       "20300 key 13\n";
    dos::Millis t = 24000;
    for (int i = 0; i < arrows; ++i, t += 150) {
        const std::string at = std::to_string(t);
        text += at + " key 0\n" + at + " key 72\n";
    }
    text += std::to_string(t) + " key 27\n" + std::to_string(t + 100) + " exit 0\n";
    return text;
}

// The pictures a run gives, as they come: a digest of each with its time, and how many are the
// one before again.
class Pictures final : public exporter::Pictures {
  public:
    void picture(std::span<const std::uint8_t> pixels, std::int64_t at_ms) override {
        std::uint64_t digest = 14695981039346656037u; // FNV-1a
        for (std::uint8_t p : pixels) digest = (digest ^ p) * 1099511628211u;
        if (!seen.empty() && seen.back().first == digest) ++repeats;
        seen.emplace_back(digest, at_ms);
    }
    std::vector<std::pair<std::uint64_t, std::int64_t>> seen;
    int repeats = 0;
};

TEST(GifExport, BumpsThatChangeNoPixelAreNeitherDrawnNorWritten) {
    struct Run {
        Pictures pictures;
        exporter::Exported gif;
    };
    auto run = [](int arrows) {
        Run r;
        const exporter::Played played =
            exporter::play_pictures(parsed(bumps(arrows)), pixel::Look::Vga, r.pictures);
        EXPECT_EQ(played.note, "") << arrows << " arrows: the replay follows the recording";
        EXPECT_EQ(played.status, 0);
        TempDir dir;
        r.gif = exporter::export_gif(parsed(bumps(arrows)), (dir.path / "run.gif").string(),
                                     pixel::Look::Vga);
        EXPECT_TRUE(r.gif.ok) << r.gif.error;
        return r;
    };
    const Run few = run(20), many = run(2000);
    for (const Run* r : {&few, &many}) EXPECT_EQ(r->pictures.repeats, 0);
    // 1,980 bumps more: not one picture or frame more, the last screen only held the longer.
    EXPECT_EQ(many.pictures.seen.size(), few.pictures.seen.size());
    EXPECT_EQ(many.gif.frames, few.gif.frames);
    EXPECT_NEAR(static_cast<double>(many.gif.shown_ms - few.gif.shown_ms), 1980 * 150, 20);
}

TEST(GifExport, AskedAtEachWaitWhetherToGoOnAndStopsWhereTold) {
    const std::string text = bumps(200);
    Pictures plain;
    const exporter::Played whole = exporter::play_pictures(parsed(text), pixel::Look::Cga, plain);
    // Asked at every wait (at least once for each time a key came), and a yes changes nothing.
    Pictures asked_pictures;
    int asked = 0;
    const exporter::Played yes =
        exporter::play_pictures(parsed(text), pixel::Look::Cga, asked_pictures, nullptr, [&asked] {
            ++asked;
            return true;
        });
    EXPECT_FALSE(yes.cancelled);
    EXPECT_GE(asked, 200 + 3);
    EXPECT_EQ(asked_pictures.seen, plain.seen);
    EXPECT_EQ(yes.end_ms, whole.end_ms);

    // A no ends the replay there: never asked again, no picture after it, and the pictures
    // before it are the run's first ones; the progress never reaches the end.
    for (int stop : {1, asked / 2, asked}) {
        Pictures part;
        int n = 0;
        double progress = 0;
        const exporter::Played p = exporter::play_pictures(
            parsed(text), pixel::Look::Cga, part, [&progress](double d) { progress = d; },
            [&n, stop] { return ++n < stop; });
        EXPECT_TRUE(p.cancelled) << stop;
        EXPECT_EQ(n, stop);
        EXPECT_LT(progress, 1.0) << stop;
        ASSERT_LE(part.seen.size(), plain.seen.size()) << stop;
        EXPECT_TRUE(std::equal(part.seen.begin(), part.seen.end(), plain.seen.begin())) << stop;
        if (stop == 1) {
            EXPECT_LE(part.seen.size(), 1u);
        } else if (stop == asked / 2) {
            EXPECT_GT(part.seen.size(), 1u);
        }
    }
}

// A picture held longer than a frame's delay can say (16 bits of hundredths: 655.35 s) holds on
// in frames that change nothing, none shorter than kMinDelayCs: in giflib's file and the page's.
TEST(PageEncoder, APictureHeldLongerThanADelayCanSayHoldsOnInFramesThatChangeNothing) {
    struct Case {
        std::int64_t held_cs;
        std::vector<int> delays; // of the first picture's frames
    };
    const std::vector<Case> cases = {
        {65535, {65535}},
        {65536, {65534, 2}},
        {65537, {65535, 2}},
        {140000, {65535, 65535, 8930}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        exporter::GifWriter gif;
        ASSERT_TRUE(gif.open((dir.path / "giflib.gif").string(), 64, 32, pixel::kPalette));
        exporter::GifEncoder own;
        own.open(64, 32, pixel::kPalette);
        std::vector<std::uint8_t> canvas(64 * 32, 1);
        gif.picture(canvas, 0);
        own.picture(canvas, 0);
        canvas[5 * 64 + 7] = 12;
        gif.picture(canvas, c.held_cs * 10);
        own.picture(canvas, c.held_cs * 10);
        ASSERT_TRUE(gif.finish(c.held_cs * 10 + 1000)) << gif.error();
        own.finish(c.held_cs * 10 + 1000);
        write_file(dir.path / "own.gif", own.bytes());
        for (const char* name : {"giflib.gif", "own.gif"}) {
            const std::string what = std::string(name) + ", held " + std::to_string(c.held_cs);
            Gif read(dir.path / name);
            ASSERT_NE(read.f, nullptr) << what;
            const auto n = static_cast<int>(c.delays.size());
            ASSERT_EQ(read.f->ImageCount, n + 1) << what;
            for (int i = 0; i < n; ++i) {
                EXPECT_EQ(read.delay(i), c.delays[static_cast<std::size_t>(i)]) << what << " " << i;
                const GifImageDesc& d = read.f->SavedImages[i].ImageDesc;
                if (i > 0) { EXPECT_EQ(d.Width * d.Height, 1) << what << " " << i; }
                EXPECT_TRUE(read.canvas_after(i) == std::vector<std::uint8_t>(64 * 32, 1)) << what;
            }
            EXPECT_EQ(read.delay(n), 100) << what;
            EXPECT_EQ(read.canvas_after(n), canvas) << what;
        }
        EXPECT_EQ(own.shown_cs(), c.held_cs + 100);
        EXPECT_EQ(gif.shown_cs(), c.held_cs + 100);
    }
}

} // namespace
