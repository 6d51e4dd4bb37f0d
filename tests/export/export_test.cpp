// The GIF export read back with giflib: its size and palette for each look, the loop, the
// frames' times against the replay's screens (pauses shortened to 2 s), the cursor's blink, and
// the first and last pictures against the renderer's own frames.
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
#include "replay/recording.h"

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

struct Shown {
    dos::Millis at;
    dos::Screen screen;
};

// The screens the replay presents, with the game's times.
std::vector<Shown> presented() {
    dos::VirtualHost front;
    replay::ReplayHost host(recording(), front, false);
    replay::ReplayStore store(host);
    dos::Console con(host);
    game::Mudlex game(con, store);
    std::vector<Shown> out;
    front.on_present = [&](const dos::Screen& s, dos::Millis) { out.push_back({host.now(), s}); };
    game.main();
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
        for (int k = 0; k <= i; ++k) {
            const SavedImage& im = f->SavedImages[k];
            const GifImageDesc& d = im.ImageDesc;
            for (int y = 0; y < d.Height; ++y)
                for (int x = 0; x < d.Width; ++x)
                    c[static_cast<std::size_t>((d.Top + y) * f->SWidth + d.Left + x)] =
                        im.RasterBits[y * d.Width + x];
        }
        return c;
    }
};

// The renderer's frame of a screen on the 80-column canvas.
std::vector<std::uint8_t> rendered(const dos::Screen& s, pixel::Look look, int width, int height) {
    pixel::Frame frame = pixel::render(s, pixel::phases_at(0, look), look);
    std::vector<std::uint8_t> c(static_cast<std::size_t>(width * height));
    int scale = width / frame.width;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            c[static_cast<std::size_t>(y * width + x)] = frame.at(x / scale, y);
    return c;
}

TEST(GifExport, ReadsBackWithItsSizePaletteAndLoopInEachLook) {
    struct Case {
        pixel::Look look;
        int width, height;
    };
    for (Case c : {Case{pixel::Look::Vga, 720, 400}, Case{pixel::Look::Cga, 640, 200}}) {
        TempDir dir;
        auto path = dir.path / "run.gif";
        exporter::Exported done = exporter::export_gif(recording(), path.string(), c.look);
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

    // The first picture is the title as the renderer draws it, the last the farewell.
    EXPECT_TRUE(gif.canvas_after(0) == rendered(shown.front().screen, pixel::Look::Vga, 720, 400));
    EXPECT_TRUE(gif.canvas_after(gif.f->ImageCount - 1) ==
                rendered(shown.back().screen, pixel::Look::Vga, 720, 400));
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
